#include "views/GeoCachingView.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <cmath>
#include <vector>

#include "gps/GpsFix.h"
#include "pois/Manager.h"
#include "ui/ViewPictures.h"
#include "views/AppFrame.h"
#include "views/PositionUpdate.h"

namespace qf {
namespace {

using testing::CountPixels;
using testing::IsDark;

class GeoCachingViewTest : public ::testing::Test {
 protected:
  GeoCachingViewTest() {
    AppFrame& frame = AppFrame::Instance();
    savedCfg4 = frame.words.cfg4();
    savedCfg6 = frame.words.cfg6();
    frame.words.Set(OptionWord::Cfg4, kCfg4DestinationGuide);
    frame.words.Set(OptionWord::Cfg6, kCfg6Fixed);
    frame.scale = 1;
    SetFormatSettings(FormatSettings{});
    Manager::Instance().Reset();
    Manager::Instance().destinationText[1] = u"Dest: Old Mill";
    Manager::Instance().destinationPoint.lon = 19198622;
    Manager::Instance().destinationPoint.lat = 83775804;
    CurrentGuide() = GuideState{85, 1200, 90};
    GpsFix fix;
    fix.smoothedSpeed = 500;
    fix.position.speed = 500;
    CurrentFix() = fix;
  }
  ~GeoCachingViewTest() override {
    AppFrame& frame = AppFrame::Instance();
    frame.words.Set(OptionWord::Cfg4, savedCfg4);
    frame.words.Set(OptionWord::Cfg6, savedCfg6);
    Manager::Instance().Reset();
    CurrentGuide() = GuideState{};
    CurrentFix() = GpsFix{};
  }

  // The check inside is an EXPECT because a gtest ASSERT returns without a value, which a function
  // that returns an image cannot do. The default size puts the ring's centre in the middle, at
  // (120, 134).
  QImage Paint(const char* name, int w = 240, int h = 268) {
    QImage image = testing::PaintView(view, w, h);
    EXPECT_TRUE(testing::SavePicture(image, dir, name));
    return image;
  }

  std::uint32_t savedCfg4 = 0, savedCfg6 = 0;
  testing::TempDir dir;
  // Members are destroyed in reverse order, so the view, which holds the address of this window
  // from its construction, goes first.
  QWidget window;
  GeoCachingView view{&window};
};

TEST_F(GeoCachingViewTest, RingArrowNameAndDistance) {
  const QImage image = Paint("geocaching");
  EXPECT_EQ(view.GetName(), u"GeoCaching View");
  const GeoCachingLayout g = view.CurrentLayout();
  // The ring: 5 pixels of black on its circle, left, right, top and bottom.
  EXPECT_GT(CountPixels(image, 57, 132, 64, 137, IsDark), 10);
  // With the centre at x = 120 and a radius of about 60, the circle crosses x = 180 here. Five
  // rows of a 5 pixel ring give about 25 dark pixels; the limit of 10 leaves room for lighter
  // edges.
  EXPECT_GT(CountPixels(image, 176, 132, 183, 137, IsDark), 10);
  EXPECT_GT(CountPixels(image, 118, 71, 123, 78, IsDark), 10);
  EXPECT_GT(CountPixels(image, 118, 190, 123, 197, IsDark), 10);
  // Inside the ring between the arrow and the circle: nothing.
  EXPECT_EQ(image.pixelColor(75, 134), QColor(224, 224, 224));  // the view area's grey
  // The name and the two distance texts.
  EXPECT_GT(CountPixels(image, g.name.left, g.name.top, g.name.right, g.name.bottom, IsDark), 100);
  // The two texts are looked for in the top and bottom line of the distance rectangle, across the
  // full width, so their horizontal alignment does not matter.
  const int u = g.textUnit;
  EXPECT_GT(CountPixels(image, 0, g.distance.top, 240, g.distance.top + u, IsDark), 30);
  EXPECT_GT(CountPixels(image, 0, g.distance.bottom - u, 240, g.distance.bottom, IsDark), 30);
  // The name fits at the largest size that it fits in.
  EXPECT_GT(view.NameFontPixels(), NameFontHeight(u, 40));
}

TEST_F(GeoCachingViewTest, ArrowPointsTowardTheDestination) {
  struct Case {
    int angle;
    double dx, dy;
    const char* name;
  };
  // Angles turn counterclockwise from the right while y grows downwards, so the direction is (cos
  // a, -sin a): 90 gives (0, -1), which is up, and 315 gives (0.7071, 0.7071).
  for (const Case& c : {Case{90, 0, -1, "geocaching-up"}, Case{180, -1, 0, "geocaching-left"},
                        Case{315, 0.7071, 0.7071, "geocaching-down-right"}}) {
    SCOPED_TRACE(c.angle);
    CurrentGuide().arrowAngle = static_cast<std::int16_t>(c.angle);
    const QImage image = Paint(c.name);
    // The searched square is the ring's own: 120 plus and minus 60 across, 134 plus and minus 60
    // down.
    const testing::Direction d = testing::ArrowDirection(image, 60, 74, 180, 194);
    // The dot product measures the length along the expected direction, the cross product below
    // the drift across it. For "up", a found direction of (1, -20) gives 20 and 1 and passes both.
    EXPECT_GT(d.dx * c.dx + d.dy * c.dy, 15.0);
    EXPECT_LT(std::abs(d.dx * c.dy - d.dy * c.dx), 3.0);
  }
}

TEST_F(GeoCachingViewTest, GuideOffDrawsOnlyRingArrowAndButton) {
  AppFrame::Instance().words.SetDestinationGuide(false);
  CurrentGuide().arrowAngle = 0;
  const QImage image = Paint("geocaching-guide-off");
  const GeoCachingLayout g = view.CurrentLayout();
  // (The ring's pen reaches a few pixels up into the name's rectangle.)
  EXPECT_EQ(CountPixels(image, g.name.left, g.name.top, g.name.right, g.name.bottom - 4, IsDark), 0);
  // Reaches from the distance rectangle down to the lower edge, so text that slipped below its
  // place would be caught too.
  EXPECT_EQ(CountPixels(image, 0, g.distance.top, 240, 268, IsDark), 0);
  EXPECT_GT(CountPixels(image, 57, 132, 64, 137, IsDark), 10);
  // The arrow at its last angle, pointing right.
  const testing::Direction d = testing::ArrowDirection(image, 60, 74, 180, 194);
  EXPECT_GT(d.dx, 15.0);
  EXPECT_LT(std::abs(d.dy), 3.0);
}

// A fresh device: the guide is on but nobody chose a destination (the
// point is 0, 0). No distance to it, no arrow towards it; the ring and the
// button as always.
TEST_F(GeoCachingViewTest, NoDestinationDrawsNoDistanceAndNoArrow) {
  Manager& m = Manager::Instance();
  m.Reset();
  CurrentGuide() = GuideState{8792000, kHeightUnknown, 90};
  const QImage image = Paint("geocaching-no-destination");
  const GeoCachingLayout g = view.CurrentLayout();
  EXPECT_EQ(CountPixels(image, 0, g.distance.top, 240, 268, IsDark), 0);
  EXPECT_EQ(CountPixels(image, 60, 74, 180, 194, testing::IsGreen), 0) << "no arrow";
  EXPECT_GT(CountPixels(image, 57, 132, 64, 137, IsDark), 10) << "the ring";
}

TEST_F(GeoCachingViewTest, SlowDiscWhileStandingStill) {
  // 20 is 0.72 km/h. The smoothed speed stays at 500, so it is this value that brings up the disc.
  CurrentFix().position.speed = 20;  // below 2 km/h
  const QImage image = Paint("geocaching-slow");
  // The disc sits at T + 2 (N - M), 16 pixels above the centre for this size.
  EXPECT_TRUE(IsDark(image.pixelColor(120, 134 - 16)));
  // The same pixel must turn light once the speed is back; otherwise its darkness could come from
  // the arrow.
  CurrentFix().position.speed = 500;
  EXPECT_FALSE(IsDark(Paint("geocaching-moving").pixelColor(120, 134 - 16)));
}

TEST_F(GeoCachingViewTest, ButtonTogglesTheListPanel) {
  std::vector<bool> changes;
  view.onListPanelChanged = [&](bool open) { changes.push_back(open); };
  QImage image = Paint("geocaching-panel-closed");
  const ScreenRect b = view.ButtonRect();
  const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  // Closed: the button is crossed out.
  EXPECT_TRUE(IsDark(image.pixelColor(cx, cy)));

  Manager& m = Manager::Instance();
  // Two marker values that differ from the initial ones, to tell apart what a toggle keeps and
  // what it resets.
  m.destinationPoint.lon = 12345;
  m.destinationWaypoints.reference.lon = 999;
  ASSERT_TRUE(view.HitButton(b.left, b.top));
  // The right and bottom edges still belong to the button; one pixel further right does not.
  ASSERT_TRUE(view.HitButton(b.right, b.bottom));
  EXPECT_FALSE(view.HitButton(b.right + 1, b.bottom));
  EXPECT_TRUE(view.OnTap(b.left, b.bottom));
  EXPECT_TRUE(view.ListPanelOpen());
  image = Paint("geocaching-panel-open");
  EXPECT_FALSE(IsDark(image.pixelColor(cx, cy)));
  EXPECT_EQ(m.destinationWaypoints.reference.lon, 999) << "opening keeps the destination";

  // Closing by hand hands the Manager an empty destination: the point stays,
  // the waypoints start over.
  EXPECT_TRUE(view.OnTap(cx, cy));
  EXPECT_FALSE(view.ListPanelOpen());
  EXPECT_EQ(m.destinationPoint.lon, 12345);
  EXPECT_EQ(m.destinationWaypoints.reference.lon, WaypointList::InitialReference().lon);
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));

  // Closing from the program (the Manager's own destination change) leaves it alone.
  view.ToggleListPanel(true, false);
  // The close by hand has reset the marker, so it is set again after the panel is open.
  m.destinationWaypoints.reference.lon = 999;
  view.ToggleListPanel(false, false);
  EXPECT_EQ(m.destinationWaypoints.reference.lon, 999);
}

TEST_F(GeoCachingViewTest, TapOnTheNameAsksForTheDescription) {
  int asked = 0;
  view.onNameTap = [&] {
    ++asked;
    return true;
  };
  Paint("geocaching-tap");
  EXPECT_TRUE(view.OnTap(120, 30));
  // A tap below the name is not taken, and the count of 1 shows that it did not reach the callback
  // either.
  EXPECT_FALSE(view.OnTap(120, 250));
  EXPECT_EQ(asked, 1);
}

TEST_F(GeoCachingViewTest, LongNameFallsBackToTheSmallestSize) {
  Manager::Instance().destinationText[1] =
      u"Dest: Ein sehr langer Name eines Caches, der auch in der kleinsten Schrift nicht mehr in das "
      u"Namensfeld passt, weil er einfach immer weiter geht und weiter und weiter und weiter und weiter "
      u"und weiter und weiter und weiter und weiter und weiter und weiter und weiter bis zum Ende";
  Paint("geocaching-long-name");
  // This is the lower limit of the size search: a text too long even for it keeps this size, while
  // the short name in the first test must come out larger.
  EXPECT_EQ(view.NameFontPixels(), NameFontHeight(view.CurrentLayout().textUnit, 40));
}

TEST_F(GeoCachingViewTest, InvalidateTakesOverANewName) {
  view.SetRect(ViewRect{0, 0, 240, 268});
  view.Invalidate(true);
  EXPECT_EQ(view.ShownName(), u"Dest: Old Mill");
  Manager::Instance().destinationText[1] = u"Dest: Bridge";
  view.Invalidate(true);
  EXPECT_EQ(view.ShownName(), u"Dest: Bridge");
  Manager::Instance().destinationText[1].clear();
  view.Invalidate(true);
  // An empty text does not replace the name on an Invalidate; the old one stays until Activate.
  EXPECT_EQ(view.ShownName(), u"Dest: Bridge");
  view.Activate();
  EXPECT_TRUE(view.ShownName().empty());
}

TEST_F(GeoCachingViewTest, Landscape) {
  const QImage image = Paint("geocaching-landscape", 320, 188);
  // Ring centred at (226, 94) with radius 47.
  EXPECT_GT(CountPixels(image, 176, 92, 183, 97, IsDark), 10);
  EXPECT_GT(CountPixels(image, 269, 92, 276, 97, IsDark), 10);
  // Stops at x = 169, left of the ring's edge at 226 - 47 = 179, so ring pixels cannot satisfy the
  // count.
  EXPECT_GT(CountPixels(image, 0, 0, 169, 188, IsDark), 100);
}

// A desktop window made wide: without a destination the ring sits in the
// middle (the left part would stay empty); with one, the name takes the
// left and the ring moves right. The handheld's landscape keeps its place.
TEST_F(GeoCachingViewTest, WideWindowCentresTheRingWithoutADestination) {
  struct Case {
    const char* what;
    const char16_t* destination;
    int width, height;
    int ringCentreX;
  };
  const Case cases[] = {
      {"wide, no destination", u"", 800, 400, 400},
      {"wide, with a destination", u"Dest: Old Mill", 800, 400, 800 - 200},
      {"the handheld's landscape, no destination", u"", 320, 188, 226},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Manager::Instance().destinationText[1] = c.destination;
    const QImage image = Paint("geocaching-wide", c.width, c.height);
    const int r = c.height / 4;
    const int y = c.height / 2;
    // The ring's pen on both sides of its centre, grey just inside.
    EXPECT_GT(CountPixels(image, c.ringCentreX - r - 3, y - 2, c.ringCentreX - r + 3, y + 3, IsDark), 10);
    EXPECT_GT(CountPixels(image, c.ringCentreX + r - 3, y - 2, c.ringCentreX + r + 3, y + 3, IsDark), 10);
    EXPECT_EQ(image.pixelColor(c.ringCentreX - r + 8, y), QColor(224, 224, 224));
    // The toggle button keeps off the ring.
    const ScreenRect b = view.ButtonRect();
    EXPECT_TRUE(b.left >= c.ringCentreX + r + 3 || b.right <= c.ringCentreX - r - 3);
  }
}

}  // namespace
}  // namespace qf
