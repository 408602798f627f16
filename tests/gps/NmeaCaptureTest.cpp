// Real receiver captures decode without trouble and give plausible fixes.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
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

  // Cuts at LF and hands each line from its '$' on, without the CR, to
  // the parser, checking the fix after every accepted sentence.
  Tally Decode(const std::string& bytes) {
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
    }
    tally.fixes = Posted(WM_GPS_FIX);
    return tally;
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

TEST_F(NmeaCaptureTest, EveryCaptureDecodes) {
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(NmeaFolder())) {
    const std::filesystem::path& path = entry.path();
    const std::string ext = path.extension().string();
    if (!entry.is_regular_file() || (ext != ".log" && ext != ".nmea" && path.filename() != "nmea")) continue;
    SCOPED_TRACE(path.filename().string());
    ResetNmeaGlobals();
    state().Restart();
    platform.poster.Clear();
    const std::string bytes = ReadAll(path);
    const Tally tally = Decode(bytes);
    ++files;
    // Files that carry GPS-talker fixes yield accepted ones, one posted
    // fix message per accepted GGA.
    if (bytes.find("$GPGGA,") != std::string::npos) {
      EXPECT_GT(tally.accepted[int(NmeaType::Gga)], 0);
    }
    EXPECT_EQ(tally.fixes, tally.accepted[int(NmeaType::Gga)]);
  }
  EXPECT_GT(files, 10);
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
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8));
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
