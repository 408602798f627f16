// The four sentence handlers: checksums, field rules, posted messages and
// robustness against damaged sentences.

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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
  state().gsaSeen = true;
  fix().position.fixMode = 2;
  EXPECT_EQ(FeedRaw(kGga).outcome, NmeaOutcome::Accepted);
  EXPECT_EQ(pos().latitude, 83980531);
  EXPECT_EQ(pos().longitude, 20100374);
  EXPECT_EQ(pos().satsUsed, 8);
  EXPECT_EQ(pos().altitude, 54540);
  EXPECT_EQ(pos().fixMode, 2) << "the fix mode of a receiver that sends GSA comes from GSA";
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
      {bad + "147", NmeaType::Gga, NmeaOutcome::BadChecksum},                    // read as 0x147
      {bad.substr(0, bad.size() - 1), NmeaType::Gga, NmeaOutcome::BadChecksum},  // no '*': checksum 0
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6B", NmeaType::Rmc, NmeaOutcome::BadChecksum},
      {WithChecksum("$PGGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), NmeaType::Other,
       NmeaOutcome::Ignored},  // proprietary
      {WithChecksum("$G1GGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), NmeaType::Other,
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
  EXPECT_EQ(Feed("$GPGSA,A,3,04,05,,09,12,,,77,,,,,2.5,1.3,2.1").outcome, NmeaOutcome::Accepted);
  EXPECT_EQ(Feed("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1").outcome, NmeaOutcome::Accepted);
  EXPECT_TRUE(state().gsaSeen);
  EXPECT_EQ(pos().fixMode, 3);
  const GpsSystemUsage* gps = fix().usage.Find(kSatGps);
  ASSERT_NE(gps, nullptr);
  const GpsSatSlot expected[12] = {{5, 4}, {5, 5}, {0, 0}, {5, 9}, {5, 12}, {0, 0}, {0, 0}, {5, 24}};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(gps->slots[i], expected[i]) << i;
  EXPECT_TRUE(fix().usage.IsUsed(kSatGps, 24));
  EXPECT_FALSE(fix().usage.IsUsed(kSatGps, 77));
  EXPECT_FALSE(fix().usage.IsUsed(kSatGlonass, 24));
  EXPECT_EQ(fix().usage.UsedCount(), 5);
  EXPECT_EQ(fix().satellites.pdop, 25);
  EXPECT_EQ(fix().satellites.hdop, 13);
  EXPECT_EQ(fix().satellites.vdop, 21);

  Feed("$GPGSA,A,,,,,,,,,,,,,,3.9,1.7,");
  EXPECT_EQ(pos().fixMode, 0);
  EXPECT_EQ(gps->slots[0].status, 0);
  EXPECT_EQ(gps->slots[0].prn, 4);  // an empty slot keeps its number
  EXPECT_EQ(fix().usage.UsedCount(), 0);
  EXPECT_EQ(fix().satellites.pdop, 39);
  EXPECT_EQ(fix().satellites.vdop, 0);
  EXPECT_TRUE(platform.poster.posted().empty());
}

// Receivers that send one GSA per system: each sentence replaces only its
// own system's satellites, whether the system comes from the talker, from
// the NMEA 4.11 system id or, for "GN" without one, from the numbers.
TEST_F(NmeaTest, UsedSatellitesAreKeptPerSystem) {
  struct Used {
    SatSystem system;
    std::uint16_t prn;
  };
  const struct Case {
    const char* name;
    const char* first;
    const char* second;
    Used used[3];  // the first of the first sentence, then two of the second
  } cases[] = {
      {"GN by numbers",
       "$GNGSA,A,3,03,19,27,13,,,,,,,,,2.75,2.56,1.00",
       "$GNGSA,A,3,88,87,,,,,,,,,,,2.75,2.56,1.00",
       {{kSatGps, 3}, {kSatGlonass, 87}, {kSatGlonass, 88}}},
      {"GN with system ids",
       "$GNGSA,A,3,03,19,27,13,,,,,,,,,2.75,2.56,1.00,1",
       "$GNGSA,A,3,03,05,,,,,,,,,,,2.75,2.56,1.00,3",
       {{kSatGps, 3}, {kSatGalileo, 3}, {kSatGalileo, 5}}},
      {"talkers",
       "$GPGSA,A,3,03,19,27,13,,,,,,,,,2.75,2.56,1.00",
       "$GLGSA,A,3,03,19,,,,,,,,,,,2.75,2.56,1.00",
       {{kSatGps, 27}, {kSatGlonass, 3}, {kSatGlonass, 19}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().Restart();
    for (int round = 0; round < 3; ++round) {
      Feed(c.first);
      EXPECT_TRUE(fix().usage.IsUsed(c.used[0].system, c.used[0].prn)) << round;
      // From the second round on the second sentence's satellites stay
      // while the first is read: the used list does not flicker.
      if (round > 0) {
        EXPECT_TRUE(fix().usage.IsUsed(c.used[1].system, c.used[1].prn)) << round;
      }
      Feed(c.second);
      for (const Used& used : c.used) EXPECT_TRUE(fix().usage.IsUsed(used.system, used.prn)) << used.prn;
    }
  }
  // The first sentence alone must not drop the second's satellites either.
  Feed("$GNGSA,A,3,03,19,27,13,,,,,,,,,2.75,2.56,1.00");
  EXPECT_TRUE(fix().usage.IsUsed(kSatGps, 3));
  Feed("$GNGSA,A,3,88,87,,,,,,,,,,,2.75,2.56,1.00");
  Feed("$GNGSA,A,3,03,19,27,13,,,,,,,,,2.75,2.56,1.00");
  EXPECT_TRUE(fix().usage.IsUsed(kSatGlonass, 87)) << "no flicker between the two sentences";
  EXPECT_EQ(fix().usage.UsedCount(), 6);
  // A combined sentence of the older kind names both systems at once.
  Feed("$GNGSA,A,3,05,70,,,,,,,,,,,2.0,1.0,1.0");
  EXPECT_TRUE(fix().usage.IsUsed(kSatGps, 5));
  EXPECT_TRUE(fix().usage.IsUsed(kSatGlonass, 70));
  EXPECT_FALSE(fix().usage.IsUsed(kSatGlonass, 88));
  EXPECT_EQ(fix().usage.UsedCount(), 2);
  // QZSS satellites, which such receivers list with GPS, count as GPS;
  // BeiDou's numbers from 201 on as BeiDou.
  Feed("$GNGSA,A,3,195,,,,,,,,,,,,2.0,1.0,1.0");
  Feed("$GNGSA,A,3,205,,,,,,,,,,,,2.0,1.0,1.0");
  EXPECT_TRUE(fix().usage.IsUsed(kSatGps, 195));
  EXPECT_TRUE(fix().usage.IsUsed(kSatBeidou, 205));
  // No fix: nothing is used.
  Feed("$GNGSA,A,1,,,,,,,,,,,,,,,");
  EXPECT_EQ(fix().usage.UsedCount(), 0);
  EXPECT_EQ(pos().fixMode, 1);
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
  EXPECT_EQ(fix().satellites.sats[2], (SatInfo{4, -15707, 3839, kSatGps, 45}));  // azimuth 270 stored as -90
  EXPECT_EQ(fix().satellites.sats[6], (SatInfo{9, 31415, 15707, kSatGps, 25}));  // azimuth 180 stays positive
  // A new count and a new picture: posted for each.
  EXPECT_EQ(Posted(WM_GPS_SATS), 2);

  for (const char* s : kGroup) Feed(s);
  EXPECT_EQ(Posted(WM_GPS_SATS), 2) << "an unchanged picture posts nothing";

  Feed(kGroup[0]);
  Feed("$GPGSV,3,2,10,05,10,046,30,06,05,100,,07,60,200,20,08,33,010,11");
  Feed(kGroup[2]);
  EXPECT_EQ(fix().satellites.count, 7);
  EXPECT_EQ(Posted(WM_GPS_SATS), 3) << "one moved satellite posts once";

  // A changed signal is a changed picture too (the sky plot's bars show it).
  Feed("$GPGSV,3,1,10,01,40,083,47,02,17,308,,03,07,344,39,04,22,270,45");
  Feed("$GPGSV,3,2,10,05,10,046,30,06,05,100,,07,60,200,20,08,33,010,11");
  Feed("$GPGSV,3,3,10,09,90,180,25,10,80,359,");
  EXPECT_EQ(fix().satellites.sats[0].snr, 47);
  EXPECT_EQ(Posted(WM_GPS_SATS), 4);
}

// Two systems of nine sentences each (36 satellites each): the list keeps
// as many as it holds.
TEST_F(NmeaTest, GsvKeepsTheListsLimitAtMostAndEmptyViewClearsCount) {
  for (const char* talker : {"GP", "GL"}) {
    for (int m = 1; m <= 9; ++m) {
      std::string body = std::string("$") + talker + "GSV,9," + std::to_string(m) + ",36";
      for (int j = 0; j < 4; ++j) body += "," + std::to_string((m - 1) * 4 + j + 1) + ",10,100,30";
      Feed(body);
    }
  }
  ASSERT_EQ(fix().satellites.count, kMaxSatellites);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(fix().satellites.sats[i].prn, i + 1);
  EXPECT_EQ(fix().satellites.sats[36].system, kSatGlonass);
  EXPECT_EQ(NmeaGlobals().previousCount, kMaxSatellites);

  Feed("$GLGSV,1,1,,");
  EXPECT_EQ(fix().satellites.count, 36);
  Feed("$GPGSV,1,1,,");
  EXPECT_EQ(fix().satellites.count, 0);
}

// A receiver of several systems sends one GSV group per talker; the list
// holds them all, and one talker's group does not restart another's.
TEST_F(NmeaTest, GsvGroupsOfEveryTalkerMakeOneList) {
  const char* const sentences[] = {
      "$GPGSV,2,1,06,01,40,083,46,03,07,344,39,04,22,270,45,05,10,045,30",
      "$GLGSV,1,1,03,65,30,010,40,71,20,100,35,88,50,200,41",  // between GP's sentences
      "$GPGSV,2,2,06,07,60,200,20,08,33,010,11",
      "$GAGSV,1,1,02,03,45,090,38,05,12,300,33",
      "$GBGSV,1,1,01,11,70,150,30",
  };
  for (const char* s : sentences) Feed(s);
  ASSERT_EQ(fix().satellites.count, 6 + 3 + 2 + 1);
  const SatInfo* sats = fix().satellites.sats;
  int gps = 0, glonass = 0, galileo = 0, beidou = 0;
  for (int i = 0; i < fix().satellites.count; ++i) {
    gps += sats[i].system == kSatGps;
    glonass += sats[i].system == kSatGlonass;
    galileo += sats[i].system == kSatGalileo;
    beidou += sats[i].system == kSatBeidou;
  }
  EXPECT_EQ(gps, 6);
  EXPECT_EQ(glonass, 3);
  EXPECT_EQ(galileo, 2);
  EXPECT_EQ(beidou, 1);
  // Galileo 03 and GPS 03 are different satellites, both used.
  Feed("$GNGSA,A,3,03,04,,,,,,,,,,,2.0,1.0,1.0,1");
  Feed("$GNGSA,A,3,03,,,,,,,,,,,,2.0,1.0,1.0,3");
  EXPECT_TRUE(fix().usage.IsUsed(sats[1]));
  EXPECT_EQ(sats[1].prn, 3);
  int used = 0;
  for (int i = 0; i < fix().satellites.count; ++i) used += fix().usage.IsUsed(sats[i]);
  EXPECT_EQ(used, 3);

  // The next round: the same picture, nothing posted.
  const int posted = Posted(WM_GPS_SATS);
  for (const char* s : sentences) Feed(s);
  EXPECT_EQ(fix().satellites.count, 12);
  EXPECT_EQ(Posted(WM_GPS_SATS), posted);

  // Galileo reports none in view: its satellites go, the others stay.
  Feed("$GAGSV,1,1,,");
  EXPECT_EQ(fix().satellites.count, 10);
}

// Two signal bands of one system (NMEA 4.10 signal ids) list the same
// satellites: each is in the list once, and neither band restarts the other.
TEST_F(NmeaTest, GsvSignalBandsOfOneSystemListEachSatelliteOnce) {
  Feed("$GPGSV,1,1,03,01,40,083,46,03,07,344,39,04,22,270,45,1");
  Feed("$GPGSV,1,1,02,01,40,083,40,08,33,010,30,6");
  EXPECT_EQ(fix().satellites.count, 4);
  // A band that loses its satellites sends none, with its id.
  Feed("$GPGSV,1,1,00,6");
  EXPECT_EQ(fix().satellites.count, 3);
}

// A system that is no longer heard leaves the list after a while.
TEST_F(NmeaTest, GsvGroupOfASilentTalkerIsForgotten) {
  Feed("$GLGSV,1,1,01,65,30,010,40");
  for (int i = 0; i < 16; ++i) Feed("$GPGSV,1,1,01,01,40,083,46");
  EXPECT_EQ(fix().satellites.count, 2);
  Feed("$GPGSV,1,1,01,01,40,083,46");
  EXPECT_EQ(fix().satellites.count, 1);
}

// An empty message number counts as the first sentence for the end of a
// group but restarts nothing.
TEST_F(NmeaTest, GsvWithEmptyMessageNumberDoesNotRestartTheGroup) {
  Feed("$GPGSV,3,1,09,01,40,083,46,02,17,308,41,03,07,344,39,04,22,270,45");
  Feed("$GPGSV,3,,09,05,10,045,30,06,05,100,31,07,60,200,20,08,33,010,11");
  Feed("$GPGSV,3,3,09,09,90,180,25");
  EXPECT_EQ(fix().satellites.count, 9);
  // A single sentence with an empty number still ends its group.
  Feed("$GPGSV,1,,02,05,10,045,30,06,05,100,31");
  EXPECT_EQ(fix().satellites.count, 2);
}

// Any two-letter talker: combined receivers send $GNGGA and $GNRMC.
TEST_F(NmeaTest, EveryTalkerIsRead) {
  for (const char* talker : {"GN", "GL", "GA", "GB", "BD", "GP", "II"}) {
    SCOPED_TRACE(talker);
    ResetNmeaGlobals();
    state().Restart();
    const std::string t = talker;
    EXPECT_EQ(Feed("$" + t + "GGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,").outcome,
              NmeaOutcome::Accepted);
    EXPECT_EQ(pos().latitude, 83980531);
    EXPECT_EQ(Feed("$" + t + "RMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230309,003.1,W").outcome,
              NmeaOutcome::Accepted);
    EXPECT_EQ(pos().speed, 1120u);
    EXPECT_EQ(pos().year, 2009);
    EXPECT_EQ(Feed("$" + t + "GSA,A,2,04,05,,,,,,,,,,,2.5,1.3,2.1").outcome, NmeaOutcome::Accepted);
    EXPECT_EQ(pos().fixMode, 2);
    EXPECT_EQ(Feed("$" + t + "GSV,1,1,01,05,10,045,30").outcome, NmeaOutcome::Accepted);
    EXPECT_EQ(fix().satellites.count, 1);
  }
}

// Without GSA the fix mode comes from GGA's fix quality.
TEST_F(NmeaTest, GgaGivesTheFixModeOfAReceiverWithoutGsa) {
  Feed("$GNGGA,132827.20,4134.49941239,N,09345.03495785,W,0,00,,,M,,M,,");
  EXPECT_EQ(pos().fixMode, 1);
  Feed("$GNGGA,132827.20,4134.49941239,N,09345.03495785,W,2,10,0.9,,M,,M,,");
  EXPECT_EQ(pos().fixMode, 2);
  Feed("$GNGGA,132827.20,4134.49941239,N,09345.03495785,W,4,10,0.9,280.340,M,-31.442,M,13.2,0133");
  EXPECT_EQ(pos().fixMode, 3);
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
      {"$GPGGA,,,,,,1,08,,1e400,M", [](const GpsFix& f) -> std::int64_t { return f.position.altitude; }, 2147483647},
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
      {"$GPGSV,1,1,1,123456,-5000,5000,1", [](const GpsFix& f) -> std::int64_t { return f.satellites.sats[0].azimuth; },
       32767},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Feed(c.body).outcome, NmeaOutcome::Accepted) << c.body.substr(0, 60);
    EXPECT_EQ(c.get(fix()), c.expected) << c.body.substr(0, 60);
  }
}

// Decimal fields give the double nearest to their text whatever their form:
// short plain ones (read with one division) and long, signed or padded
// ones (the general scan) alike, as a correctly rounding strtod reads them.
TEST_F(NmeaTest, DecimalFieldsReadAsTheirNearestDouble) {
  std::vector<std::string> fields = {"0",     "7",    "545.4", "0545.40", ".5",   "5.",
                                     "0.001", "1e3",  "-12.5", "+3.25",   " 4.5", "000000000000000000001.5",
                                     "1234567.12345678", "1234567.123456789", "9999999.99999999"};
  std::mt19937 random(7);
  std::uniform_int_distribution<int> whole(0, 7), decimals(0, 10), digit(0, 9);
  for (int n = 0; n < 3000; ++n) {
    std::string field;
    for (int i = whole(random); i > 0; --i) field += static_cast<char>('0' + digit(random));
    const int fraction = decimals(random);
    if (fraction > 0 || n % 3 == 0) field += '.';
    for (int i = fraction; i > 0; --i) field += static_cast<char>('0' + digit(random));
    if (field.find_first_of("0123456789") != std::string::npos) fields.push_back(field);
  }
  for (const std::string& field : fields) {
    ASSERT_EQ(Feed("$GPGGA,,,,,,1,08,," + field + ",M").outcome, NmeaOutcome::Accepted);
    const double expected = std::strtod(field.c_str(), nullptr) * 100.0;
    EXPECT_EQ(pos().altitude, static_cast<std::int32_t>(expected)) << field;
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
