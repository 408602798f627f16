// Real receiver captures give the fixes recorded beside this test, and a
// few known values.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "geo/Geo.h"
#include "gps/Nmea.h"
#include "gps/NmeaTestSupport.h"
#include "support/TempDir.h"

namespace qf::testing {
namespace {

std::filesystem::path NmeaFolder() {
  const std::filesystem::path shared = SharedTestData();
  return shared.empty() ? shared : shared / "real" / "nmea";
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Tally {
  int accepted[5] = {};
  int rejected = 0;
  int fixes = 0;
};

class NmeaCaptureTest : public NmeaFixture {
 protected:
  void SetUp() override {
    if (NmeaFolder().empty()) GTEST_SKIP() << "shared test data not present";
  }

  static bool IsCapture(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".log" || ext == ".nmea" || ext == ".txt" || path.filename() == "nmea";
  }

  // Cuts at LF and hands each line from its '$' on, without the CR, to
  // the parser, checking the fix after every accepted sentence; with dump,
  // one line per accepted GGA and a last one with the satellites in view.
  Tally Decode(const std::string& bytes, std::string* dump = nullptr) {
    Tally tally;
    std::size_t start = 0;
    while (start < bytes.size()) {
      std::size_t end = bytes.find('\n', start);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t dollar = line.find('$');
      if (dollar == std::string::npos) continue;
      const NmeaParseResult result = FeedRaw(line.substr(dollar));
      if (result.outcome == NmeaOutcome::BadChecksum) ++tally.rejected;
      if (result.outcome != NmeaOutcome::Accepted) continue;
      ++tally.accepted[static_cast<int>(result.type)];
      ExpectPlausible(line);
      if (dump && result.type == NmeaType::Gga) *dump += FixLine();
    }
    tally.fixes = Posted(WM_GPS_FIX);
    if (dump) {
      char counts[128];
      std::snprintf(counts, sizeof counts, "# GGA=%d RMC=%d GSA=%d GSV=%d rejected=%d\n",
                    tally.accepted[int(NmeaType::Gga)], tally.accepted[int(NmeaType::Rmc)],
                    tally.accepted[int(NmeaType::Gsa)], tally.accepted[int(NmeaType::Gsv)], tally.rejected);
      *dump += counts;
      *dump += SatelliteLine();
    }
    return tally;
  }

  // Date and time, latitude and longitude (1e-8 rad), altitude (cm), used
  // (GGA), in view, used among those in view (GSA), speed (knots x 50),
  // course (mrad), fix mode, HDOP x 10, smoothed latitude, longitude and speed.
  std::string FixLine() {
    const GpsFix& f = fix();
    const GpsPosition& p = f.position;
    int usedInView = 0;
    for (int i = 0; i < f.satellites.count; ++i) usedInView += f.usage.IsUsed(f.satellites.sats[i]);
    char text[256];
    std::snprintf(text, sizeof text,
                  "%04u-%02u-%02uT%02u:%02u:%02u\t%d\t%d\t%d\t%u\t%u\t%d\t%u\t%u\t%u\t%d\t%d\t%d\t%d\n", p.year,
                  p.month, p.day, p.hour, p.minute, p.second, p.latitude, p.longitude, p.altitude, p.satsUsed,
                  f.satellites.count, usedInView, p.speed, p.course, p.fixMode, f.satellites.hdop, f.smoothed.lat,
                  f.smoothed.lon, f.smoothedSpeed);
    return text;
  }

  // "# sats GP01 GP03* GL65 ..." with '*' for a used satellite.
  std::string SatelliteLine() {
    const GpsFix& f = fix();
    std::string line = "# sats";
    for (int i = 0; i < f.satellites.count; ++i) {
      const SatInfo& sat = f.satellites.sats[i];
      char text[16];
      std::snprintf(text, sizeof text, " %c%c%02u%s", static_cast<char>(sat.system >> 8),
                    static_cast<char>(sat.system & 0xFF), sat.prn, f.usage.IsUsed(sat) ? "*" : "");
      line += text;
    }
    return line + "\n";
  }

  void ExpectPlausible(const std::string& line) {
    const GpsPosition& p = pos();
    EXPECT_LE(std::abs(p.latitude), kGeoHalfPi) << line;
    EXPECT_LE(std::abs(p.longitude), kGeoPi) << line;
    EXPECT_LE(fix().satellites.count, kMaxSatellites) << line;
    EXPECT_LE(p.month, 12) << line;
    EXPECT_LE(p.hour, 23) << line;
    EXPECT_LE(p.course, 6283) << line;
    EXPECT_TRUE(p.year == 0 || (p.year >= 2000 && p.year <= 2099)) << line;
  }
};

// Every capture against the fix dump kept beside this test (captures/,
// one file per capture). QUILLFER_UPDATE_CAPTURES=1 writes the dumps anew
// instead of comparing; review the difference before committing it.
TEST_F(NmeaCaptureTest, EveryCaptureGivesItsExpectedFixes) {
  const bool update = std::getenv("QUILLFER_UPDATE_CAPTURES") != nullptr;
  const std::filesystem::path expectedFolder = std::filesystem::path(QUILLFER_TEST_SOURCE_DIR) / "gps" / "captures";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(NmeaFolder())) {
    const std::filesystem::path& path = entry.path();
    if (!entry.is_regular_file() || !IsCapture(path)) continue;
    const std::filesystem::path relative = std::filesystem::relative(path, NmeaFolder());
    SCOPED_TRACE(relative.string());
    ResetNmeaGlobals();
    state().Restart();
    platform.poster.Clear();
    const std::string bytes = ReadAll(path);
    std::string dump;
    const Tally tally = Decode(bytes, &dump);
    ++files;
    EXPECT_EQ(tally.fixes, tally.accepted[int(NmeaType::Gga)]);

    const std::filesystem::path expectedPath = expectedFolder / (relative.string() + ".fixes");
    if (update) {
      std::filesystem::create_directories(expectedPath.parent_path());
      std::ofstream(expectedPath, std::ios::binary) << dump;
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(expectedPath))
        << "no expected dump " << expectedPath << "; write it with QUILLFER_UPDATE_CAPTURES=1 and review it";
    const std::string expected = ReadAll(expectedPath);
    if (expected == dump) continue;
    // Name the first line that differs rather than printing whole files.
    std::istringstream a(expected), b(dump);
    std::string la, lb;
    int line = 1;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++line;
    ADD_FAILURE() << "line " << line << "\n  expected: " << la << "\n  got:      " << lb;
  }
  EXPECT_GT(files, 20);
}

// The multi-system capture gives what the views need: date and time from
// GNRMC, position from GPGGA, the fix mode from GNGSA, and the satellites
// of both systems with those used marked. Its first 42 lines end with a
// fix; later the receiver loses it.
TEST_F(NmeaCaptureTest, GlonassReceiverGivesTimeSpeedModeAndBothSystems) {
  const std::string bytes = ReadAll(NmeaFolder() / "gpsd" / "bu353-glonass.log");
  std::size_t end = 0;
  for (int line = 0; line < 42 && end != std::string::npos; ++line) end = bytes.find('\n', end + 1);
  ASSERT_NE(end, std::string::npos);
  const Tally tally = Decode(bytes.substr(0, end + 1));
  EXPECT_EQ(tally.accepted[int(NmeaType::Rmc)], 5);
  EXPECT_EQ(tally.accepted[int(NmeaType::Gsa)], 12);
  EXPECT_EQ(pos().fixMode, 3);
  EXPECT_EQ(pos().year, 2014);
  EXPECT_EQ(pos().month, 5);
  EXPECT_EQ(pos().day, 26);
  EXPECT_EQ(pos().hour, 8);
  EXPECT_EQ(pos().minute, 14);
  EXPECT_EQ(pos().second, 15);
  EXPECT_EQ(pos().speed, 19u);  // 0.39 knots
  EXPECT_NEAR(GeoToDegrees(pos().latitude), 55 + 41.1967 / 60, 1e-6);
  ASSERT_EQ(fix().satellites.count, 8);  // 5 GPS and 3 GLONASS satellites with a signal
  int glonass = 0, usedGlonass = 0, used = 0;
  for (int i = 0; i < fix().satellites.count; ++i) {
    const SatInfo& sat = fix().satellites.sats[i];
    glonass += sat.system == kSatGlonass;
    usedGlonass += sat.system == kSatGlonass && fix().usage.IsUsed(sat);
    used += fix().usage.IsUsed(sat);
  }
  EXPECT_EQ(glonass, 3);
  EXPECT_EQ(usedGlonass, 2);
  EXPECT_EQ(used, pos().satsUsed);
}

TEST_F(NmeaCaptureTest, GpsbabelLogEndsInIllinoisOnTheSeventhOfAugust2004) {
  const Tally tally = Decode(ReadAll(NmeaFolder() / "gpsbabel" / "nmea"));
  EXPECT_EQ(tally.rejected, 0);
  EXPECT_GT(tally.accepted[int(NmeaType::Gsv)], 0);
  EXPECT_GT(tally.accepted[int(NmeaType::Gsa)], 0);
  // Last GGA: 4231.8310 N, 08807.3055 W, 6 satellites, 221.4 m.
  EXPECT_NEAR(GeoToDegrees(pos().latitude), 42 + 31.8310 / 60, 1e-6);
  EXPECT_NEAR(GeoToDegrees(pos().longitude), -(88 + 7.3055 / 60), 1e-6);
  EXPECT_EQ(pos().satsUsed, 6);
  EXPECT_EQ(pos().altitude, 22140);
  EXPECT_EQ(pos().fixMode, 3);
  EXPECT_EQ(fix().satellites.hdop, 16);
  EXPECT_EQ(pos().year, 2004);
  EXPECT_EQ(pos().month, 8);
  EXPECT_EQ(pos().day, 7);
  EXPECT_EQ(pos().hour, 3);
  EXPECT_EQ(pos().minute, 31);
  EXPECT_EQ(pos().second, 41);
  EXPECT_EQ(state().gpsTime, ToSeconds1980(2004, 8, 7, 3, 31, 41));
}

// The same log stored as UTF-16: the wide checksum agrees with every
// sentence's own, and the narrowed text decodes to the same fix.
TEST_F(NmeaCaptureTest, Utf16CopyHasMatchingWideChecksumsAndTheSameFix) {
  const std::string raw = ReadAll(NmeaFolder() / "gpsbabel" / "nmea_utf16");
  ASSERT_GE(raw.size(), 2u);
  std::u16string wide;
  for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
    wide.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8));
  int checked = 0;
  std::string narrow;
  for (std::size_t start = 0; start < wide.size();) {
    std::size_t end = wide.find(u'\n', start);
    if (end == std::u16string::npos) end = wide.size();
    const std::u16string line = wide.substr(start, end - start);
    start = end + 1;
    const std::size_t star = line.find(u'*');
    if (line.empty() || line[0] != u'$' || star == std::u16string::npos) continue;
    const std::string given(line.begin() + star + 1, line.begin() + star + 3);
    EXPECT_EQ(NmeaChecksumWide(line), std::stoi(given, nullptr, 16)) << std::string(line.begin(), line.end());
    ++checked;
    for (char16_t c : line) narrow.push_back(static_cast<char>(c));
    narrow.push_back('\n');
  }
  EXPECT_GT(checked, 100);
  Decode(narrow);
  const GpsFix fromWide = fix();

  ResetNmeaGlobals();
  state().Restart();
  Decode(ReadAll(NmeaFolder() / "gpsbabel" / "nmea"));
  EXPECT_EQ(fromWide, fix());
}

TEST_F(NmeaCaptureTest, SouthernHemisphereLogWithOddTimeFields) {
  const Tally tally = Decode(ReadAll(NmeaFolder() / "gpsbabel" / "nmeadatetime.nmea"));
  EXPECT_GT(tally.fixes, 10);
  EXPECT_NEAR(GeoToDegrees(pos().latitude), -(42 + 49.96551 / 60), 1e-6);
  EXPECT_NEAR(GeoToDegrees(pos().longitude), 147 + 26.73171 / 60, 1e-6);
  EXPECT_EQ(pos().year, 2019);
  // The last RMC's time field ".1" has no digit pairs.
  EXPECT_EQ(pos().hour, 0);
}

}  // namespace
}  // namespace qf::testing
