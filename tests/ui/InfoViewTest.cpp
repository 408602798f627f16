#include "views/InfoView.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <cmath>

#include "geo/Geo.h"
#include "gps/GpsFix.h"
#include "pois/Manager.h"
#include "ui/ViewPictures.h"
#include "views/AppFrame.h"
#include "views/PositionUpdate.h"

namespace qf {
namespace {

using testing::CountPixels;
using testing::IsDark;
using testing::IsGreen;

class InfoViewTest : public ::testing::Test {
 protected:
  InfoViewTest() {
    AppFrame& frame = AppFrame::Instance();
    savedCfg1 = frame.words.cfg1();
    savedCfg4 = frame.words.cfg4();
    savedCfg6 = frame.words.cfg6();
    savedScale = frame.scale;
    frame.words.Set(OptionWord::Cfg1, kCfg1InfoRowLayout | kCfg1AnyInfoRow | kCfg1UpperInfoRow | kCfg1LowerInfoRow);
    frame.words.Set(OptionWord::Cfg4, 0);
    frame.words.Set(OptionWord::Cfg6, kCfg6Fixed);
    frame.scale = 1;
    SetFormatSettings(FormatSettings{});
    GpsFix fix;
    fix.smoothed = {DegreesToGeo(11.5), DegreesToGeo(48.25)};
    fix.smoothedAltitude = 52000;
    fix.smoothedSpeed = 1000;
    fix.position.speed = 1000;
    fix.position.satsUsed = 6;
    fix.satellites.count = 9;
    CurrentFix() = fix;
    CurrentGuide() = GuideState{1234, kHeightUnknown, 90};
    Manager::Instance().Reset();
    Manager::Instance().destinationPoint.lon = DegreesToGeo(11.51);
    Manager::Instance().destinationPoint.lat = DegreesToGeo(48.26);
  }
  ~InfoViewTest() override {
    AppFrame& frame = AppFrame::Instance();
    frame.words.Set(OptionWord::Cfg1, savedCfg1);
    frame.words.Set(OptionWord::Cfg4, savedCfg4);
    frame.words.Set(OptionWord::Cfg6, savedCfg6);
    frame.scale = savedScale;
    CurrentFix() = GpsFix{};
    CurrentGuide() = GuideState{};
    Manager::Instance().Reset();
  }

  // Compares the whole text, spaces included. The result points into the layout, so the layout
  // must stay alive while it is used; null means that no item has this text.
  static const InfoItem* Find(const InfoLayout& layout, WStringView text) {
    for (const InfoItem& item : layout.items)
      if (item.text == text) return &item;
    return nullptr;
  }

  std::uint32_t savedCfg1 = 0, savedCfg4 = 0, savedCfg6 = 0;
  // Saved as well because the arrow test raises the scale to 2.
  int savedScale = 1;
  testing::TempDir dir;
  QWidget window;
  InfoView view{&window};
};

TEST_F(InfoViewTest, RowsShowTheFix) {
  const QImage image = testing::PaintView(view, 240, 36);
  ASSERT_TRUE(testing::SavePicture(image, dir, "info-rows"));
  EXPECT_EQ(view.GetName(), u"Small Info View");

  const InfoLayout layout = view.Layout(view.CollectInputs());
  // Formatted with the view's own 3 digits, since Find accepts exact matches and nothing less.
  const WString lat = FormatLatitude(CurrentFix().smoothed.lat, 3);
  const WString lon = FormatLongitude(CurrentFix().smoothed.lon, 3);
  for (const WString& text : {lat, lon, WString(u"H 520m"), WString(u"S 6/9")}) {
    const InfoItem* item = Find(layout, text);
    ASSERT_TRUE(item) << ToUtf8(text);
    const ScreenRect& r = item->rect;
    // The text's own pixels, inside its row.
    EXPECT_GT(CountPixels(image, r.left, r.top, r.left + 30, r.bottom, IsDark), 10) << ToUtf8(text);
  }
  EXPECT_EQ(layout.largeText, u"36");
  EXPECT_EQ(layout.largeUnit, u"km/h");  // the large speed says what it counts
  EXPECT_GT(CountPixels(image, 240 - 62, 0, 240 - 2, 36, IsDark), 20);
  // Guide off: no arrow, no distance.
  EXPECT_EQ(CountPixels(image, 0, 0, 240, 36, IsGreen), 0);
  // The rows are never erased first: the paint covers every pixel.
  EXPECT_EQ(image.pixelColor(239, 35), QColor(Qt::white));
}

TEST_F(InfoViewTest, GuideShowsDistanceAndArrow) {
  AppFrame::Instance().words.SetDestinationGuide(true);
  const QImage image = testing::PaintView(view, 240, 36);
  ASSERT_TRUE(testing::SavePicture(image, dir, "info-guide"));
  const InfoLayout layout = view.Layout(view.CollectInputs());
  // The blanks in the format are part of the item's text. 1234 is the first value of the fixture's
  // guide state.
  const InfoItem* distance = Find(layout, FormatDistance(u" %.3fuu ", 1234));
  // Stops the test here on null, because the rectangle is read through this pointer next.
  ASSERT_TRUE(distance);
  // White text on green behind the distance.
  EXPECT_GT(CountPixels(image, distance->rect.left, 18, distance->rect.right, 36, IsGreen), 50);
  // The arrow in the first sixth.
  EXPECT_GT(CountPixels(image, 0, 0, 40, 36, IsGreen), 30);
}

// Before a destination is chosen (a fresh device, a list without
// waypoints) or before the receiver has a position, the guide has nothing
// to show: the rows read as with the guide off, no distance, no arrow.
TEST_F(InfoViewTest, GuideWithoutADestinationOrAPositionShowsNoDistance) {
  AppFrame::Instance().words.SetDestinationGuide(true);
  struct Case {
    bool destination, known;
    const char* name;
  } cases[] = {{false, true, "info-no-destination"}, {true, false, "info-no-position"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manager::Instance().destinationPoint.lon = c.destination ? DegreesToGeo(11.51) : 0;
    Manager::Instance().destinationPoint.lat = c.destination ? DegreesToGeo(48.26) : 0;
    CurrentGuide().known = c.known;
    const QImage image = testing::PaintView(view, 240, 36);
    ASSERT_TRUE(testing::SavePicture(image, dir, c.name));
    const InfoLayout layout = view.Layout(view.CollectInputs());
    EXPECT_EQ(CountPixels(image, 0, 0, 240, 36, IsGreen), 0);
    EXPECT_FALSE(layout.arrowShown);
    // The position and the height take the guide's places again.
    EXPECT_TRUE(Find(layout, FormatLatitude(CurrentFix().smoothed.lat, 3)));
    EXPECT_TRUE(Find(layout, u"H 520m"));
  }
}

// Before the first fix (or while the receiver is silent) the rows show
// dashes for the position and the height, not 0°00.000'N 0°00.000'E and
// H 0m, a place in the sea off Africa. UTM alike.
TEST_F(InfoViewTest, NoPositionShowsDashes) {
  CurrentFix() = GpsFix{};
  for (std::uint32_t utm : {0u, kCfg1InfoRowUtm}) {
    SCOPED_TRACE(utm);
    AppFrame::Instance().words.Set(
        OptionWord::Cfg1, kCfg1InfoRowLayout | kCfg1AnyInfoRow | kCfg1UpperInfoRow | kCfg1LowerInfoRow | utm);
    const QImage image = testing::PaintView(view, 240, 36);
    ASSERT_TRUE(testing::SavePicture(image, dir, utm ? "info-no-position-utm" : "info-no-position"));
    const InfoLayout layout = view.Layout(view.CollectInputs());
    const InfoItem* place = Find(layout, u"-");
    ASSERT_TRUE(place);
    EXPECT_TRUE(Find(layout, u"H -"));
    EXPECT_TRUE(Find(layout, u"S -/-"));
    EXPECT_FALSE(Find(layout, FormatLatitude(0, 3)));
    EXPECT_FALSE(Find(layout, u"H 0m"));
    // The dash drawn where the position starts, nothing after it in its row.
    EXPECT_GT(CountPixels(image, place->rect.left, 0, place->rect.left + 8, 18, IsDark), 0);
    EXPECT_EQ(CountPixels(image, place->rect.left + 12, 0, 150, 18, IsDark), 0);
  }
}

TEST_F(InfoViewTest, ArrowPointsTowardTheDestination) {
  AppFrame::Instance().words.SetDestinationGuide(true);
  // At twice the scale the rows are 480 by 72 instead of 240 by 36, which makes the arrow big
  // enough to measure its direction.
  AppFrame::Instance().scale = 2;
  struct Case {
    int angle;
    double dx, dy;  // the expected direction on the screen (y down)
    const char* name;
  };
  for (const Case& c :
       {Case{90, 0, -1, "info-arrow-up"}, Case{0, 1, 0, "info-arrow-right"}, Case{-90, 0, 1, "info-arrow-down"}}) {
    SCOPED_TRACE(c.angle);
    // The angle is signed: -90 is a valid way to say straight down.
    CurrentGuide().arrowAngle = static_cast<std::int16_t>(c.angle);
    // 480 wide: the arrow sits in the first sixth.
    const QImage image = testing::PaintView(view, 480, 72);
    ASSERT_TRUE(testing::SavePicture(image, dir, c.name));
    // A sixth of 480 is 80, so the search ends where the texts begin and the arrow is measured
    // alone.
    const testing::Direction d = testing::ArrowDirection(image, 0, 0, 80, 72);
    // Clearly along the expected direction, hardly across it.
    EXPECT_GT(d.dx * c.dx + d.dy * c.dy, 8.0);
    // The drift across the direction: for "right", a found (12, 1) gives 12 along it and 1 across,
    // which passes.
    EXPECT_LT(std::abs(d.dx * c.dy - d.dy * c.dx), 2.0);
  }
}

TEST_F(InfoViewTest, OnlyTheUpperRow) {
  // The same flags as in the fixture without the lower row.
  AppFrame::Instance().words.Set(OptionWord::Cfg1, kCfg1InfoRowLayout | kCfg1AnyInfoRow | kCfg1UpperInfoRow);
  const QImage image = testing::PaintView(view, 240, 18);
  ASSERT_TRUE(testing::SavePicture(image, dir, "info-upper"));
  const InfoLayout layout = view.Layout(view.CollectInputs());
  // Half of the 36 pixels that both rows take at scale 1.
  EXPECT_EQ(layout.rowsHeight, 18);
  EXPECT_EQ(layout.largeFontHeight, 21);
  // The satellite counts belong to the lower row, so they must be gone from the layout and not
  // just cut off by the lower height.
  EXPECT_EQ(Find(layout, u"S 6/9"), nullptr);
  EXPECT_GT(CountPixels(image, 14, 0, 60, 18, IsDark), 10);
}

}  // namespace
}  // namespace qf
