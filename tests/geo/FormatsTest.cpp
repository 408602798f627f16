/*
 * Pins down how coordinates, heights, distances and speeds become text, and how typed coordinates
 * become integer units again. Most tests run a table through one function, handing it a
 * FormatSettings value so that the result does not depend on the current settings; one test
 * replaces the current settings and puts them back. The expected texts fix where a value is
 * truncated and where it is rounded, so a change in the arithmetic shows up as a different last
 * digit. The later tests join both directions: formatted text must read back to within the
 * resolution of its format, and the host's locale must not matter.
 */
#include "geo/Formats.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>

#include "geo/Geo.h"

namespace qf {
namespace {

const FormatSettings kMetricDm{kCfg1Metric, kCfg4DecimalMinutes, u'E'};

// Tests pass 0 for the word their function does not depend on: cfg1 selects the distance unit,
// cfg4 the coordinate format.
FormatSettings With(std::uint32_t cfg1, std::uint32_t cfg4, char16_t east = u'E') {
  return FormatSettings{cfg1, cfg4, east};
}

// Comparing as UTF-8 lets the expected texts be plain literals and keeps failure messages
// readable.
std::string U8(const WString& s) { return ToUtf8(s); }

// Precision is the number of minute decimals, and 7 gives the same text as 4. DMS shows whole
// seconds whatever the precision. Decimal degrees get three digits more than the precision and,
// unlike minutes, are rounded: 83991276 plus the half unit is about 48.12345659 degrees, shown as
// 48.123457 or 48.1234566. The half unit also decides the 1 degree pair: 1745328.5 is still below
// 1745329.25, while 1745329.5 is above it.
TEST(FormatLatitudeTest, FormatsAndPrecisions) {
  struct Case {
    std::int32_t units;
    std::uint32_t cfg4;
    int precision;
    const char* text;
  };
  const Case cases[] = {
      {83991276, kCfg4DecimalMinutes, 3, "48°07.407'N"},
      {83991276, kCfg4DecimalMinutes, 2, "48°07.40'N"},
      {83991276, kCfg4DecimalMinutes, 4, "48°07.4073'N"},
      {83991276, kCfg4DecimalMinutes, 7, "48°07.4073'N"},
      {83991276, kCfg4Dms, 3, "48°07'24\"N"},
      {83991276, kCfg4CoordMask, 3, "48°07'24\"N"},  // 0x300000 behaves as DMS
      {83991276, kCfg4DecimalDegrees, 3, "48.123457°N"},
      {83991276, kCfg4DecimalDegrees, 4, "48.1234566°N"},
      {-83991276, kCfg4DecimalMinutes, 3, "48°07.407'S"},
      // 48°07.40799': minutes are truncated, never rounded.
      {83991293, kCfg4DecimalMinutes, 2, "48°07.40'N"},
      {83991293, kCfg4DecimalMinutes, 3, "48°07.407'N"},
      {83991293, kCfg4DecimalMinutes, 4, "48°07.4079'N"},
      {83991541, kCfg4Dms, 3, "48°07'24\"N"},  // 24.99"
      {0, kCfg4DecimalMinutes, 3, "0°00.000'N"},
      {-1, kCfg4DecimalMinutes, 3, "0°00.000'S"},
      {0, kCfg4DecimalDegrees, 3, "0.000000°N"},
      {kGeoHalfPi, kCfg4Dms, 3, "90°00'00\"N"},
      // 1 degree is 1745329.25 units: half a unit is added before truncating.
      {1745328, kCfg4DecimalMinutes, 4, "0°59.9999'N"},
      {1745329, kCfg4DecimalMinutes, 4, "1°00.0000'N"},
      // Leading zeros of every field; degrees beyond 999 (broken files).
      {484, kCfg4DecimalMinutes, 4, "0°00.0166'N"},
      {29088, kCfg4DecimalMinutes, 2, "0°00.99'N"},
      {-485, kCfg4Dms, 3, "0°00'01\"S"},
      {INT32_MAX, kCfg4DecimalMinutes, 4, "1230°25.0497'N"},
      {INT32_MIN, kCfg4Dms, 3, "1230°25'02\"S"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(FormatLatitude(c.units, c.precision, With(0, c.cfg4))), c.text) << c.units << " " << c.precision;
  }
}

// The east letter comes from the settings, while west stays W even with the German O. Half a turn
// is 314159265.36 units, so 314159266 is the first whole unit beyond it and has to come out on the
// other side: a positive value with W, a negative one with E.
TEST(FormatLongitudeTest, LetterAndNormalisation) {
  FormatSettings german = With(0, kCfg4DecimalMinutes, u'O');
  EXPECT_EQ(U8(FormatLongitude(-83991276, 3, german)), "48°07.407'W");
  EXPECT_EQ(U8(FormatLongitude(83991276, 3, german)), "48°07.407'O");
  EXPECT_EQ(U8(FormatLongitude(83991276, 3, kMetricDm)), "48°07.407'E");
  EXPECT_EQ(U8(FormatLongitude(314159266, 3, kMetricDm)), "179°59.999'W");
  EXPECT_EQ(U8(FormatLongitude(-314159266, 3, kMetricDm)), "179°59.999'E");
  EXPECT_EQ(U8(FormatLongitude(-20071286, 3, With(0, kCfg4DecimalDegrees))), "11.500000°W");
}

TEST(FormatLatitudeTest, FollowsTheCurrentSettings) {
  // The current settings are shared by the whole process, so they are put back at the end. The
  // checks between are EXPECTs, which do not leave the test early and skip that.
  FormatSettings saved = CurrentFormatSettings();
  SetFormatSettings(With(kCfg1Imperial, kCfg4Dms, u'O'));
  EXPECT_EQ(U8(FormatLatitude(83991276, 3)), "48°07'24\"N");
  EXPECT_EQ(U8(FormatLongitude(83991276, 3)), "48°07'24\"O");
  EXPECT_EQ(U8(FormatHeight(1234)), "4113ft");
  SetFormatSettings(saved);
}

// Feet are metres * 100 / 30, cut towards zero: 1234 gives 4113.3 and shows 4113, and -10 gives
// -33.3 and shows -33. In the 30000000 row the product with 100 no longer fits 32 bits, so that
// order of steps needs a wider type.
TEST(FormatHeightTest, MetresOrFeetByThirty) {
  struct Case {
    std::uint32_t cfg1;
    std::int32_t metres;
    const char* text;
  };
  const Case cases[] = {{kCfg1Metric, 1234, "1234m"},
                        {kCfg1Imperial, 1234, "4113ft"},
                        {kCfg1Nautical, 1234, "4113ft"},
                        {0xC000, 1234, "4113ft"},
                        {kCfg1Imperial, -10, "-33ft"},
                        {kCfg1Metric, -5, "-5m"},
                        {kCfg1Imperial, 30000000, "100000000ft"}};
  for (const Case& c : cases) EXPECT_EQ(U8(FormatHeight(c.metres, With(c.cfg1, 0))), c.text) << c.metres;
}

// Half a metre is added before the conversion, so a distance of 0 shows as 0.001 km with three
// decimals. The format may hold one double conversion; with another kind, or with two, the
// conversions stay as text, though the unit letters are still replaced. The long row of x's
// expects the text to end before its unit letters.
TEST(FormatDistanceTest, UnitLettersAndHalfMetre) {
  struct Case {
    std::uint32_t cfg1;
    const char16_t* format;
    double metres;
    const char* text;
  };
  const Case cases[] = {
      {kCfg1Metric, u" %.3fuu ", 1234.2, " 1.235km "},  // 1.2342 + 0.0005
      {kCfg1Metric, u" %.3f uu ", 0, " 0.001 km "},
      {kCfg1Imperial, u"%.1fuu", 1609.344, "1.0mi"},
      {kCfg1Imperial, u"%.5f", 1e7, "6213.71226"},  // factor from the single-precision mile
      {kCfg1Nautical, u"%.3fuu", 1852, "1.000nm"},
      {0xC000, u"%.1f", 123456, "66.7"},
      {kCfg1Metric, u"%.1f", 98765, "98.8"},
      {kCfg1Metric, u"%.1fu", 2000, "2.0km"},  // last "u" still takes both letters
      {kCfg1Metric, u"100%% %.0fuu", 1000, "100% 1km"},
      {kCfg1Metric, u"xxxxxxxxxxxxxxxxxxxxxxxxxxx%.1fuu", 2000, "xxxxxxxxxxxxxxxxxxxxxxxxxxx2.0"},
      {kCfg1Metric, u"%d uu", 2000, "%d km"},  // not a double conversion: left as text
      {kCfg1Metric, u"%s", 2000, "%s"},
      {kCfg1Metric, u"%.1f %.1f", 2000, "%.1f %.1f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(FormatDistance(c.format, c.metres, With(c.cfg1, 0))), c.text) << U8(c.format);
  }
}

// Only the unit bits count: the 0x1234 mixed into the imperial row must not change the name. With
// both unit bits set (0xC000) the unit is nautical.
TEST(UnitNameTest, NamesAndDeltaLabels) {
  struct Case {
    std::uint32_t cfg1;
    const char16_t* name;
    const char16_t* delta;
  };
  const Case cases[] = {{kCfg1Metric, u"km", u"\u0394km"},
                        {kCfg1Imperial | 0x1234, u"mi", u"\u0394mi"},
                        {kCfg1Nautical, u"nm", u"\u0394nm"},
                        {0xC000, u"nm", u"\u0394nm"}};
  for (const Case& c : cases) {
    EXPECT_EQ(UnitName(With(c.cfg1, 0)), c.name);
    EXPECT_EQ(UnitDeltaLabel(With(c.cfg1, 0)), c.delta);
  }
}

// Centimetres per second times 36 are metres per hour. In metric, 277 gives 9972, which is 99
// tenths and shows as 9.9; 278 gives 10008, which reaches 100 tenths and switches to whole
// numbers, rounded to the nearest. A negative speed shows as zero.
TEST(FormatSpeedTest, TenthsBelowOneHundredAndWholeNumbersAbove) {
  struct Case {
    std::uint32_t cfg1;
    std::int32_t cmPerSecond;
    const char* withUnit;
    const char* bare;
  };
  const Case cases[] = {
      {kCfg1Metric, 0, "0.0 km/h", "0.0"},
      {kCfg1Metric, 100, "3.6 km/h", "3.6"},
      {kCfg1Metric, 277, "9.9 km/h", "9.9"},  // 9972 m/h
      {kCfg1Metric, 278, "10 km/h", "10"},    // 10008 m/h
      {kCfg1Metric, 1402, "50 km/h", "50"},   // 50472 m/h
      {kCfg1Metric, 1403, "51 km/h", "51"},   // 50508 m/h rounds up
      {kCfg1Metric, -5, "0.0 km/h", "0.0"},
      {kCfg1Nautical, 100, "1.9 kn", "1.9"},
      {kCfg1Nautical, 514, "9.0 kn", "9.0"},  // 18504 m/h: the tenths come from /185
      {kCfg1Nautical, 515, "10 kn", "10"},
      {kCfg1Nautical, 2500, "49 kn", "49"},
      {kCfg1Imperial, 100, "2.2 mph", "2.2"},
      {kCfg1Imperial, 447, "10.0 mph", "10.0"},  // 16092 m/h, still below 100 tenths
      {kCfg1Imperial, 448, "10 mph", "10"},
      {kCfg1Imperial, 2500, "56 mph", "56"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(FormatSpeed(c.cmPerSecond, true, With(c.cfg1, 0))), c.withUnit) << c.cmPerSecond;
    EXPECT_EQ(U8(FormatSpeed(c.cmPerSecond, false, With(c.cfg1, 0))), c.bare) << c.cmPerSecond;
  }
}

// The result is truncated to whole units: 48°7.407' is 83991264.99 units and gives 83991264. The
// hemisphere is the letter as typed, with its case kept, or 0 when there is none. S and W negate
// the value, and a leading minus negates it once more, so "-11.5 W" is positive.
TEST(ParseCoordinateTest, Patterns) {
  struct Case {
    const char* text;
    std::int32_t units;
    char16_t hemisphere;
  };
  const Case cases[] = {
      {"48°7.407'N", 83991264, u'N'},                                    // degrees, minutes, letter
      {"48 7.407 N", 83991264, u'N'},    {"48 7.407N", 83991264, u'N'},  // no minute mark
      {"48°7.407N", 83991264, u'N'},     {"48d07.407N", 83991264, u'N'},
      {"48° 07.407' N", 83991264, u'N'}, {"48g7.407mS", -83991264, u'S'},
      {"48°7.407S", -83991264, u'S'},    {"N 48° 07.407", 83991264, u'N'},  // the letter in front
      {"S48 7.407", -83991264, u'S'},    {"48°07'24\"N", 83991061, u'N'},   // degrees, minutes, seconds
      {"48°07′24″N", 83991061, u'N'},    {"48 7 24 s", -83991061, u's'},
      {"11°30'E", 20071286, u'E'},       {"11°30'W", -20071286, u'W'},
      {"12°34.5'o", 21947515, u'o'},  // German east
      {"11.5 W", -20071286, u'W'},    // degrees and letter
      {"11.5°w", -20071286, u'w'},       {"11.5W", -20071286, u'W'},
      {"48.1234567", 83991276, 0},                                     // degrees only, sign kept
      {"-11.5", -20071286, 0},           {"-11.5 W", 20071286, u'W'},  // the minus and the letter each turn it
      {"-48°7.407'N", -83991264, u'N'},                                // the minus turns the whole value
      {"-48 7.407", -83991264, 0},       {"48°", 83775804, 0},
      {"  48.5  ", 84648468, 0},
  };
  for (const Case& c : cases) {
    WString text = FromUtf8(c.text);
    std::optional<ParsedCoordinate> parsed = TryParseCoordinate(text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->units, c.units) << c.text;
    EXPECT_EQ(parsed->hemisphere, c.hemisphere) << c.text;
    EXPECT_EQ(ParseCoordinate(text), c.units) << c.text;
  }
}

// What is not wholly a coordinate is refused rather than read in part.
TEST(ParseCoordinateTest, UnreadableTextGivesMinusOne) {
  for (const char* text :
       {"", "abc", "N", "°", "nan", "inf N", "1e300", "-1e10", "0x10", "48.5 junk", "48 7.407 N 11", "48 60.0 N",
        "48 7 60 N", "48.5 30 N", "48 7.5 30 N", "N 48 S", "48 7,407 N", "--48", "99999999999"}) {
    EXPECT_FALSE(TryParseCoordinate(FromUtf8(text))) << text;
    EXPECT_EQ(ParseCoordinate(FromUtf8(text)), -1) << text;
  }
}

// A field read on every keystroke keeps its value while the text is not
// (yet) a coordinate.
TEST(ParseCoordinateTest, KeystrokeFieldsKeepThePreviousValue) {
  const std::int32_t previous = 83991264;
  EXPECT_EQ(ParseCoordinateOr(u"48 7.4", previous), 83991061);
  EXPECT_EQ(ParseCoordinateOr(u"48 7.4x", previous), previous);
  EXPECT_EQ(ParseCoordinateOr(u"", previous), previous);
  EXPECT_EQ(ParseCoordinateOr(u"48 7", previous), 83979425);
}

// Showing truncates: 11 degrees read back as 10°59.999'.
TEST(ParseCoordinateTest, ShownValuesAreTruncated) {
  // 11 degrees are 19198621.77 units and are stored as 19198621. The half unit added when
  // formatting does not make up the lost 0.77, so the text stays just below 11 degrees.
  EXPECT_EQ(U8(FormatLongitude(ParseCoordinate(u"11"), 3, With(0, kCfg4DecimalMinutes))), "10°59.999'E");
}

// Precision 4 gives the finest text of each format. Negative values are written with S and must
// come back negative.
TEST(ParseCoordinateTest, FormattedTextReadsBack) {
  for (std::int32_t units : {0, 1, 83991276, 157079633, 12345678, 99999999, 3141592}) {
    for (std::uint32_t cfg4 : {kCfg4DecimalMinutes, kCfg4Dms, kCfg4DecimalDegrees}) {
      FormatSettings s = With(0, cfg4);
      // Resolution of the text in units: 0.0001', 1", 1e-7 deg.
      double step = cfg4 == kCfg4DecimalMinutes ? 2.91 : cfg4 == kCfg4Dms ? 485 : 0.18;
      for (std::int32_t value : {units, -units}) {
        WString text = FormatLatitude(value, 4, s);
        std::int32_t back = ParseCoordinate(text);
        // The extra unit allows for the truncation to whole units when the text is read.
        EXPECT_LE(std::abs(back - value), step + 1) << U8(text);
      }
    }
  }
}

TEST(FormatsTest, NumbersIgnoreTheHostLocale) {
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  // Skipping has to come before uselocale, while there is nothing to put back.
  if (german == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  // uselocale changes the calling thread only. German writes a decimal comma, which would show in
  // the texts and stop the parser at "48" if either side followed the locale.
  locale_t previous = uselocale(german);
  EXPECT_EQ(U8(FormatLatitude(83991276, 3, With(0, kCfg4DecimalDegrees))), "48.123457°N");
  EXPECT_EQ(U8(FormatDistance(u"%.3f", 1234.2, kMetricDm)), "1.235");
  EXPECT_EQ(ParseCoordinate(u"48.1234567"), 83991276);
  // The thread must leave the locale before it is freed; using a freed locale is undefined.
  uselocale(previous);
  freelocale(german);
}

}  // namespace
}  // namespace qf
