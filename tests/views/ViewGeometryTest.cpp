/*
 * Checks the pure geometry and text functions behind the views by comparing whole pixels and
 * strings, without drawing anything. Arrow shapes are computed from a centre or tip, a size and an
 * angle counted counter-clockwise from the right. The info row tests fill one set of inputs,
 * change single fields and compute the layout again, with a fixed character width in place of a
 * real font. The geocaching tests feed the layout for a view size into the button placement, so
 * the two must agree on where the ring is.
 */
#include "views/ViewGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "geo/Geo.h"
#include "settings/OptionWords.h"

namespace qf {
namespace {

// --- arrows ---------------------------------------------------------------------

TEST(DestinationArrowGeometryTest, NinetyDegreesPointsStraightUp) {
  // With size 50 the half size c is 25. The notch lies c / 2 below the centre, 12.5 cut to 12, and
  // the bounds reach one pixel beyond the outermost points: 65 - 1 = 64 at the top, 125 + 1 = 126
  // at the bottom.
  const ScreenPoint centre{100, 100};
  const DestinationArrowShape a = DestinationArrowGeometry(centre, 50, 90, 25, false, 1);
  // Tip c + s/5 = 35 above the centre, the back corners 25 below, 25 to either side.
  EXPECT_EQ(a.tip, (ScreenPoint{100, 65}));
  EXPECT_EQ(a.middle, (ScreenPoint{100, 100}));
  EXPECT_EQ(a.notch, (ScreenPoint{100, 112}));
  EXPECT_EQ(a.backLeft, (ScreenPoint{75, 125}));
  EXPECT_EQ(a.backRight, (ScreenPoint{125, 125}));
  EXPECT_EQ(a.bounds, (ScreenRect{74, 64, 126, 126}));
}

TEST(DestinationArrowGeometryTest, ZeroPointsRightAndOneEightyLeft) {
  const ScreenPoint centre{100, 100};
  const DestinationArrowShape right = DestinationArrowGeometry(centre, 50, 0, 25, false, 1);
  // The same 35 pixels as for the upward arrow, now along x: 100 + 35, and 100 - 35 for the
  // opposite angle.
  EXPECT_EQ(right.tip, (ScreenPoint{135, 100}));
  EXPECT_LT(right.backLeft.x, 100);
  const DestinationArrowShape left = DestinationArrowGeometry(centre, 50, 180, 25, false, 1);
  EXPECT_EQ(left.tip, (ScreenPoint{65, 100}));
}

TEST(DestinationArrowGeometryTest, EquivalentAnglesDrawTheSameArrow) {
  const ScreenPoint centre{60, 40};
  const DestinationArrowShape up = DestinationArrowGeometry(centre, 40, 90, 20, false, 2);
  // Each is 90 plus or minus whole turns: 90 + 360, 90 - 360 and 90 + 720. Arrow angles reach the
  // drawing unreduced, so these must give identical points.
  for (int angle : {450, -270, 810}) {
    SCOPED_TRACE(angle);
    const DestinationArrowShape a = DestinationArrowGeometry(centre, 40, angle, 20, false, 2);
    EXPECT_EQ(a.tip, up.tip);
    EXPECT_EQ(a.backLeft, up.backLeft);
    EXPECT_EQ(a.backRight, up.backRight);
    EXPECT_EQ(a.notch, up.notch);
  }
  EXPECT_EQ(ReduceArrowAngle(-270), 90);
  // A negative angle has to land in 0 to 359. The plain % operator would leave -1 as it is.
  EXPECT_EQ(ReduceArrowAngle(-1), 359);
  EXPECT_EQ(ReduceArrowAngle(730), 10);
}

TEST(DestinationArrowGeometryTest, SlowDiscSitsBehindTheTip) {
  // T + 2 (N - M): for an upward arrow of size 60 (c 30) the tip is at
  // y - 42, N - M = 15 down, so the disc centre is 12 above the centre.
  const DestinationArrowShape a = DestinationArrowGeometry({50, 50}, 60, 90, 30, true, 1);
  EXPECT_TRUE(a.slow);
  // The tip is at 50 - 42 = 8, and twice the 15 pixels from middle to notch lead back down to 8 +
  // 30 = 38.
  EXPECT_EQ(a.discCentre, (ScreenPoint{50, 38}));
  EXPECT_EQ(a.discRadius, 10);
}

TEST(DirectionArrowGeometryTest, ClosedOutlineBehindTheTip) {
  const ScreenPoint tip{100, 20};
  const DirectionArrowShape a = DirectionArrowGeometry(tip, 60, 90, 3);
  // The outline begins and ends at the tip, so drawing the points in order closes it. Points 1 and
  // 6 are the wings and 3 and 4 the end of the shaft, which makes the two halves mirror images.
  EXPECT_EQ(a.points[0], tip);
  EXPECT_EQ(a.points[7], tip);
  // Pointing up: the shaft runs down from the tip to y + 60, 4 pixels to either side.
  EXPECT_EQ(a.points[3].y, 80);
  EXPECT_EQ(a.points[4].y, 80);
  EXPECT_EQ(std::abs(a.points[3].x - a.points[4].x), 8);
  // The wings lie a / 1.7 = 35 from the tip, 25 degrees off the axis, one to each side.
  EXPECT_LT(a.points[1].x, 100);
  EXPECT_GT(a.points[6].x, 100);
  EXPECT_EQ(a.points[1].y, a.points[6].y);
  // One pixel of margin around the tip at y = 20 and the shaft's end at y = 80.
  EXPECT_EQ(a.bounds.top, 19);
  EXPECT_EQ(a.bounds.bottom, 81);
}

// --- texts ----------------------------------------------------------------------

TEST(InfoTextsTest, AltitudeInMetresOrFeet) {
  FormatSettings metric;
  FormatSettings imperial;
  imperial.cfg1 = kCfg1Imperial;
  FormatSettings nautical;
  nautical.cfg1 = kCfg1Nautical;
  EXPECT_EQ(AltitudeText(123456, metric), u"H 1234m");
  EXPECT_EQ(AltitudeText(123456, imperial), u"H 4115ft");
  EXPECT_EQ(AltitudeText(123456, nautical), u"H 4115ft");
  // Centimetres are cut towards zero: -250 gives -2, not -3, just as 123456 gives 1234 and not
  // 1235.
  EXPECT_EQ(AltitudeText(-250, metric), u"H -2m");
}

TEST(InfoTextsTest, SatellitesWithPlaceholders) {
  struct Case {
    int used, visible;
    const char16_t* text;
  };
  // A zero count shows as a dash, and each of the two numbers is replaced on its own.
  for (const Case& c : {Case{5, 9, u"S 5/9"}, Case{0, 7, u"S -/7"}, Case{5, 0, u"S 5/-"}, Case{0, 0, u"S -/-"}}) {
    EXPECT_EQ(SatellitesText(c.used, c.visible), c.text) << c.used << "/" << c.visible;
  }
}

TEST(InfoTextsTest, CourseInWholeDegrees) {
  EXPECT_EQ(CourseText(0), u"0\u00B0");
  EXPECT_EQ(CourseText(1571), u"90\u00B0");
  // 6283 mrad is a hair under a full turn and must read 0, not 360. Negative courses are wrapped
  // as well: -90 becomes 270.
  EXPECT_EQ(CourseText(6283), u"0\u00B0");
  EXPECT_EQ(CourseText(-1571), u"270\u00B0");
}

// --- info rows ------------------------------------------------------------------

// Every character 7 pixels wide.
int FixedWidth(WStringView text) { return static_cast<int>(text.size()) * 7; }

// The constructor describes a narrow view with both rows on and no guide. A test changes the
// inputs and calls Layout again, so nothing is carried over between two layouts.
class InfoLayoutTest : public ::testing::Test {
 protected:
  InfoLayoutTest() {
    in.width = 240;
    in.height = 36;
    in.cfg1 = kCfg1InfoRowLayout | kCfg1AnyInfoRow | kCfg1UpperInfoRow | kCfg1LowerInfoRow;
    in.cfg6 = kCfg6Fixed;  // motion filter on, 2 km/h
    in.fix.smoothed = {DegreesToGeo(11.5), DegreesToGeo(48.25)};
    in.fix.smoothedAltitude = 52000;
    in.fix.position.satsUsed = 6;
    in.fix.satellites.count = 9;
    in.destinationDistance = 1234;
    in.heightDifference = -1500;
  }
  InfoLayout Layout() const { return ComputeInfoLayout(in, FixedWidth); }
  // Built from the current inputs by the same formatter, so it has to be called after a test has
  // changed them.
  WString DistanceText() const { return FormatDistance(u" %.3fuu ", in.destinationDistance, in.format); }
  // The result points into the given layout and is null when no item has that text. It goes stale
  // once the layout is replaced; with a temporary layout it may only be compared with null.
  static const InfoItem* Find(const InfoLayout& layout, WStringView text) {
    for (const InfoItem& item : layout.items)
      if (item.text == text) return &item;
    return nullptr;
  }
  InfoInputs in;
};

TEST_F(InfoLayoutTest, BothRowsWithoutGuideShowPositionAltitudeSatellites) {
  const InfoLayout layout = Layout();
  ASSERT_EQ(layout.rowsHeight, 36);
  const InfoItem* lat = Find(layout, FormatLatitude(in.fix.smoothed.lat, 3, in.format));
  const InfoItem* lon = Find(layout, FormatLongitude(in.fix.smoothed.lon, 3, in.format));
  ASSERT_TRUE(lat && lon);
  // Each row takes half of the 36 pixels, and the latitude's box is a third of the width: 240 / 3
  // = 80.
  EXPECT_EQ(lat->rect, (ScreenRect{14, 0, 14 + 80, 18}));
  // The longitude starts 5 pixels after the latitude's measured width.
  EXPECT_EQ(lon->rect.left, 14 + FixedWidth(lat->text) + 5);
  const InfoItem* altitude = Find(layout, u"H 520m");
  ASSERT_TRUE(altitude);
  EXPECT_EQ(altitude->rect, (ScreenRect{5, 18, 65, 36}));
  // The satellites sit one sixth further right, or 3 pixels after a
  // height text too wide for that ("H 520m" is 42 pixels here).
  const InfoItem* sats = Find(layout, u"S 6/9");
  ASSERT_TRUE(sats);
  // One sixth of 240 would put the satellites at 5 + 40 = 45, but the height text ends at 47, so
  // they start at 50 instead.
  EXPECT_EQ(sats->rect.left, 5 + 42 + 3);
  EXPECT_FALSE(layout.arrowShown);
  for (const InfoItem& item : layout.items) EXPECT_EQ(item.style, InfoItemStyle::kPlain);

  in.fix.smoothedAltitude = 900;  // "H 9m"
  const InfoLayout shortLayout = Layout();
  const InfoItem* shortSats = Find(shortLayout, u"S 6/9");
  ASSERT_TRUE(shortSats);
  // "H 9m" is 28 pixels wide and ends at 33; with the 3 pixel gap that is 36, less than 45, so the
  // regular place is used.
  EXPECT_EQ(shortSats->rect.left, 45);
}

TEST_F(InfoLayoutTest, GuideOnNarrowViewLeavesRoomForTheArrow) {
  in.cfg4 = kCfg4DestinationGuide;
  in.arrowAngle = 135;
  const InfoLayout layout = Layout();
  // Upper row: only the altitude, after the arrow's sixth.
  ASSERT_EQ(layout.items[0].text, u"H 520m");
  // The altitude moves right by one sixth of the width, 5 + 40 = 45, and is itself a sixth wide,
  // up to 85.
  EXPECT_EQ(layout.items[0].rect, (ScreenRect{45, 0, 85, 18}));
  EXPECT_EQ(Find(layout, FormatLatitude(in.fix.smoothed.lat, 3, in.format)), nullptr);
  // Lower row: satellites where the altitude was, then the distance on a narrow screen.
  const InfoItem* sats = Find(layout, u"S 6/9");
  ASSERT_TRUE(sats);
  EXPECT_EQ(sats->rect.left, 45);
  const InfoItem* distance = Find(layout, DistanceText());
  ASSERT_TRUE(distance);
  EXPECT_EQ(distance->style, InfoItemStyle::kDestination);
  // 240 / 32 is cut to 7, which places the distance at 92.
  EXPECT_EQ(distance->rect.left, 85 + 240 / 32);
  EXPECT_TRUE(layout.arrowShown);
  EXPECT_EQ(layout.arrowCentre, (ScreenPoint{20, 16}));
  EXPECT_EQ(layout.arrowSize, 28);
  EXPECT_EQ(layout.arrowAngle, 135);
}

TEST_F(InfoLayoutTest, WideScreenShowsHeightDifferenceOrTheBadge) {
  in.width = 400;
  in.cfg4 = kCfg4DestinationGuide;
  // Recording is on from the start, yet the badge must stay away while a height difference is
  // known, because both compete for the same place.
  in.recording = true;
  InfoLayout layout = Layout();
  const InfoItem* distance = Find(layout, DistanceText());
  const InfoItem* height = Find(layout, u"-15m");
  ASSERT_TRUE(distance && height);
  EXPECT_EQ(height->style, InfoItemStyle::kDestination);
  // A quarter of the width: 400 / 4 = 100.
  EXPECT_EQ(height->rect.left, distance->rect.left + 100);
  EXPECT_EQ(Find(layout, u"Rec"), nullptr);

  in.heightDifference = kHeightUnknown;
  // Replacing the layout makes the pointers found above stale, so the distance is looked up again
  // below.
  layout = Layout();
  const InfoItem* badge = Find(layout, u"Rec");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->style, InfoItemStyle::kRecording);
  // R2: the distance's place moved by W/4 - W/16 + W/16.
  EXPECT_EQ(badge->rect.left, Find(layout, DistanceText())->rect.left + 100);
}

TEST_F(InfoLayoutTest, GeoCachingViewShownTakesTheGuideOffTheRows) {
  in.cfg4 = kCfg4DestinationGuide;
  // The guide option stays on; that the other view is shown is enough to bring the rows back to
  // the plain position.
  in.geoCachingShown = true;
  const InfoLayout layout = Layout();
  EXPECT_FALSE(layout.arrowShown);
  EXPECT_EQ(Find(layout, DistanceText()), nullptr);
  EXPECT_NE(Find(layout, FormatLatitude(in.fix.smoothed.lat, 3, in.format)), nullptr);
}

TEST_F(InfoLayoutTest, LargeValueSpeedOrCourse) {
  struct Case {
    std::uint32_t units;
    std::int32_t speed;
    const char16_t* large;
    const char16_t* row;
  };
  // Speeds are in cm/s: 50 is 1.8 km/h and 1000 is 36 km/h. In knots 50 is 0.97, shown as 0.9, and
  // 1000 is 19.4, shown as 19, so digits are cut, not rounded, and the larger values have no
  // decimal.
  const Case cases[] = {{kCfg1Metric, 50, u"1.8", u"1.8 km/h"},
                        {kCfg1Metric, 1000, u"36", u"36 km/h"},
                        {kCfg1Nautical, 50, u"0.9", u"0.9 kn"},
                        {kCfg1Nautical, 1000, u"19", u"19 kn"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    in.format.cfg1 = c.units;
    in.fix.smoothedSpeed = c.speed;
    // Set back on each pass, because the second half of the former pass left course mode on.
    in.cfg5 = 0;
    EXPECT_EQ(Layout().largeText, c.large);
    // Course mode: the course is large and the row shows the speed with its unit.
    in.cfg5 = kCfg5CourseOverGround;
    in.fix.position.course = 3142;
    const InfoLayout layout = Layout();
    EXPECT_EQ(layout.largeText, u"180\u00B0");
    EXPECT_NE(Find(layout, c.row), nullptr);
  }
}

TEST_F(InfoLayoutTest, CourseModeUsesTheSmoothedCourseOnlyWithFilterAndPort) {
  in.cfg5 = kCfg5CourseOverGround;
  in.fix.position.course = 1571;
  // 4713 mrad is 270 degrees against 90 from the fix, so the text tells which course was used.
  // Port and motion filter are both needed; taking either away falls back to the fix.
  in.smoothedCourse = 4713;
  EXPECT_EQ(Layout().largeText, u"90\u00B0");
  in.portExists = true;
  EXPECT_EQ(Layout().largeText, u"270\u00B0");
  in.cfg6 &= ~kCfg6MotionFilter;
  EXPECT_EQ(Layout().largeText, u"90\u00B0");
}

TEST_F(InfoLayoutTest, LargeFontHalvedUnlessBothRows) {
  EXPECT_EQ(Layout().largeFontHeight, 41);
  in.cfg1 &= ~kCfg1LowerInfoRow;
  EXPECT_EQ(Layout().largeFontHeight, 21);
  // At twice the scale a single row gets 41, the height both rows have at scale 1.
  in.scale = 2;
  EXPECT_EQ(Layout().largeFontHeight, 41);
  in.cfg1 &= ~kCfg1UpperInfoRow;
  const InfoLayout none = Layout();
  // With neither row enabled, the large value goes too, not just the small items.
  EXPECT_FALSE(none.largeShown);
  EXPECT_TRUE(none.items.empty());
}

TEST_F(InfoLayoutTest, StandingStillMarksTheArrowSlow) {
  in.cfg4 = kCfg4DestinationGuide;
  // The smoothed speed stays at this value throughout. Only the fix's own speed changes below, and
  // that is the one held against the 2 km/h threshold; without the motion filter the arrow is not
  // marked.
  in.fix.smoothedSpeed = 100;  // 3 km/h
  in.fix.position.speed = 100;
  EXPECT_FALSE(Layout().arrowSlow);
  in.fix.position.speed = 50;  // 1 km/h
  EXPECT_TRUE(Layout().arrowSlow);
  in.cfg6 &= ~kCfg6MotionFilter;
  EXPECT_FALSE(Layout().arrowSlow);
}

TEST_F(InfoLayoutTest, UtmPosition) {
  in.cfg1 |= kCfg1InfoRowUtm;
  const InfoLayout layout = Layout();
  ASSERT_FALSE(layout.items.empty());
  // 11.5 degrees east lies in zone 32 (6 to 12 degrees), and 48.25 north in band U, which begins
  // at 48.
  EXPECT_EQ(layout.items[0].text.substr(0, 5), u"32U, ");
}

// --- geocaching view ------------------------------------------------------------

TEST(GeoCachingLayoutTest, PortraitAndLandscape) {
  const GeoCachingLayout portrait = ComputeGeoCachingLayout(240, 268);
  EXPECT_FALSE(portrait.landscape);
  EXPECT_EQ(portrait.ringCentre, (ScreenPoint{120, 134}));
  // A quarter of the shorter side: 240 / 4 here and 188 / 4 = 47 in landscape. The compass box is
  // the centre plus and minus this radius.
  EXPECT_EQ(portrait.ringRadius, 60);
  EXPECT_EQ(portrait.compass, (ScreenRect{60, 74, 180, 194}));
  EXPECT_EQ(portrait.name, (ScreenRect{0, 0, 240, 74}));
  EXPECT_EQ(portrait.textUnit, 24);
  // Two text units of 24 at the bottom edge: 268 - 48 = 220.
  EXPECT_EQ(portrait.distance, (ScreenRect{0, 220, 240, 268}));
  EXPECT_EQ(portrait.arrowSize, 84);

  const GeoCachingLayout landscape = ComputeGeoCachingLayout(320, 188);
  EXPECT_TRUE(landscape.landscape);
  // The ring sits two radii from the right edge: 320 - 2 * 47 = 226.
  EXPECT_EQ(landscape.ringCentre, (ScreenPoint{226, 94}));
  EXPECT_EQ(landscape.ringRadius, 47);
  // The compass begins three radii from the right edge, at 320 - 141 = 179, and the name stops 10
  // pixels before it.
  EXPECT_EQ(landscape.name, (ScreenRect{0, 0, 320 - 141 - 10, 188}));
  EXPECT_EQ(landscape.arrowSize, 65);
  EXPECT_EQ(landscape.distance, (ScreenRect{132, 188 - 40, 320, 188}));
}

TEST(GeoCachingLayoutTest, RingInTheMiddleWhenAskedInLandscape) {
  const GeoCachingLayout centred = ComputeGeoCachingLayout(800, 400, true);
  EXPECT_TRUE(centred.landscape);
  EXPECT_EQ(centred.ringCentre, (ScreenPoint{400, 200}));
  EXPECT_EQ(centred.compass, (ScreenRect{300, 100, 500, 300}));
  EXPECT_EQ(centred.arrowCentre, centred.ringCentre);
  // Centred under the ring and two radii to either side: 400 - 200 to 400 + 200.
  EXPECT_EQ(centred.distance, (ScreenRect{200, 400 - 2 * 44, 600, 400}));
  EXPECT_LE(centred.name.right, centred.compass.left);
  // Portrait is centred anyway; the request changes nothing there.
  EXPECT_EQ(ComputeGeoCachingLayout(240, 268, true).compass, ComputeGeoCachingLayout(240, 268).compass);
  EXPECT_EQ(ComputeGeoCachingLayout(800, 400).ringCentre, (ScreenPoint{600, 200}));
}

TEST(GeoCachingLayoutTest, ButtonBetweenRingAndEdge) {
  const GeoCachingLayout g = ComputeGeoCachingLayout(240, 268);
  const ScreenRect b = GeoCachingButtonRect(g, 240, 48, 48, 1);
  // The ring's box ends at x = 180, so the button is centred between that and the edge at 210, and
  // it shares the box's bottom at 194. The 48 pixel image is drawn at half size at scale 1, hence
  // 24 wide.
  EXPECT_EQ(b, (ScreenRect{198, 170, 222, 194}));
  EXPECT_TRUE(b.Contains(198, 170));
  // The right and bottom edges count as inside here, so a tap at 222 hits and one at 223 misses.
  EXPECT_TRUE(b.Contains(222, 194));
  EXPECT_FALSE(b.Contains(223, 194));
  const ScreenRect big = GeoCachingButtonRect(g, 240, 48, 48, 2);
  EXPECT_EQ(big.Width(), 48);
  EXPECT_EQ(big.bottom, 194);
}

// In a small window (the view area of a 230 x 150 window) the button keeps
// off the ring; the handheld sizes keep their place right of it.
TEST(GeoCachingLayoutTest, ButtonNeverOnTheRing) {
  struct Case {
    int width, height, scale;
  };
  for (const Case& c : {Case{230, 88, 1}, Case{200, 60, 1}, Case{240, 268, 1}, Case{320, 188, 1}, Case{480, 536, 2},
                        Case{640, 376, 2}, Case{800, 120, 1}}) {
    const GeoCachingLayout g = ComputeGeoCachingLayout(c.width, c.height);
    const ScreenRect b = GeoCachingButtonRect(g, c.width, 48, 48, c.scale);
    const int pen = 3 * c.scale;
    // The button may be on either side of the ring, but it must leave room for the pen's width.
    // The two checks below keep it from escaping by leaving the window.
    const bool clear = b.right <= g.compass.left - pen || b.left >= g.compass.right + pen;
    EXPECT_TRUE(clear) << c.width << "x" << c.height;
    EXPECT_GE(b.left, 0);
    EXPECT_LE(b.right, c.width);
  }
  EXPECT_EQ(GeoCachingButtonRect(ComputeGeoCachingLayout(240, 268), 240, 48, 48, 1), (ScreenRect{198, 170, 222, 194}));
}

TEST(GeoCachingLayoutTest, NameFontShrinksUntilItFits) {
  EXPECT_EQ(NameFontHeight(24, 10), 48);
  // The height is 20 times the unit divided by the second argument: 480 / 10 = 48 and 480 / 40 =
  // 12. A larger argument therefore means a smaller font.
  EXPECT_EQ(NameFontHeight(24, 40), 12);
  // Fits from 20 pixels down: the first fitting size is -20u/25.
  EXPECT_EQ(ChooseNameFontHeight(24, [](int h) { return h <= 20; }), 19);
  // Never fits: the smallest size.
  EXPECT_EQ(ChooseNameFontHeight(24, [](int) { return false; }), 12);
  EXPECT_EQ(DestinationNameOf(u"Dest: GC12AB"), u"GC12AB");
  // A text with only the prefix gives an empty name, not the prefix itself.
  EXPECT_EQ(DestinationNameOf(u"Dest:"), u"");
}

}  // namespace
}  // namespace qf
