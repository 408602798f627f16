/*
 * Checks cUTM in both directions against an independent projection, fixed positions and round
 * trips. Positions go in as integers of 1e-8 radian, latitude first, and SetUtm leaves its result
 * in degrees. Easting and Northing carry an extra half metre, so that a cast to int rounds to the
 * nearest metre; comparisons with exact values therefore subtract 0.5 first. Latitudes at or below
 * zero also carry the southern false northing of 10000000. ForGrid supplies the positions for the
 * accuracy and round-trip sweeps.
 */
#include "geo/Utm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "geo/Geo.h"

namespace qf {
namespace {

constexpr double kPi = std::numbers::pi;

// Reference: Krüger's transverse Mercator series in the third flattening to
// order n^6 (Karney 2011), accurate to nanometres within a zone. Independent
// of the TM 8358.2 series under test.
struct TmResult {
  double easting;   // without false easting
  double northing;  // without false northing
};

// Maps the latitude to a conformal sphere, projects that sphere, then corrects the result with six
// series terms. dLonDeg counts from the central meridian, not from Greenwich, and callers add the
// false easting and northing themselves.
TmResult KruegerForward(double a, double f, double latDeg, double dLonDeg, double k0 = 0.9996) {
  double n = f / (2 - f);
  double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
  double bigA = a / (1 + n) * (1 + n2 / 4 + n4 / 64 + n6 / 256);
  const double alpha[6] = {
      n / 2 - 2 * n2 / 3 + 5 * n3 / 16 + 41 * n4 / 180 - 127 * n5 / 288 + 7891 * n6 / 37800,
      13 * n2 / 48 - 3 * n3 / 5 + 557 * n4 / 1440 + 281 * n5 / 630 - 1983433 * n6 / 1935360,
      61 * n3 / 240 - 103 * n4 / 140 + 15061 * n5 / 26880 + 167603 * n6 / 181440,
      49561 * n4 / 161280 - 179 * n5 / 168 + 6601661 * n6 / 7257600,
      34729 * n5 / 80640 - 3418889 * n6 / 1995840,
      212378941 * n6 / 319334400,
  };
  double e = std::sqrt(f * (2 - f));
  double phi = latDeg * kPi / 180;
  double lambda = dLonDeg * kPi / 180;
  // Tangent of the conformal latitude; with e = 0 it reduces to tan(phi).
  double t = std::sinh(std::atanh(std::sin(phi)) - e * std::atanh(e * std::sin(phi)));
  double xi1 = std::atan2(t, std::cos(lambda));
  double eta1 = std::atanh(std::sin(lambda) / std::sqrt(1 + t * t));
  // The series takes the uncorrected xi1 and eta1 in every term, so the sums are kept in separate
  // variables. Feeding a partly corrected value back in would change the later terms.
  double xi = xi1, eta = eta1;
  for (int j = 1; j <= 6; ++j) {
    xi += alpha[j - 1] * std::sin(2 * j * xi1) * std::cosh(2 * j * eta1);
    eta += alpha[j - 1] * std::cos(2 * j * xi1) * std::sinh(2 * j * eta1);
  }
  return {k0 * bigA * eta, k0 * bigA * xi};
}

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1 / 298.257223563;

// Metres between two geographic positions, locally.
double GroundMetres(double lat1, double lon1, double lat2, double lon2) {
  double m = kWgs84A * kPi / 180;
  return std::hypot((lat2 - lat1) * m, (lon2 - lon1) * m * std::cos(lat1 * kPi / 180));
}

// At the pole t is infinite, xi1 is pi / 2 and eta1 is 0, so the correction terms vanish and bigA
// * pi / 2 remains. Scale 1.0 gives the true length instead of the UTM grid length.
TEST(KruegerReferenceTest, QuarterMeridian) {
  // WGS84 meridian quadrant, 10001965.729 m.
  EXPECT_NEAR(KruegerForward(kWgs84A, kWgs84F, 90, 0, 1.0).northing, 10001965.7293, 0.001);
}

TEST(EllipsoidTest, Wgs84Values) {
  Wgs84Ellipsoid e;
  EXPECT_EQ(e.SemiMajorAxis(), 6378137.0);
  EXPECT_EQ(e.Flattening(), 0.0033528106647474805);
  EXPECT_NEAR(e.SemiMinorAxis(), 6356752.314245, 1e-6);
  EXPECT_NEAR(e.EccentricitySquared(), 0.00669437999014, 1e-14);
  EXPECT_NEAR(e.SecondEccentricitySquared(), 0.00673949674228, 1e-14);
}

TEST(BandLetterTest, Limits) {
  struct Case {
    double lat;
    char band;
  };
  const Case cases[] = {{84, 'X'},       {84.0001, '*'}, {72, 'X'},          {71.999, 'W'},  {-80, 'C'},
                        {-80.0001, '*'}, {-72, 'D'},     {0, 'N'},           {-0.0001, 'M'}, {48.1, 'U'},
                        {56, 'V'},       {-33.9, 'H'},   {std::nan(""), '*'}};
  for (const Case& c : cases) EXPECT_EQ(cUTM::BandLetter(c.lat), c.band) << c.lat;
}

TEST(UtmTest, AutomaticZones) {
  struct Case {
    std::int32_t lon;
    int zone;
  };
  // The zone is floor((lon + 180) / 6) + 1, except that 180 E would give 61 and must stay in 60.
  // Six degrees is 10471975.51 units, so the two neighbouring integers lie on either side of the
  // border.
  const Case cases[] = {{0, 31},
                        {DegreesToGeo(-3), 30},
                        {DegreesToGeo(179.9), 60},
                        {DegreesToGeo(-179.9), 1},
                        {DegreesToGeo(11.5), 32},
                        {10471975, 31},   // 5.99999996 E
                        {10471976, 32},   // 6.00000001 E
                        {-10471975, 30},  // 5.99999996 W
                        {-10471976, 29},  // 6.00000001 W
                        {kGeoPi, 60},
                        {-kGeoPi, 1}};
  for (const Case& c : cases) {
    cUTM utm(DegreesToGeo(10), c.lon);
    EXPECT_EQ(utm.Zone(), c.zone) << c.lon;
  }
  // Beyond +-180 the longitude wraps first.
  cUTM wrapped(0, DegreesToGeo(190));
  EXPECT_EQ(wrapped.Zone(), 2);
}

TEST(UtmTest, KnownPositionAndText) {
  // Munich, Marienplatz, and Cape Town; the texts agree with the rigorous
  // projection rounded to whole metres.
  cUTM utm(DegreesToGeo(48.137154), DegreesToGeo(11.576124));
  EXPECT_EQ(utm.Zone(), 32);
  EXPECT_EQ(utm.Band(), 'U');
  EXPECT_EQ(ToUtf8(FormatUtm(utm)), "32U, 691650, 5334754");

  cUTM south(DegreesToGeo(-33.9249), DegreesToGeo(18.4241));  // Cape Town
  EXPECT_EQ(ToUtf8(FormatUtm(south)), "34H, 261882, 6243182");
}

TEST(UtmTest, EquatorUsesSouthernFalseNorthingClamped) {
  cUTM utm(0, DegreesToGeo(3));
  EXPECT_EQ(utm.Band(), 'N');
  // Latitude 0 would reach 10000000, which has eight digits; the result is held at the largest
  // seven-digit number.
  EXPECT_EQ(utm.Northing(), 9999999.0);
  EXPECT_EQ(static_cast<int>(utm.Easting()), 500000);
  // Read back, that text is the equator, not the pole.
  cUTM back;
  // A real northing in band N ends near 885 km, at 8 degrees, so one this large can only count
  // from the southern origin. The X case below shows that size alone does not decide.
  back.SetUtm(500000, 31, 9999999, 'N');
  EXPECT_NEAR(back.Latitude(), 0.0, 2e-5);
  EXPECT_NEAR(back.Longitude(), 3.0, 1e-9);
  back.SetUtm(500000, 31, 9330000, 'X');  // 84 N stays in the north
  EXPECT_NEAR(back.Latitude(), 84.0, 0.1);

  cUTM justSouth(-100, DegreesToGeo(3));  // 6.4 m south of the equator
  EXPECT_EQ(static_cast<int>(justSouth.Northing()), 9999994);
  EXPECT_EQ(justSouth.Band(), 'M');
}

// 5 E belongs to zone 31, whose meridian is 3 E, so forcing zone 32 puts it outside the zone's
// normal width. The limits are therefore a metre rather than a centimetre.
TEST(UtmTest, ForcedZone) {
  GeoPoint p{DegreesToGeo(5), DegreesToGeo(48)};
  cUTM forced(p.lat, p.lon, 32);
  EXPECT_EQ(forced.Zone(), 32);
  EXPECT_LT(forced.Easting(), 500000 - 250000);  // 4 degrees west of 9°E
  TmResult ref = KruegerForward(kWgs84A, kWgs84F, GeoToDegrees(p.lat), GeoToDegrees(p.lon) - 9);
  EXPECT_NEAR(forced.Easting() - 0.5 - 500000, ref.easting, 1.0);
  EXPECT_NEAR(forced.Northing() - 0.5, ref.northing, 1.0);

  cUTM back;
  back.SetUtm(forced.Easting() - 0.5, 32, forced.Northing() - 0.5, forced.Band());
  EXPECT_LT(GroundMetres(back.Latitude(), back.Longitude(), 48, 5), 1.0);

  cUTM automatic(p.lat, p.lon);
  EXPECT_EQ(automatic.Zone(), 31);
  EXPECT_GT(automatic.Easting(), 500000 + 100000);
}

// Every zone-relative position of a grid, in GeoPoint units as the program
// holds them.
template <typename F>
void ForGrid(double lonStep, double maxOffset, F&& check) {
  // Starting at -79.75 keeps each latitude off the equator and off the band limits, where the
  // truncation to integer units could change the expected band or false northing.
  for (double lat = -79.75; lat <= 84.0; lat += 0.5) {
    for (double off = -maxOffset; off <= maxOffset + 1e-9; off += lonStep) {
      // Zones 1 and 60 reach 180 degrees at their outer edges, so the sweep covers the date line
      // too.
      for (int zone : {1, 32, 60}) {
        double cm = zone * 6 - 183;
        check(DegreesToGeo(lat), DegreesToGeo(cm + off), zone, cm);
      }
    }
  }
}

TEST(UtmTest, AgreesWithRigorousTransverseMercator) {
  double worstNear = 0, worstZone = 0;
  ForGrid(0.25, 3.0, [&](std::int32_t latU, std::int32_t lonU, int zone, double cm) {
    // The zone is forced because offsets of 3 degrees lie on the border, where automatic choice
    // may pick the neighbour.
    cUTM utm(latU, lonU, zone);
    // The reference gets the position as stored, not the grid's own degrees: one unit is about 6
    // cm on the ground, more than the 1 cm limit below.
    double lat = GeoToDegrees(latU);
    double off = GeoToDegrees(lonU) - cm;
    TmResult ref = KruegerForward(kWgs84A, kWgs84F, lat, off);
    double falseNorthing = lat <= 0 ? 10000000.0 : 0.0;
    double error =
        std::hypot(utm.Easting() - 0.5 - 500000 - ref.easting, utm.Northing() - 0.5 - falseNorthing - ref.northing);
    if (std::fabs(off) <= 1.0 + 1e-9) worstNear = std::max(worstNear, error);
    worstZone = std::max(worstZone, error);
    ASSERT_EQ(utm.Zone(), zone);
    ASSERT_EQ(utm.Band(), cUTM::BandLetter(lat));
  });
  EXPECT_LT(worstNear, 0.01);
  EXPECT_LT(worstZone, 1.0);
}

TEST(UtmTest, RoundTrips) {
  double worstExact = 0, worstWhole = 0;
  ForGrid(0.5, 3.0, [&](std::int32_t latU, std::int32_t lonU, int zone, double) {
    cUTM utm(latU, lonU, zone);
    double lat = GeoToDegrees(latU), lon = GeoToDegrees(lonU);
    cUTM back;
    back.SetUtm(utm.Easting() - 0.5, zone, utm.Northing() - 0.5, utm.Band());
    worstExact = std::max(worstExact, GroundMetres(lat, lon, back.Latitude(), back.Longitude()));
    // As the dialogs do it: whole metres, lower-case band letters accepted.
    back.SetUtm(static_cast<int>(utm.Easting()), zone, static_cast<int>(utm.Northing()),
                static_cast<char>(std::tolower(utm.Band())));
    worstWhole = std::max(worstWhole, GroundMetres(lat, lon, back.Latitude(), back.Longitude()));
    // The band after reading back is the upper-case one of the computed latitude, not the letter
    // passed in.
    ASSERT_EQ(back.Band(), cUTM::BandLetter(back.Latitude()));
  });
  EXPECT_LT(worstExact, 0.5);
  // Whole metres are off by up to 0.5 on each axis, so 0.71 m diagonally, before any series error.
  EXPECT_LT(worstWhole, 1.0);
}

// An ellipsoid given to the converter is the one it uses.
class International1924 final : public Ellipsoid {
 public:
  double SemiMajorAxis() const override { return 6378388.0; }
  double SemiMinorAxis() const override { return 6378388.0 * (1 - 1 / 297.0); }
  double Flattening() const override { return 1 / 297.0; }
  double EccentricitySquared() const override {
    double a = SemiMajorAxis(), b = SemiMinorAxis();
    return (a * a - b * b) / (a * a);
  }
  double SecondEccentricitySquared() const override {
    double a = SemiMajorAxis(), b = SemiMinorAxis();
    return (a * a - b * b) / (b * b);
  }
};

TEST(UtmTest, UsesTheGivenEllipsoid) {
  std::int32_t lat = DegreesToGeo(52.5), lon = DegreesToGeo(13.4);
  cUTM utm(lat, lon, kUtmAutoZone, std::make_unique<International1924>());
  cUTM wgs(lat, lon);
  // Shows that the two ellipsoids differ by far more than the 0.01 m allowed below, so a converter
  // that ignored the given one would fail.
  EXPECT_GT(std::fabs(utm.Northing() - wgs.Northing()), 50.0);
  // 13.4 E falls in zone 33, whose central meridian is 15 E.
  TmResult ref = KruegerForward(6378388.0, 1 / 297.0, GeoToDegrees(lat), GeoToDegrees(lon) - 15);
  EXPECT_NEAR(utm.Easting() - 0.5 - 500000, ref.easting, 0.01);
  EXPECT_NEAR(utm.Northing() - 0.5, ref.northing, 0.01);
}

}  // namespace
}  // namespace qf
