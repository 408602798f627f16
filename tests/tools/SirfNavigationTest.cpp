// The virtual receiver's fixes in SiRF binary mode: message 2 carries the
// group's position as earth-centred coordinates, its speed and course as a
// velocity, GPS week and time of week (UTC plus the leap seconds), HDOP
// and the satellites used; groups without a dated position send nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "gps/Nmea.h"
#include "gps/Sirf.h"
#include "tools/gpssim/SirfNavigation.h"

namespace qf {
namespace {

std::string Sentence(const std::string& body) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", NmeaChecksum(body));
  return "$" + body + tail;
}

std::int64_t Be(const std::vector<std::uint8_t>& f, std::size_t at, int bytes, bool sign) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | f[at + static_cast<std::size_t>(i)];
  if (sign && (v >> (8 * bytes - 1)) != 0) return static_cast<std::int64_t>(v) - (std::int64_t{1} << (8 * bytes));
  return static_cast<std::int64_t>(v);
}

// Earth-centred coordinates back to latitude and longitude (degrees) and
// the height above the ellipsoid, by the usual fixed-point iteration.
void ToGeodetic(double x, double y, double z, double* lat, double* lon, double* h) {
  constexpr double a = 6378137.0, f = 1 / 298.257223563, pi = 3.14159265358979323846;
  const double e2 = f * (2 - f), p = std::hypot(x, y);
  double phi = std::atan2(z, p * (1 - e2));
  for (int i = 0; i < 10; ++i) {
    const double n = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    *h = p / std::cos(phi) - n;
    phi = std::atan2(z, p * (1 - e2 * n / (n + *h)));
  }
  *lat = phi * 180 / pi;
  *lon = std::atan2(y, x) * 180 / pi;
}

TEST(SirfNavigation, MessageTwoCarriesTheGroupsFix) {
  const std::vector<std::string> group = {
      Sentence("GPGGA,193659.500,4807.0431,N,01131.0068,E,1,08,0.9,545.4,M,47.0,M,,"),
      Sentence("GPGSA,A,3,02,05,07,09,12,15,18,21,,,,,1.8,0.9,1.5"),
      Sentence("GPRMC,193659.500,A,4807.0431,N,01131.0068,E,2.70,90.0,040127,,,A"),
  };
  const auto frame = SirfNavigationFrame(group);
  ASSERT_TRUE(frame);
  const SirfScan scan = ScanSirfFrame(*frame);
  ASSERT_EQ(scan.status, SirfScan::Frame);
  ASSERT_EQ(scan.payloadLength, 41u);
  const std::vector<std::uint8_t>& f = *frame;
  const std::size_t p = 4;  // the message id
  EXPECT_EQ(f[p], kSirfMeasuredNavigation);
  double lat = 0, lon = 0, h = 0;
  ToGeodetic(static_cast<double>(Be(f, p + 1, 4, true)), static_cast<double>(Be(f, p + 5, 4, true)),
             static_cast<double>(Be(f, p + 9, 4, true)), &lat, &lon, &h);
  EXPECT_NEAR(lat, 48 + 7.0431 / 60, 1e-5);  // a metre is about 1e-5 degrees
  EXPECT_NEAR(lon, 11 + 31.0068 / 60, 2e-5);
  EXPECT_NEAR(h, 545.4 + 47.0, 1.5);
  // 2.7 knots due east: 1.39 m/s, an earth-centred vector of that length.
  const double vx = Be(f, p + 13, 2, true) / 8.0, vy = Be(f, p + 15, 2, true) / 8.0, vz = Be(f, p + 17, 2, true) / 8.0;
  EXPECT_NEAR(std::sqrt(vx * vx + vy * vy + vz * vz), 2.7 * 1852 / 3600, 0.15);
  EXPECT_NEAR(vz, 0, 0.15) << "east has no polar part";
  EXPECT_EQ(f[p + 19], 4) << "3-D fix";
  EXPECT_EQ(f[p + 20], 4 + 1) << "HDOP 0.9 x 5, rounded";
  // 2027-01-04 19:36:59.5 UTC is GPS week 2452, Monday 19:37:17.5.
  EXPECT_EQ(Be(f, p + 22, 2, false), 2452);
  EXPECT_EQ(Be(f, p + 24, 4, false), (86400 + 19 * 3600 + 37 * 60 + 17) * 100 + 50);
  EXPECT_EQ(f[p + 28], 8);
  EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + p + 29, f.begin() + p + 41),
            (std::vector<std::uint8_t>{2, 5, 7, 9, 12, 15, 18, 21, 0, 0, 0, 0}));
}

TEST(SirfNavigation, GroupsWithoutADatedPositionSendNothing) {
  const std::string gga = Sentence("GPGGA,193659.000,4807.0431,N,01131.0068,E,1,08,0.9,545.4,M,47.0,M,,");
  const std::string rmc = Sentence("GPRMC,193659.000,A,4807.0431,N,01131.0068,E,2.70,31.95,040127,,,A");
  const std::vector<std::vector<std::string>> groups = {
      {rmc},
      {gga},
      {Sentence("GPGGA,193659.000,,,,,0,00,,,M,,M,,"), rmc},
      {gga, Sentence("GPRMC,193659.000,V,,,,,,,,,,N")},
      {},
  };
  for (std::size_t i = 0; i < groups.size(); ++i) EXPECT_FALSE(SirfNavigationFrame(groups[i])) << i;
  EXPECT_TRUE(SirfNavigationFrame({gga, rmc}));
}

// Message 4: one channel per GSV satellite, azimuth in 1.5 degrees and
// elevation in half degrees; the GSA's satellites tracked and used with
// their signal, the others in view without one; the time as in message 2.
TEST(SirfNavigation, MessageFourCarriesTheSatellitesInView) {
  const std::vector<std::string> group = {
      Sentence("GPGGA,193659.500,4807.0431,N,01131.0068,E,1,02,0.9,545.4,M,47.0,M,,"),
      Sentence("GPGSA,A,3,02,07,,,,,,,,,,,1.8,0.9,1.5"),
      Sentence("GPGSV,2,1,05,02,67,044,44,05,52,121,,07,38,268,41,09,00,359,"),
      Sentence("GPGSV,2,2,05,12,90,000,"),
      Sentence("GPRMC,193659.500,A,4807.0431,N,01131.0068,E,2.70,90.0,040127,,,A"),
  };
  const auto frame = SirfTrackerFrame(group);
  ASSERT_TRUE(frame);
  const SirfScan scan = ScanSirfFrame(*frame);
  ASSERT_EQ(scan.status, SirfScan::Frame);
  ASSERT_EQ(scan.payloadLength, 188u) << "the length gpsd takes";
  const std::vector<std::uint8_t>& f = *frame;
  const std::size_t p = 4;
  EXPECT_EQ(f[p], kSirfMeasuredTracker);
  EXPECT_EQ(Be(f, p + 1, 2, true), 2452);
  EXPECT_EQ(Be(f, p + 3, 4, false), (86400 + 19 * 3600 + 37 * 60 + 17) * 100 + 50);
  EXPECT_EQ(f[p + 7], 12);
  struct Channel {
    int prn, azimuth, elevation, state, cn0;
  } expected[] = {
      {2, 29, 134, 0xBF, 44},  // 44 degrees / 1.5 = 29.3
      {5, 81, 104, 0, 0},      // in view, not used, no signal
      {7, 179, 76, 0xBF, 41},
      {9, 239, 0, 0, 0},  // 359 degrees, on the horizon
      {12, 0, 180, 0, 0},
      {0, 0, 0, 0, 0},  // the channels without a satellite
  };
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const Channel& e = expected[std::min<std::size_t>(i, 5)];
    const std::size_t c = p + 8 + 15 * i;
    EXPECT_EQ(f[c], e.prn);
    EXPECT_EQ(f[c + 1], e.azimuth);
    EXPECT_EQ(f[c + 2], e.elevation);
    EXPECT_EQ(Be(f, c + 3, 2, false), e.state);
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(f[c + 5 + k], e.cn0) << k;
  }
  // Without satellites in view or without a date nothing is sent.
  EXPECT_FALSE(SirfTrackerFrame({group[0], group[1], group[4]}));
  EXPECT_FALSE(SirfTrackerFrame({group[0], group[2], group[3]}));
}

}  // namespace
}  // namespace qf
