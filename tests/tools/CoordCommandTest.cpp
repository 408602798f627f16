/*
 * Runs the tool's coord command through RunTool, with positions as arguments or on standard input,
 * and compares standard output, standard error and the exit code. Where raw units are expected
 * they mostly come from the same geo functions the tests include (ParseCoordinate, DegreesToGeo,
 * cUTM, GeoDistance), so those cases check how a line is cut up and reported, not the arithmetic
 * behind it. The formatted texts are fixed literals and do pin rounding and layout. The last test
 * goes beyond coord and checks the usage texts and exit codes of other commands too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geo/Formats.h"
#include "geo/Geo.h"
#include "geo/Utm.h"
#include "tools/ToolRunner.h"

namespace qf {
namespace {

using testing::RunTool;
using testing::ToolResult;

// Only text ended by a newline counts as a line: "a\nb" gives just "a". A last output line that
// lost its newline therefore shows up as a wrong line count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Builds the two tab-separated raw fields, latitude first, by parsing each coordinate text alone.
// A command that cuts its line in the wrong place then gives other numbers.
std::string RawFields(const char* lat, const char* lon) {
  return std::to_string(ParseCoordinate(FromUtf8(lat))) + "\t" + std::to_string(ParseCoordinate(FromUtf8(lon)));
}

TEST(CoordCommandTest, ReadsEveryLineNotation) {
  struct Case {
    const char* line;
    const char* lat;  // the coordinate texts the line must be cut into
    const char* lon;
  };
  // The lat and lon texts are not always literal pieces of the line: a hemisphere letter in front
  // moves to the end, so "S48 07.407" must read like "48 07.407 S". Separators covered are comma,
  // semicolon, tab and plain space, the last also where spaces occur within a coordinate.
  const Case cases[] = {
      {"48°07.407'N, 11°31.000'E", "48°07.407'N", "11°31.000'E"},
      {"48 07.407 N; 11 31.000 E", "48 07.407 N", "11 31.000 E"},
      {"48.1234567 11.5", "48.1234567", "11.5"},
      {"-33.9249\t18.4241", "-33.9249", "18.4241"},
      {"48°07'24\"N 11°30'00\"W", "48°07'24\"N", "11°30'00\"W"},
      {"48 07.407 N 11 31.000 E", "48 07.407 N", "11 31.000 E"},
      {"N 48° 07.407 E 011° 31.000", "48° 07.407 N", "011° 31.000 E"},
      {"S48 07.407 W011 31.000", "48 07.407 S", "011 31.000 W"},
      {"48.5d N, 11.5d O", "48.5d N", "11.5d O"},
      {"11°30'E, 48°N", "48°N", "11°30'E"},  // longitude first, as the letters say
  };
  std::string input;
  for (const Case& c : cases) input += std::string(c.line) + "\n";
  ToolResult r = RunTool({"coord", "--tab", "--format", "raw"}, input);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), std::size(cases));
  // With --tab each output line begins with the number of its input line, counted from 1, hence i
  // + 1.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], std::to_string(i + 1) + "\t" + RawFields(cases[i].lat, cases[i].lon)) << cases[i].line;
  }
}

TEST(CoordCommandTest, UtmInAndOut) {
  // The expected position comes from cUTM itself, so the loop checks that three spellings, with
  // commas, without them and with a lower-case band apart from the zone, reach the same units.
  cUTM expected;
  expected.SetUtm(686122, 32, 5330438, 'U');
  std::string raw =
      std::to_string(DegreesToGeo(expected.Latitude())) + "\t" + std::to_string(DegreesToGeo(expected.Longitude()));
  for (const char* text : {"32U 686122 5330438", "32U, 686122, 5330438", "32 u 686122 5330438"}) {
    ToolResult r = RunTool({"coord", "--tab", "--format", "raw", text});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\t" + raw + "\n") << text;
  }
  // One argument that is a whole position and two that make one together may be mixed. "-33.9249"
  // must pass as a latitude, not as an unknown option, and the first position has to come back
  // unchanged from the trip through geographic units.
  ToolResult r = RunTool({"coord", "--format", "utm", "32U, 686122, 5330438", "-33.9249", "18.4241"});
  EXPECT_EQ(r.out, "32U, 686122, 5330438\n34H, 261882, 6243182\n");
}

TEST(CoordCommandTest, FormatsAndOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
  };
  // 48.1234567 degrees are 83991276.69 units, kept as 83991276. Minutes are cut, not rounded:
  // 7.4074 shows as 07.40 with two digits, and the lost fraction of a unit turns the fourth digit
  // into 07.4073. Decimal degrees with six digits are rounded, so 48.1234566 becomes 48.123457.
  // The east letter follows --lang or --east, and an option's value may come after "=" or as the
  // next argument.
  const Case cases[] = {
      {{"--format", "dm"}, "48°07.407'N, 11°30.000'E\n"},
      {{"--format=dm", "--precision", "4", "--lang", "de"}, "48°07.4073'N, 11°30.0000'O\n"},
      {{"--format", "dm", "--precision=2", "--east", "O"}, "48°07.40'N, 11°30.00'O\n"},
      {{"--format", "dms"}, "48°07'24\"N, 11°30'00\"E\n"},
      {{"--format", "deg"}, "48.123457°N, 11.500000°E\n"},
      {{"--format", "deg", "--precision", "4"}, "48.1234566°N, 11.5000001°E\n"},
      {{"--format", "raw"}, "83991276, 20071286\n"},
      {{"--tab", "--format", "dms"}, "1\t48°07'24\"N\t11°30'00\"E\n"},
      {{},
       "48.1234567 11.5\n"
       "  dm    48°07.407'N, 11°30.000'E\n"
       "  dms   48°07'24\"N, 11°30'00\"E\n"
       "  deg   48.123457°N, 11.500000°E\n"
       "  deg7  48.1234566°N, 11.5000001°E\n"
       "  utm   32U, 686037, 5333045\n"
       "  raw   83991276, 20071286\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"coord"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("48.1234567");  // an argument that is no whole position takes the next
    args.push_back("11.5");
    ToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(CoordCommandTest, DistanceAndBearing) {
  // GeoPoint takes the longitude first, while the command reads and prints the latitude first; a
  // is the position typed as "47 11".
  GeoPoint a{DegreesToGeo(11), DegreesToGeo(47)};
  GeoPoint b{DegreesToGeo(11), DegreesToGeo(48)};
  GeoPoint c{DegreesToGeo(12.5), DegreesToGeo(48)};
  FormatSettings nautical{kCfg1Nautical, 0, u'E'};
  ResetGeoDistanceMode();
  std::string ab = ToUtf8(FormatDistance(u"%.3f", GeoDistance(a, b), nautical));
  std::string bc = ToUtf8(FormatDistance(u"%.3f", GeoDistance(b, c), nautical));
  std::string toB = ToUtf8(FormatDistance(u"%.3f", GeoDistance(c, b), nautical));

  // The --to target is the same position as b, so the second line lies at distance zero from it
  // and the third line's way to the target is its own leg reversed.
  ToolResult r = RunTool({"coord", "--tab", "--format", "raw", "--units", "nautical", "--distance", "--to", "48 11"},
                         "47 11\n48 11\n48 12.5\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u);
  // After the coordinates come leg distance, leg bearing, distance to the target and bearing to
  // the target. The first point has no leg, so those two fields stay empty but keep their tabs;
  // the second stands on the target and has 0.000 with an empty bearing.
  EXPECT_EQ(lines[0], "1\t" + std::to_string(a.lat) + "\t" + std::to_string(a.lon) + "\t\t\t" + ab + "\t0");
  EXPECT_EQ(lines[1], "2\t" + std::to_string(b.lat) + "\t" + std::to_string(b.lon) + "\t" + ab + "\t0\t0.000\t");
  EXPECT_EQ(lines[2],
            "3\t" + std::to_string(c.lat) + "\t" + std::to_string(c.lon) + "\t" + bc + "\t90\t" + toB + "\t270");

  // 60 nautical miles make one degree of latitude, near enough. Whole
  // degrees read as truncated units and show truncated minutes, as in the
  // navigator: 47 -> 82030474 units (82030474.84) -> 46°59.999'.
  ToolResult text = RunTool({"coord", "--format", "dm", "--units", "nautical", "--distance", "47 11", "48 11"});
  EXPECT_EQ(text.out, "46°59.999'N, 10°59.999'E\n48°00.000'N, 10°59.999'E  leg " + ab + " nm, bearing 0° (N)\n");
  EXPECT_EQ(ab.substr(0, 3), "60.");
}

TEST(CoordCommandTest, BadLinesAreReportedAndTheOthersConverted) {
  ToolResult r = RunTool({"coord", "--tab", "--format", "raw"},
                         "# comment\n48 11\nsomewhere\n\n95 11\n11°E, 12°E\n49 12 # trailing comment\n");
  EXPECT_EQ(r.exitCode, 1);
  std::vector<std::string> out = Lines(r.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].substr(0, 2), "2\t");
  EXPECT_EQ(out[1].substr(0, 2), "7\t");
  std::vector<std::string> err = Lines(r.err);
  ASSERT_EQ(err.size(), 3u) << r.err;
  EXPECT_NE(err[0].find("line 3: \"somewhere\""), std::string::npos) << err[0];
  EXPECT_NE(err[1].find("line 5: \"95 11\": latitude beyond 90 degrees"), std::string::npos) << err[1];
  // Two longitudes and no latitude: the letters decide which coordinate is which, so the second
  // value is not quietly taken as a latitude.
  EXPECT_NE(err[2].find("line 6"), std::string::npos) << err[2];
}

// Degrees and minutes without a minute mark, hemisphere letters and a
// leading minus give the position meant; what cannot be read is refused
// with a message and a non-zero exit, never shown as some other position.
TEST(CoordCommandTest, PositionsWithoutMinuteMarksAndUnreadableOnes) {
  struct Case {
    const char* position;
    int exitCode;
    const char* out;
    const char* err;
  };
  // A leading minus wins over the letter, so "-48°7.407'N" is south. 7.407 minutes show as 07.406
  // because the units were cut before the minutes are. "0x10" must be read neither as hexadecimal
  // nor as 0, text after a number spoils it, and 61 minutes are refused instead of carried into
  // the degrees.
  const Case cases[] = {
      {"48 7.407N, 11 31.000E", 0, "48°07.406'N, 11°31.000'E\n", ""},
      {"48°7.407S, 11°31.000E", 0, "48°07.406'S, 11°31.000'E\n", ""},
      {"-48°7.407'N, 11d31W", 0, "48°07.406'S, 11°31.000'W\n", ""},
      {"0x10 11", 1, "", "cannot read the latitude \"0x10\""},
      {"48.5 junk, 11", 1, "", "cannot read the latitude \"48.5 junk\""},
      {"48 61.0, 11", 1, "", "cannot read the latitude"},
  };
  for (const Case& c : cases) {
    ToolResult r = RunTool({"coord", "--format", "dm", c.position});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.position;
    EXPECT_EQ(r.out, c.out) << c.position;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.position << ": " << r.err;
  }
}

TEST(CoordCommandTest, WindowsCodePageInput) {
  // The literals are split after \xB0 because a hex escape takes every hex digit that follows; in
  // one piece, "\xB007" would swallow the minutes.
  ToolResult utf8 = RunTool({"coord", "--tab", "--format", "raw"},
                            "48\xC2\xB0"
                            "07.407'N 11\xC2\xB0"
                            "31.000'E\n");
  // A lone B0 byte is not valid UTF-8 but is the degree sign in Windows-1252. This input also ends
  // in CR LF, and the CR must not reach the longitude.
  ToolResult cp1252 = RunTool({"coord", "--tab", "--format", "raw"},
                              "48\xB0"
                              "07.407'N 11\xB0"
                              "31.000'E\r\n");
  EXPECT_EQ(utf8.exitCode, 0) << utf8.err;
  EXPECT_EQ(cp1252.out, utf8.out);
  EXPECT_EQ(utf8.out, "1\t" + RawFields("48°07.407'N", "11°31.000'E") + "\n");
}

TEST(QuillferToolTest, UsageAndErrors) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* inOut;  // text expected on standard output
    const char* inErr;  // text expected on standard error
  };
  // Exit code 2 means the command line itself is wrong, 1 that a file, folder or position could
  // not be handled. An unreadable --to value therefore gives 2, while an unreadable position
  // argument gives 1.
  const Case cases[] = {
      {{}, 2, "", "Usage: quillfer-tool <command>"},
      {{"--help"}, 0, "coord ", ""},
      {{"--version"}, 0, "quillfer-tool ", ""},
      {{"-V"}, 0, "quillfer-tool ", ""},
      {{"info", "--bogus"}, 2, "", "quillfer-tool info: unknown option --bogus"},
      {{"scan", "/nonexistent-quillfer-folder"}, 1, "", "/nonexistent-quillfer-folder: no such folder"},
      {{"repair", "/nonexistent-quillfer-folder/a.TUR"}, 1, "", "a.TUR: no such file"},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"help", "coord"}, 0, "Usage: quillfer-tool coord", ""},
      {{"coord", "--help"}, 0, "--tab", ""},
      {{"coord", "--format", "xyz", "48 11"}, 2, "", "unknown format 'xyz'"},
      {{"coord", "--precision", "5", "48 11"}, 2, "", "precision must be 2, 3 or 4"},
      {{"coord", "--to"}, 2, "", "--to needs a value"},
      {{"coord", "--to", "nowhere", "48 11"}, 2, "", "--to \"nowhere\""},
      {{"coord", "--bogus"}, 2, "", "unknown option --bogus"},
      {{"coord", "32U 0 5000000"}, 1, "", "argument 1: \"32U 0 5000000\": UTM easting"},
      {{"coord", "61U 500000 5000000"}, 1, "", "UTM zone must be 1 to 60"},
      {{"coord", "32I 500000 5000000"}, 1, "", "UTM band letter"},
  };
  for (const Case& c : cases) {
    ToolResult r = RunTool(c.args);
    std::string name = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(r.exitCode, c.exitCode) << name;
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << name << ": " << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << name << ": " << r.err;
  }
}

}  // namespace
}  // namespace qf
