/*
 * Pins the fixed-point geography functions to exact integers or tight metre limits: cosine table,
 * degree conversion, longitude wrap, distance and direction. Positions are integers in units of
 * 1e-8 radian, so 48 degrees is 83775804 and half a turn is 314159265. Most expected values expose
 * truncation, so a change to rounding breaks them. The distance tests share a mode that
 * GeoDistance keeps between calls, and their order of calls within a test matters.
 */
#include "geo/Geo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qf {
namespace {

constexpr double kEarthRadius = 6378137.0;

// Takes latitude first, as positions are usually written, while GeoPoint stores longitude first;
// the swap happens here.
GeoPoint At(double latDeg, double lonDeg) { return GeoPoint{DegreesToGeo(lonDeg), DegreesToGeo(latDeg)}; }

// Two full turns are compared, so angles from 360 to 719 also prove the reduction to one turn.
TEST(CosDegTest, TableMatchesRoundedCosineForEveryDegree) {
  for (int k = 0; k < 720; ++k) {
    double rad = k * std::numbers::pi / 180;
    EXPECT_EQ(CosDeg(k), std::lround(10000 * std::cos(rad))) << k;
    EXPECT_EQ(SinDeg(k), std::lround(10000 * std::sin(rad))) << k;
  }
}

TEST(CosDegTest, KnownValues) {
  struct Case {
    int angle;
    int cos;
    int sin;
  };
  // The 359 row separates rounding from truncation: 10000 * sin(359) is -174.52, which must give
  // -175.
  const Case cases[] = {{0, 10000, 0},    {30, 8660, 5000}, {45, 7071, 7071},  {90, 0, 10000},
                        {180, -10000, 0}, {270, 0, -10000}, {359, 9998, -175}, {360, 10000, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(CosDeg(c.angle), c.cos) << c.angle;
    EXPECT_EQ(SinDeg(c.angle), c.sin) << c.angle;
  }
}

// 65536 + 45 drops to 45. The sign has to survive: -90 read as unsigned 65446 would leave 286
// after whole turns, and the cosine of 286 is not 0.
TEST(CosDegTest, AngleIsTakenAsSixteenBitsAndNegativeAnglesStayInTheTable) {
  EXPECT_EQ(CosDeg(65536 + 45), 7071);
  EXPECT_EQ(CosDeg(-90), 0);
  EXPECT_EQ(CosDeg(-1), 9998);
  EXPECT_EQ(SinDeg(-90), -10000);
}

// 48 degrees is 83775804.096 units and loses its fraction, so converting back lands just below 48.
// The negative case tells truncation from flooring, which would give -83775805.
TEST(DegreesTest, ConversionsTruncateTowardZero) {
  EXPECT_EQ(DegreesToGeo(48.0), 83775804);
  EXPECT_EQ(DegreesToGeo(-48.0), -83775804);
  EXPECT_EQ(DegreesToGeo(48.1234567), 83991276);
  EXPECT_NEAR(GeoToDegrees(83775804), 47.99999995, 1e-8);
  EXPECT_LT(GeoToDegrees(83775804), 48.0);
}

TEST(DegreesTest, OutOfRangeDegreesSaturate) {
  EXPECT_EQ(DegreesToGeo(1e300), 2147483647);
  EXPECT_EQ(DegreesToGeo(-1e300), -2147483647 - 1);
  EXPECT_EQ(DegreesToGeo(std::nan("")), 0);
}

TEST(DegreesTest, DegreesAndMinutesTruncateEachProductOnItsOwn) {
  // 48 deg = 83775804.09..., 0.011' = 319.97...: one truncation of the sum
  // would give 83776124.
  EXPECT_EQ(DegreesMinutesToGeo(48, 0.011, false), 83776123);
  EXPECT_EQ(DegreesMinutesToGeo(48, 0.011, true), -83776123);
  // The fractions here, .096 and .896, add up to less than 1, so both ways of truncating agree;
  // only the 0.011' rows tell them apart.
  EXPECT_EQ(DegreesMinutesToGeo(48, 7.407, false), 83775804 + 215460);
  EXPECT_EQ(DegreesMinutesToGeo(0, 0, true), 0);
}

// A full turn is 628318530 units: 314159266 minus that is -314159264. Both ends, plus and minus
// 314159265, stay as they are.
TEST(NormaliseLonTest, OneWrapStep) {
  struct Case {
    std::int32_t in, out;
  };
  const Case cases[] = {
      {314159266, -314159264}, {-314159266, 314159264}, {314159265, 314159265}, {-314159265, -314159265}, {0, 0},
      {628318530, 0}};
  for (const Case& c : cases) EXPECT_EQ(NormaliseLon(c.in), c.out) << c.in;
}

// The mode outlives a call, so it is reset on both sides of each test; otherwise results would
// depend on the order in which tests run.
class GeoDistanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGeoDistanceMode(); }
  void TearDown() override { ResetGeoDistanceMode(); }
};

TEST_F(GeoDistanceTest, FlatDistanceAlongMeridianAndParallel) {
  // One degree of arc on the sphere of the semi-major axis.
  double degree = kEarthRadius * std::numbers::pi / 180;
  EXPECT_NEAR(GeoDistanceFlat(At(0, 0), At(1, 0)), degree, 0.1);
  EXPECT_NEAR(GeoDistanceFlat(At(0, 0), At(0, 1)), degree, 0.1);
  EXPECT_NEAR(GeoDistanceFlat(At(60, 0), At(60, 1)), degree * 0.5, 0.1);
  // The cosine is taken at the first point's latitude only.
  EXPECT_NEAR(GeoDistanceFlat(At(60, 0), At(0, 1)), std::hypot(60 * degree, degree * 0.5), 0.1);
  EXPECT_NEAR(GeoDistanceFlat(At(0, 1), At(60, 0)), std::hypot(60 * degree, degree), 0.1);
}

TEST_F(GeoDistanceTest, SphereMatchesHaversine) {
  const GeoPoint pairs[][2] = {
      {At(48.137, 11.575), At(53.551, 9.993)}, {At(-33.9, 18.4), At(51.5, -0.12)}, {At(0, 179), At(0, -179)}};
  for (const auto& p : pairs) {
    double p1 = p[0].lat * 1e-8, p2 = p[1].lat * 1e-8;
    // No wrap is needed: from 179 to -179 the difference is -358 degrees, and the squared sine of
    // its half equals that of 1 degree.
    double dl = (p[1].lon - static_cast<double>(p[0].lon)) * 1e-8;
    double h = std::pow(std::sin((p2 - p1) / 2), 2) + std::cos(p1) * std::cos(p2) * std::pow(std::sin(dl / 2), 2);
    double expected = 2 * kEarthRadius * std::asin(std::sqrt(h));
    EXPECT_NEAR(GeoDistanceSphere(p[0], p[1]), expected, 1e-6 * expected);
  }
}

TEST_F(GeoDistanceTest, IdenticalPointsGiveZeroInBothModes) {
  GeoPoint p = At(48.1234567, 11.5);
  EXPECT_EQ(GeoDistance(p, p), 0.0);
  EXPECT_FALSE(GeoDistanceLongMode());
  // The cosine sum rounds above 1 for some latitudes; acos would give NaN.
  int aboveOne = 0;
  for (int i = 0; i < 200; ++i) {
    GeoPoint q{20071286, -150000000 + i * 1500000};
    double phi = q.lat * 1e-8;
    if (std::cos(0.0) * std::cos(phi) * std::cos(phi) + std::sin(phi) * std::sin(phi) > 1.0) ++aboveOne;
    double d = GeoDistanceSphere(q, q);
    EXPECT_FALSE(std::isnan(d)) << q.lat;
    // Zero cannot be demanded: a sum one step below 1 gives an angle near 1.5e-8 rad, about 0.095
    // m on this radius.
    EXPECT_LT(d, 0.2) << q.lat;
  }
  // Proves that the chosen latitude really reaches the rounding case; without it the NaN check
  // could pass without testing anything.
  EXPECT_GT(aboveOne, 0);
}

TEST_F(GeoDistanceTest, ModeSwitchesBetweenFlatAndSphere) {
  GeoPoint a = At(48, 11);
  GeoPoint near99km = At(48.6, 11.8);
  GeoPoint far150km = At(49, 12.4);
  GeoPoint near1km = At(48.005, 11.01);
  ASSERT_LT(GeoDistanceFlat(a, near99km), kLongDistanceThreshold);
  // Both formulas must differ clearly for these pairs, or the equality checks below could not show
  // which one GeoDistance returned.
  ASSERT_GT(std::fabs(GeoDistanceFlat(a, near99km) - GeoDistanceSphere(a, near99km)), 1.0);
  ASSERT_GT(std::fabs(GeoDistanceFlat(a, far150km) - GeoDistanceSphere(a, far150km)), 1.0);

  EXPECT_EQ(GeoDistance(a, near99km), GeoDistanceFlat(a, near99km));
  EXPECT_FALSE(GeoDistanceLongMode());

  EXPECT_EQ(GeoDistance(a, far150km), GeoDistanceSphere(a, far150km));
  EXPECT_TRUE(GeoDistanceLongMode());
  // The same call is repeated with long mode already on, so both the entry into the mode and
  // staying in it are covered.
  EXPECT_EQ(GeoDistance(a, far150km), GeoDistanceSphere(a, far150km));
  EXPECT_TRUE(GeoDistanceLongMode());

  EXPECT_EQ(GeoDistance(a, near1km), GeoDistanceFlat(a, near1km));
  EXPECT_FALSE(GeoDistanceLongMode());

  // Long mode with identical points: the sphere gives 0, the flat result is returned.
  EXPECT_GT(GeoDistance(a, far150km), kLongDistanceThreshold);
  EXPECT_EQ(GeoDistance(a, a), 0.0);
  EXPECT_FALSE(GeoDistanceLongMode());
}

// The flat formula uses the cosine at the first point, farther from the pole, and so
// overestimates. Crossing the threshold by that estimate alone must not switch the mode.
TEST_F(GeoDistanceTest, FlatEstimateAboveThresholdButShortGreatCircleGivesFlat) {
  GeoPoint a{0, 122173047};        // 70 deg N
  GeoPoint b{4188790, 122818819};  // 70.37 deg N, 2.4 deg E
  ASSERT_GE(GeoDistanceFlat(a, b), kLongDistanceThreshold);
  ASSERT_LE(GeoDistanceSphere(a, b), kLongDistanceThreshold);
  EXPECT_EQ(GeoDistance(a, b), GeoDistanceFlat(a, b));
  EXPECT_FALSE(GeoDistanceLongMode());
}

// For (1000, -1) the angle is -0.06 degrees: truncating first gives 0, wrapping first would give
// 359. For (1733, -1000), -29.99 becomes -29 and then 331.
TEST(GeoDirectionTest, AngleCountsCounterClockwiseFromEastAndTruncatesBeforeWrapping) {
  struct Case {
    std::int32_t dLon, dLat;
    int angle;
  };
  const Case cases[] = {
      {0, 1000, 90},    {-1000, 0, 180},     {0, -1000, 270},  {1000, 0, 0},       {1000, -1, 0}, {-1000, 1, 179},
      {1000, 1000, 45}, {-1000, -1000, 225}, {1733, 1000, 29}, {1733, -1000, 331}, {0, 0, 0},
  };
  // On the equator the cosine is 1, so the offsets form the angle unscaled.
  GeoPoint current{2000000, 0};
  for (const Case& c : cases) {
    GeoPoint dest{current.lon + c.dLon, current.lat + c.dLat};
    EXPECT_EQ(GeoDirection(current, dest).angle, c.angle) << c.dLon << "," << c.dLat;
  }
  EXPECT_EQ(GeoDirection(current, current).distance, 0u);
}

TEST(GeoDirectionTest, UsesTheCurrentLatitudeForDirectionAndTruncatedDistance) {
  GeoPoint current{0, 1000000};
  EXPECT_EQ(GeoDirection(current, GeoPoint{0, 2000000}).distance, 63781u);  // 63781.37 m

  // 10 degrees north-east from 60 N: at the current latitude the degree of
  // longitude is half as long, at the destination's a third.
  GeoPoint at60{0, 104719755};
  GeoPoint dest{17453292, 104719755 + 17453292};
  GeoDirectionResult r = GeoDirection(at60, dest);
  // atan2(1, 0.5) is 63.4 degrees; the destination's cosine, 0.342, would give 71.
  EXPECT_EQ(r.angle, 63);
  EXPECT_EQ(r.distance, 1244589u);
}

TEST(CourseTest, MilliradiansToDegrees) {
  struct Case {
    std::int32_t mrad;
    int degrees, heading;
  };
  // 6283 mrad is 359.989 degrees yet 360 is expected, while 3141, or 179.966, gives 179: neither
  // exact truncation nor rounding to nearest fits both. The heading then folds 360 to 0 and -57 to
  // 303.
  const Case cases[] = {{0, 0, 0}, {1000, 57, 57}, {1571, 90, 90}, {3141, 179, 179}, {6283, 360, 0}, {-1000, -57, 303}};
  for (const Case& c : cases) {
    EXPECT_EQ(CourseToDegrees(c.mrad), c.degrees) << c.mrad;
    EXPECT_EQ(CourseToHeading(c.mrad), c.heading) << c.mrad;
  }
}

}  // namespace
}  // namespace qf
