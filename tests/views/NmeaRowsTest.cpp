#include "views/NmeaRows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gps/Nmea.h"

namespace qf {
namespace {

WString W(const std::string& s) { return WString(s.begin(), s.end()); }

WString Sentence(const std::string& body) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", NmeaChecksum(body));
  return W(body + tail);
}

TEST(NmeaRowsTest, KeysKeepEveryPartOfEverySystemsSatelliteMessageApart) {
  const struct {
    const char* sentence;
    const char* key;
  } cases[] = {
      {"$GPGGA,081412.000,5541.1956,N,03737.2877,E,1,5,4.87,66.2,M,14.5,M,,*6A", "$GPGGA"},
      {"$GNRMC,081411.000,A,5541.1955,N,03737.2872,E,0.60,301.29,260514,,,A*74", "$GNRMC"},
      {"$GPGSV,3,1,12,08,88,068,,07,59,081,24,28,41,187,,05,40,260,*7E", "$GPGSV,3,1"},
      {"$GPGSV,3,3,12,10,19,202,,13,15,129,23,21,06,346,,15,04,307,*7E", "$GPGSV,3,3"},
      {"$GLGSV,3,1,10,79,81,336,,69,50,211,,70,47,307,,78,33,058,*6D", "$GLGSV,3,1"},
      {"$GAGSV,1,1,02,03,45,090,38,05,12,300,33*00", "$GAGSV,1,1"},
      // NMEA 4.10: the signal id at the end keeps two bands of one system apart.
      {"$GPGSV,2,1,08,01,40,083,46,02,17,308,41,03,07,344,39,04,22,270,45,1*00", "$GPGSV,2,1,1"},
      {"$GPGSV,2,1,08,01,40,083,46,02,17,308,41,03,07,344,39,04,22,270,45,8*00", "$GPGSV,2,1,8"},
      // A last block of one field is a satellite number, not a signal id.
      {"$GPGSV,1,1,01,12*00", "$GPGSV,1,1"},
      {"$GPGSV", "$GPGSV"},
      {"$PMTK001,604,3*32", "$PMTK0"},
      {"$GP", "$GP"},
  };
  for (const auto& c : cases) EXPECT_EQ(NmeaRowTable::KeyOf(W(c.sentence)), W(c.key)) << c.sentence;
}

TEST(NmeaRowsTest, ChecksumIsCheckedAgainstTheTwoDigitsAfterTheStar) {
  const WString good = Sentence("$GPGGA,081412.000,5541.1956,N,03737.2877,E,1,5,4.87,66.2,M,14.5,M,,");
  EXPECT_TRUE(NmeaRowTable::ChecksumMatches(good));
  ASSERT_EQ(good.substr(good.size() - 3), u"*6A");
  WString lower = good;
  lower.back() = u'a';
  EXPECT_TRUE(NmeaRowTable::ChecksumMatches(lower)) << "hex digits in either case";
  WString bad = good;
  bad[10] = u'9';
  EXPECT_FALSE(NmeaRowTable::ChecksumMatches(bad));
  EXPECT_FALSE(NmeaRowTable::ChecksumMatches(u"$GPGGA,1,2"));
  EXPECT_FALSE(NmeaRowTable::ChecksumMatches(u"$GPGGA,1,2*4"));
  EXPECT_FALSE(NmeaRowTable::ChecksumMatches(u"$GPGGA,1,2*ZZ"));
}

TEST(NmeaRowsTest, RowsKeepTheirPlacesAndOnlyChangedRowsAreReported) {
  NmeaRowTable rows;
  const WString gga1 = Sentence("$GPGGA,1"), rmc1 = Sentence("$GPRMC,1");
  const WString gsv1 = Sentence("$GPGSV,3,1,12"), gsv2 = Sentence("$GPGSV,3,2,12"), gsv3 = Sentence("$GPGSV,3,3,12");
  EXPECT_EQ(rows.Take({gga1, rmc1, gsv1, gsv2, gsv3}), (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_EQ(rows.Count(), 5);
  EXPECT_EQ(rows.Row(3).text, gsv2);

  // The next round: a new GGA, the same RMC, and a type heard for the
  // first time, which goes below the others.
  const WString gga2 = Sentence("$GPGGA,2"), vtg = Sentence("$GPVTG,1"), glgsv = Sentence("$GLGSV,1,1,03");
  EXPECT_EQ(rows.Take({vtg, gga2, rmc1, glgsv}), (std::vector<int>{0, 5, 6}));
  EXPECT_EQ(rows.Count(), 7);
  EXPECT_EQ(rows.Row(0).text, gga2);
  EXPECT_EQ(rows.Row(5).key, u"$GPVTG");
  EXPECT_EQ(rows.Row(6).key, u"$GLGSV,1,1");
  EXPECT_EQ(rows.Find(u"$GPGSV,3,3"), 4);

  // Two sentences of one type in a round: the later one stays, one report.
  EXPECT_EQ(rows.Take({Sentence("$GPGGA,3"), Sentence("$GPGGA,4"), WString()}), (std::vector<int>{0}));
  EXPECT_EQ(rows.Row(0).text, Sentence("$GPGGA,4"));
  EXPECT_TRUE(rows.Take({}).empty());

  // A damaged sentence is shown, marked.
  EXPECT_EQ(rows.Take({u"$GPRMC,9*00"}), (std::vector<int>{1}));
  EXPECT_FALSE(rows.Row(1).checksumOk);
  EXPECT_TRUE(rows.Row(0).checksumOk);
}

}  // namespace
}  // namespace qf
