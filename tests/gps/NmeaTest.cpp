// The four sentence handlers: checksums, field rules, posted messages and
// robustness against damaged sentences.

#include <string>

#include "gps/Nmea.h"
#include "gps/NmeaTestSupport.h"

namespace qf::testing {
namespace {

constexpr const char* kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
constexpr const char* kRmcBody = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230309,003.1,W";

TEST(NmeaChecksumTest, XorBetweenDollarAndStarOrCr) {
  struct Case {
    const char* text;
    std::uint8_t sum;
  } cases[] = {
      {kGga, 0x47},
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\r\n", 0x47},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", 0x6A},
      {"", 0},
      {"$", 0},
      {"$A", 'A'},
      {"$AB*CD", 'A' ^ 'B'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NmeaChecksum(c.text), c.sum) << c.text;
    const std::string narrow = c.text;
    const std::u16string wide(narrow.begin(), narrow.end());
    EXPECT_EQ(NmeaChecksumWide(wide), c.sum) << c.text;
  }
  // Only the low 8 bits of a wide character count.
  EXPECT_EQ(NmeaChecksumWide(u"$\u0141"), 0x41);
}

class NmeaTest : public NmeaFixture {};

TEST_F(NmeaTest, GgaDecodesPositionAltitudeAndSatellitesAndPostsFix) {
  fix().position.fixMode = 3;
  EXPECT_EQ(FeedRaw(kGga).outcome, NmeaOutcome::Accepted);
  EXPECT_EQ(pos().latitude, 83980531);
  EXPECT_EQ(pos().longitude, 20100374);
  EXPECT_EQ(pos().satsUsed, 8);
  EXPECT_EQ(pos().altitude, 54540);
  EXPECT_EQ(pos().fixMode, 3);
  EXPECT_TRUE(state().hasData);
  EXPECT_EQ(Posted(WM_GPS_FIX), 1);
  EXPECT_EQ(platform.poster.posted().size(), 1u);
}

TEST_F(NmeaTest, SouthAndWestNegate) {
  Feed("$GPGGA,000000,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,");
  EXPECT_EQ(pos().latitude, -83980531);
  EXPECT_EQ(pos().longitude, -20100374);
}

TEST_F(NmeaTest, RejectedSentencesChangeNothingAndPostNothing) {
  const std::string bad = std::string(kGga).substr(0, std::string(kGga).size() - 2);
  struct Case {
    std::string sentence;
    NmeaType type;
    NmeaOutcome outcome;
  } cases[] = {
      {bad + "48", NmeaType::Gga, NmeaOutcome::BadChecksum},
      {bad + "147", NmeaType::Gga, NmeaOutcome::BadChecksum},  // read as 0x147
      {bad.substr(0, bad.size() - 1), NmeaType::Gga, NmeaOutcome::BadChecksum},  // no '*': checksum 0
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6B", NmeaType::Rmc,
       NmeaOutcome::BadChecksum},
      {WithChecksum("$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), NmeaType::Other,
       NmeaOutcome::Ignored},
      {WithChecksum("$gpgga,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), NmeaType::Other,
       NmeaOutcome::Ignored},
      {WithChecksum("$GPGLL,4916.45,N,12311.12,W,225444,A"), NmeaType::Other, NmeaOutcome::Ignored},
      {"", NmeaType::Other, NmeaOutcome::Ignored},
  };
  for (const Case& c : cases) {
    const NmeaParseResult result = FeedRaw(c.sentence);
    EXPECT_EQ(result.type, c.type) << c.sentence;
    EXPECT_EQ(result.outcome, c.outcome) << c.sentence;
    EXPECT_EQ(fix(), GpsFix{}) << c.sentence;
    EXPECT_FALSE(state().hasData) << c.sentence;
  }
  EXPECT_TRUE(platform.poster.posted().empty());
}

TEST_F(NmeaTest, ChecksumTextIsReadAsHexAfterBlanks) {
  const std::string body = std::string(kGga).substr(0, std::string(kGga).size() - 3);
  for (const char* tail : {"*47", "* 47", "*47xyz", "*047"}) {
    EXPECT_EQ(FeedRaw(body + tail).outcome, NmeaOutcome::Accepted) << tail;
  }
  // Without '*' the checksum reads as 0: accepted when the XOR is 0.
  EXPECT_EQ(FeedRaw("$GPGGA,,,,,,,,,,,,,,V").outcome, NmeaOutcome::Accepted);
}

TEST_F(NmeaTest, EmptyGgaMarksNoQualityKeepsPositionAndStillPosts) {
  FeedRaw(kGga);
  const GpsPosition before = pos();
  EXPECT_EQ(Feed("$GPGGA,,,,,,,,,,,,,,").outcome, NmeaOutcome::Accepted);
  EXPECT_EQ(pos().fixMode, kFixModeGgaNoQuality);
  EXPECT_EQ(pos().satsUsed, 0);
  EXPECT_EQ(pos().latitude, before.latitude);
  EXPECT_EQ(pos().longitude, before.longitude);
  EXPECT_EQ(pos().altitude, before.altitude);
  EXPECT_EQ(Posted(WM_GPS_FIX), 2);
}

TEST_F(NmeaTest, RmcDecodesSpeedCourseTimeAndDatePostingNothing) {
  EXPECT_EQ(Feed(kRmcBody).outcome, NmeaOutcome::Accepted);
  EXPECT_EQ(pos().speed, 1120u);
  EXPECT_EQ(pos().course, 1473);
  EXPECT_EQ(pos().hour, 12);
  EXPECT_EQ(pos().minute, 35);
  EXPECT_EQ(pos().second, 19);
  EXPECT_EQ(pos().day, 23);
  EXPECT_EQ(pos().month, 3);
  EXPECT_EQ(pos().year, 2009);
  EXPECT_EQ(pos().latitude, 0);  // position only from GGA
  EXPECT_TRUE(platform.poster.posted().empty());

  Feed("$GPRMC,123519.75,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
  EXPECT_EQ(pos().year, 2094);
  EXPECT_EQ(pos().second, 19);

  Feed("$GPRMC,,V,,,,,,,,,");
  EXPECT_EQ(pos().speed, 0u);
  EXPECT_EQ(pos().course, 0);
  EXPECT_EQ(pos().hour + pos().minute + pos().second, 0);
  EXPECT_EQ(pos().day + pos().month + pos().year, 0);
}

TEST_F(NmeaTest, RmcTimeIsTrustedFromTheEleventhConsecutiveValidSentence) {
  const Seconds1980 expected = ToSeconds1980(2009, 3, 23, 12, 35, 19);
  const std::string valid = WithChecksum(kRmcBody);
  const std::string invalid = WithChecksum("$GPRMC,123519,V,,,,,022.4,084.4,230309,003.1,W");
  const std::string noStatus = WithChecksum("$GPRMC,123519,,,,,,022.4,084.4,230309,003.1,W");

  for (int i = 0; i < 10; ++i) {
    FeedRaw(valid);
    EXPECT_EQ(state().gpsTime, 0u) << i;
  }
  FeedRaw(valid);
  EXPECT_EQ(state().gpsTime, expected);
  // An empty status is not trusted but keeps the count.
  FeedRaw(noStatus);
  EXPECT_EQ(state().gpsTime, 0u);
  FeedRaw(valid);
  EXPECT_EQ(state().gpsTime, expected);
  // 'V' starts the count again.
  FeedRaw(invalid);
  EXPECT_EQ(state().gpsTime, 0u);
  for (int i = 0; i < 10; ++i) {
    FeedRaw(valid);
    EXPECT_EQ(state().gpsTime, 0u) << i;
  }
  FeedRaw(valid);
  EXPECT_EQ(state().gpsTime, expected);
}

TEST_F(NmeaTest, GsaFillsModeSlotsAndDilutions) {
  fix().usage.slots[2].prn = 77;
  EXPECT_EQ(Feed("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1").outcome, NmeaOutcome::Accepted);
  EXPECT_TRUE(state().gsaSeen);
  EXPECT_EQ(pos().fixMode, 3);
  const GpsSatSlot expected[12] = {{5, 4}, {5, 5}, {0, 77}, {5, 9}, {5, 12}, {0, 0}, {0, 0}, {5, 24}};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(fix().usage.slots[i], expected[i]) << i;
  EXPECT_TRUE(fix().usage.IsUsed(24));
  EXPECT_FALSE(fix().usage.IsUsed(77));
  EXPECT_EQ(fix().satellites.pdop, 25);
  EXPECT_EQ(fix().satellites.hdop, 13);
  EXPECT_EQ(fix().satellites.vdop, 21);

  Feed("$GPGSA,A,,,,,,,,,,,,,,3.9,1.7,");
  EXPECT_EQ(pos().fixMode, 0);
  EXPECT_EQ(fix().usage.slots[0].status, 0);
  EXPECT_EQ(fix().usage.slots[0].prn, 4);
  EXPECT_EQ(fix().satellites.pdop, 39);
  EXPECT_EQ(fix().satellites.vdop, 0);
  EXPECT_TRUE(platform.poster.posted().empty());
}

// Three sentences; satellites 02, 06 and 10 report no SNR.
const char* const kGroup[] = {
    "$GPGSV,3,1,10,01,40,083,46,02,17,308,,03,07,344,39,04,22,270,45",
    "$GPGSV,3,2,10,05,10,045,30,06,05,100,,07,60,200,20,08,33,010,11",
    "$GPGSV,3,3,10,09,90,180,25,10,80,359,",
};

TEST_F(NmeaTest, GsvGroupSetsCountOnItsLastSentenceWithoutSilentSatellites) {
  Feed(kGroup[0]);
  Feed(kGroup[1]);
  EXPECT_EQ(fix().satellites.count, 0);
  EXPECT_TRUE(platform.poster.posted().empty());
  Feed(kGroup[2]);
  ASSERT_EQ(fix().satellites.count, 7);
  const std::uint16_t prns[] = {1, 3, 4, 5, 7, 8, 9};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(fix().satellites.sats[i].prn, prns[i]) << i;
  EXPECT_EQ(fix().satellites.sats[2], (SatInfo{4, -15707, 3839}));  // azimuth 270 stored as -90
  EXPECT_EQ(fix().satellites.sats[6], (SatInfo{9, 31415, 15707}));  // azimuth 180 stays positive
  // A new count and a new picture: posted for each.
  EXPECT_EQ(Posted(WM_GPS_SATS), 2);

  for (const char* s : kGroup) Feed(s);
  EXPECT_EQ(Posted(WM_GPS_SATS), 2) << "an unchanged picture posts nothing";

  Feed(kGroup[0]);
  Feed("$GPGSV,3,2,10,05,10,046,30,06,05,100,,07,60,200,20,08,33,010,11");
  Feed(kGroup[2]);
  EXPECT_EQ(fix().satellites.count, 7);
  EXPECT_EQ(Posted(WM_GPS_SATS), 3) << "one moved satellite posts once";
}

TEST_F(NmeaTest, GsvKeepsTwelveSatellitesAtMostAndEmptyViewClearsCount) {
  for (int m = 1; m <= 5; ++m) {
    std::string body = "$GPGSV,5," + std::to_string(m) + ",20";
    for (int j = 0; j < 4; ++j) body += "," + std::to_string((m - 1) * 4 + j + 1) + ",10,100,30";
    Feed(body);
  }
  ASSERT_EQ(fix().satellites.count, kMaxSatellites);
  for (int i = 0; i < kMaxSatellites; ++i) EXPECT_EQ(fix().satellites.sats[i].prn, i + 1);
  EXPECT_EQ(NmeaGlobals().previousCount, kMaxSatellites);

  Feed("$GPGSV,1,1,,");
  EXPECT_EQ(fix().satellites.count, 0);
}

// Damaged sentences: every value stays inside its field and its width.
TEST_F(NmeaTest, DamagedFieldsSaturateAndStayInside) {
  FeedRaw(kGga);
  const std::string longField(3000, '7');
  struct Case {
    std::string body;
    std::int64_t (*get)(const GpsFix&);
    std::int64_t expected;
  } cases[] = {
      {"$GPGGA,,,,,,1,08,,1e400,M", [](const GpsFix& f) -> std::int64_t { return f.position.altitude; },
       2147483647},
      {"$GPGGA,,,,,,1,08,,-" + longField, [](const GpsFix& f) -> std::int64_t { return f.position.altitude; },
       -2147483647 - 1},
      {"$GPGGA,,,,,,1,08,,12.5e-400", [](const GpsFix& f) -> std::int64_t { return f.position.altitude; }, 0},
      {"$GPGGA,,,,,,1,08,,inf", [](const GpsFix& f) -> std::int64_t { return f.position.altitude; }, 0},
      {"$GPGGA,,,,,,1,0x10,,1,", [](const GpsFix& f) -> std::int64_t { return f.position.satsUsed; }, 0},
      {"$GPGGA,,,,,,1," + longField, [](const GpsFix& f) -> std::int64_t { return f.position.satsUsed; }, 65535},
      {"$GPGGA,,99" + longField + ",N", [](const GpsFix& f) -> std::int64_t { return f.position.latitude; },
       2147483647},
      {"$GPGGA,,9959.9,S,,", [](const GpsFix& f) -> std::int64_t { return f.position.latitude; }, -174530015},
      // An empty latitude keeps the old value; the hemisphere does not flip it.
      {"$GPGGA,,,S,,W,1,08", [](const GpsFix& f) -> std::int64_t { return f.position.latitude; }, -174530015},
      {"$GPGGA,,4", [](const GpsFix& f) -> std::int64_t { return f.position.latitude; }, 6981317},
      {"$GPRMC,1,A,,,,,-3.0,720.0,3", [](const GpsFix& f) -> std::int64_t { return f.position.speed; }, 0},
      {"$GPRMC,1,A,,,,,-3.0,720.0,3", [](const GpsFix& f) -> std::int64_t { return f.position.course; }, 12566},
      {"$GPRMC,1,A,,,,,-3.0,720.0,3", [](const GpsFix& f) -> std::int64_t { return f.position.hour; }, 1},
      {"$GPRMC,1,A,,,,,-3.0,720.0,3", [](const GpsFix& f) -> std::int64_t { return f.position.minute; }, 0},
      {"$GPRMC,1,A,,,,,-3.0,720.0,3", [](const GpsFix& f) -> std::int64_t { return f.position.day; }, 3},
      {"$GPRMC,1,A,,,,,-3.0,720.0,3", [](const GpsFix& f) -> std::int64_t { return f.position.year; }, 2000},
      {"$GPRMC,,A,,,,,1e9,1e9,", [](const GpsFix& f) -> std::int64_t { return f.position.speed; }, 2147483647},
      {"$GPRMC,,A,,,,,1e9,1e9,", [](const GpsFix& f) -> std::int64_t { return f.position.course; }, 65535},
      {"$GPGSA,A,99999,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19",
       [](const GpsFix& f) -> std::int64_t { return f.position.fixMode; }, 65535},
      {"$GPGSA,A,99999,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19",
       [](const GpsFix& f) -> std::int64_t { return f.satellites.vdop; }, 150},
      {"$GPGSA,A,3,,,,,,,,,,,,,1e9,,", [](const GpsFix& f) -> std::int64_t { return f.satellites.pdop; }, 32767},
      {"$GPGSV,1,1,1,123456,-5000,5000,1", [](const GpsFix& f) -> std::int64_t { return f.satellites.sats[0].prn; },
       65535},
      {"$GPGSV,1,1,1,123456,-5000,5000,1",
       [](const GpsFix& f) -> std::int64_t { return f.satellites.sats[0].elevation; }, -32768},
      {"$GPGSV,1,1,1,123456,-5000,5000,1",
       [](const GpsFix& f) -> std::int64_t { return f.satellites.sats[0].azimuth; }, 32767},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Feed(c.body).outcome, NmeaOutcome::Accepted) << c.body.substr(0, 60);
    EXPECT_EQ(c.get(fix()), c.expected) << c.body.substr(0, 60);
  }
}

TEST_F(NmeaTest, TruncatedSentencesReadMissingFieldsAsEmpty) {
  FeedRaw(kGga);
  const GpsPosition before = pos();
  for (const char* s : {"$GPGGA", "$GPGGA,", "$GPGGA,123519"}) {
    EXPECT_EQ(Feed(s).outcome, NmeaOutcome::Accepted) << s;
    EXPECT_EQ(pos().latitude, before.latitude) << s;
    EXPECT_EQ(pos().altitude, before.altitude) << s;
    EXPECT_EQ(pos().fixMode, kFixModeGgaNoQuality) << s;
  }
  // The checksum never reads as a field.
  EXPECT_EQ(Feed("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9").outcome, NmeaOutcome::Accepted);
  EXPECT_EQ(pos().altitude, before.altitude);
}

TEST_F(NmeaTest, AcceptedSentenceRearmsTheWatchdog) {
  ReceptionWatchdog().count = 17;
  ReceptionWatchdog().armed = false;
  FeedRaw(std::string(kGga).substr(0, 10));
  EXPECT_EQ(ReceptionWatchdog().count, 17u);
  Feed("$GPGSA,A,3");
  EXPECT_EQ(ReceptionWatchdog().count, 0u);
  EXPECT_TRUE(ReceptionWatchdog().armed);
}

TEST_F(NmeaTest, CopyFixAndClearFix) {
  FeedRaw(kGga);
  Feed(kRmcBody);
  Feed("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
  GpsFix copy;
  CopyFix(state(), copy);
  EXPECT_EQ(copy, fix());
  EXPECT_NE(copy, GpsFix{});
  ClearFix(state());
  EXPECT_EQ(fix(), GpsFix{});
}

}  // namespace
}  // namespace qf::testing
