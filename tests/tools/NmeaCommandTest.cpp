// quillfer-tool nmea: fix lines, units, the summary and the usage errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/ToolRunner.h"

namespace qf::testing {
namespace {

// RMC and GSA before the GGA, a GSV group of one sentence with one silent
// satellite, an ignored sentence type, a rejected checksum, LF-only and CR LF
// line ends and noise before a '$'.
const std::string kLog =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230309,003.1,W*6E\r\n"
    "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n"
    "noise$GPGSV,1,1,02,04,22,270,45,09,90,180,*72\n"
    "$GPVTG,084.4,T,,M,022.4,N,041.5,K*6C\r\n"
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48\r\n"
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
    "no sentence here\n";

// Unlike a search for newlines, getline also returns a last line that has no newline. A CR before
// the newline would stay in the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(NmeaCommandTest, PrintsOneLinePerAcceptedGgaAndASummary) {
  const ToolResult r = RunTool({"nmea"}, kLog);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The date comes from RMC, the 1.3 from GSA and not from the 0.9 in GGA. The 1 after the 8
  // satellites used counts those in GSV with a signal: one has 45, the other an empty field.
  EXPECT_EQ(r.out, "2009-03-23T12:35:19Z\t48.1172999\t11.5166660\t545.40\t8\t1\t40.3\t84.4\t3\t1.3\n");
  // Six sentences are the four counted by type, the ignored VTG and the one with the bad checksum.
  // The line without a '$' is not counted at all.
  EXPECT_EQ(r.err, "sentences=6 GGA=1 RMC=1 GSA=1 GSV=1 rejected=1 fixes=1\n");

  const ToolResult raw = RunTool({"nmea", "--raw", "--header", "-"}, kLog);
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  const std::vector<std::string> lines = Lines(raw.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("#utc\t", 0), 0u);
  // Raw values are integers: altitude 545.4 becomes 54540, course 84.4 degrees becomes 1473
  // (thousandths of a radian), and 1.3 becomes 13. The time has no Z here.
  EXPECT_EQ(lines[1], "2009-03-23T12:35:19\t83980531\t20100374\t54540\t8\t1\t1120\t1473\t3\t13");
}

// The log is read in blocks of 1 MiB: sentences across the blocks' ends, a
// line of noise longer than a block before its '$', and a sentence longer
// than a block (kept to its first 4095 bytes: a wrong checksum) read as
// they would line by line.
TEST(NmeaCommandTest, LinesAcrossAndBeyondTheReadBlocks) {
  const std::string fix = "2009-03-23T12:35:19Z\t48.1172999\t11.5166660\t545.40\t8\t1\t40.3\t84.4\t3\t1.3\n";
  std::string log;
  for (int i = 0; i < 8000; ++i) log += kLog;  // 2.3 MB
  log += std::string(1536 * 1024, 'n') + kLog;
  log += "$GPGGA," + std::string(1200 * 1024, '1') + "*00\r\n";
  std::string expected;
  for (int i = 0; i < 8001; ++i) expected += fix;
  const ToolResult r = RunTool({"nmea"}, log);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes instead of " << expected.size();
  EXPECT_EQ(r.err, "sentences=48007 GGA=8001 RMC=8001 GSA=8001 GSV=8001 rejected=8002 fixes=8001\n");
}

// A receiver of several systems: GN talker for RMC and GGA.
TEST(NmeaCommandTest, CombinedReceiverSentencesGiveFixes) {
  const ToolResult r = RunTool({"nmea"},
                               "$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230309,003.1,W*70\r\n$GNGGA,123519,"
                               "4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*59\r\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With no GSV and no GSA in the input, the satellites with a signal read 0 and the last field
  // 0.0, but the fix line is still printed.
  EXPECT_EQ(r.out, "2009-03-23T12:35:19Z\t48.1172999\t11.5166660\t545.40\t8\t0\t40.3\t84.4\t3\t0.0\n");
  EXPECT_EQ(r.err, "sentences=2 GGA=1 RMC=1 GSA=0 GSV=0 rejected=0 fixes=1\n");
}

TEST(NmeaCommandTest, SmoothedPrintsTheMeanWhileStandingStill) {
  // The RMC reports speed 0.0 and comes first, so both fixes count as standing still. The second
  // GGA differs in latitude, longitude and altitude, which makes a mean distinguishable from
  // either sample.
  const std::string log =
      "$GPRMC,123520,A,4807.038,N,01131.000,E,000.0,,230309,003.1,W*46\r\n"
      "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
      "$GPGGA,123520,4807.138,N,01131.100,E,1,08,0.9,545.6,M,46.9,M,,*4F\r\n";
  const ToolResult plain = RunTool({"nmea", "--raw"}, log);
  const ToolResult smoothed = RunTool({"nmea", "--raw", "--smoothed"}, log);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::vector<std::string> a = Lines(plain.out), b = Lines(smoothed.out);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(a[0], b[0]);  // one sample: the mean is the raw value
  // Picks field n, counted from 0, and reads it as an integer. Column 0 is the time, so the loop
  // below starts at 1.
  auto field = [](const std::string& line, int n) {
    std::istringstream in(line);
    std::string f;
    for (int i = 0; i <= n; ++i) std::getline(in, f, '\t');
    return std::stoll(f);
  };
  for (int column : {1, 2, 3}) {
    // For the altitude, 54540 and 54560 must give 54550.
    EXPECT_EQ(field(b[1], column), (field(a[0], column) + field(a[1], column)) / 2) << column;
  }
}

TEST(NmeaCommandTest, UsageAndInputErrors) {
  const ToolResult help = RunTool({"nmea", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* word : {"--smoothed", "--raw", "--port", "sentences=N"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(RunTool({"nmea", "--bogus"}).exitCode, 2);
  // The baud rate is no number, which is a usage error (2) and not a port failure (1). The next
  // call fails the same way because only one input file is accepted.
  EXPECT_EQ(RunTool({"nmea", "--baud", "fast", "--port", "/dev/null"}).exitCode, 2);
  EXPECT_EQ(RunTool({"nmea", "a.nmea", "b.nmea"}).exitCode, 2);
  const ToolResult missing = RunTool({"nmea", "/nonexistent/quillfer.nmea"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

// An input that cannot be read or holds no sentence is named on standard
// error with exit code 1; the summary alone would not say what went wrong.
TEST(NmeaCommandTest, UnreadableOrForeignInputIsNamed) {
  TempDir dir;
  std::ofstream(dir / "caches.gpx") << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"></gpx>\n";
  std::ofstream(dir / "empty.nmea");
  std::filesystem::create_directories(dir / "logs");
  const struct {
    const char* name;
    const char* says;
  } cases[] = {
      {"caches.gpx", ": no NMEA sentence"},
      {"empty.nmea", ": no NMEA sentence"},
      {"logs", "cannot read "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (dir / c.name).string();
    const ToolResult r = RunTool({"nmea", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // A log of sentences without a fix is no error.
  std::ofstream(dir / "quiet.nmea") << "$GPGSA,A,1,,,,,,,,,,,,,,,*1E\r\n";
  EXPECT_EQ(RunTool({"nmea", (dir / "quiet.nmea").string()}).exitCode, 0);
}

TEST(NmeaCommandTest, RealCaptureGivesALinePerFix) {
  const std::filesystem::path shared = SharedTestData();
  if (shared.empty()) GTEST_SKIP() << "shared test data not present";
  const ToolResult r = RunTool({"nmea", (shared / "real" / "nmea" / "gpsbabel" / "nmea").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // The space after the number keeps a count such as 12 from matching the start of 120. Each GGA
  // in the capture must have given one output line, and the next check wants the same number as
  // fixes.
  EXPECT_NE(r.err.find("GGA=" + std::to_string(lines.size()) + " "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rejected=0 fixes=" + std::to_string(lines.size())), std::string::npos) << r.err;
  ASSERT_FALSE(lines.empty());
  // The time is the last RMC's, which here precedes its GGA by a second.
  EXPECT_EQ(lines.back().rfind("2004-08-07T03:31:40Z\t42.53", 0), 0u) << lines.back();
}

}  // namespace
}  // namespace qf::testing
