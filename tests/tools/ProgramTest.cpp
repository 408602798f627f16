// The runner the tests start other programs with: arguments reach the
// program unchanged (no shell in between), input, extra environment, both
// output streams and the exit code; and the reader of gpsbabel's CSV.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Program.h"

namespace qf::testing {
namespace {

TEST(Program, ArgumentsInputEnvironmentStreamsAndExitCode) {
  ASSERT_TRUE(HaveProgram("sh"));
  const std::string script = "printf '%s|' \"$@\"; printf '%s' \"$QF_RUNNER\" >&2; cat; exit 3";
  ProgramOptions options;
  options.input = "from stdin";
  options.environment = {"QF_RUNNER=set", "HOME=replaced"};
  const ProgramResult r = RunProgram("sh", {"-c", script, "sh", "it's", "$HOME", "a b;c"}, options);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "it's|$HOME|a b;c|from stdin");
  EXPECT_EQ(r.err, "set");

  const ProgramResult home = RunProgram("sh", {"-c", "printf %s \"$HOME\""}, options);
  EXPECT_EQ(home.out, "replaced");

  options.errorsToOutput = true;
  const ProgramResult merged = RunProgram("sh", {"-c", "printf a; printf b >&2; printf c"}, options);
  EXPECT_EQ(merged.out, "abc");
  EXPECT_EQ(merged.err, "");
}

TEST(Program, MissingProgramsAreReportedNotRun) {
  EXPECT_FALSE(HaveProgram("quillfer-no-such-program"));
  EXPECT_FALSE(HaveProgram(""));
  const ProgramResult r = RunProgram("quillfer-no-such-program", {});
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_NE(r.err.find("cannot start quillfer-no-such-program"), std::string::npos);
  EXPECT_EQ(RunProgram("sh", {"-c", "kill -9 $$"}).exitCode, -1);  // killed, no exit code
}

TEST(Program, CsvRowsByColumnName) {
  const std::vector<CsvRow> rows = ParseCsvWithHeader(
      "No,Latitude,Name,Description\r\n"
      "1,47.5,GC1,\"Mill, \"\"old\"\"\"\r\n"
      "\n"
      "2,-33.25,GC2,\"two\nlines\"\n"
      "3,0.5\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Column(rows[0], "Latitude"), "47.5");
  EXPECT_EQ(Column(rows[0], "Description"), "Mill, \"old\"");
  EXPECT_EQ(Column(rows[1], "Name"), "GC2");
  EXPECT_EQ(Column(rows[1], "Description"), "two\nlines");
  EXPECT_EQ(Column(rows[2], "Latitude"), "0.5");
  EXPECT_EQ(rows[2].count("Name"), 0u);  // a short record lacks the last columns
  EXPECT_EQ(Column(rows[2], "Name"), "");
  EXPECT_TRUE(ParseCsvWithHeader("").empty());
  EXPECT_TRUE(ParseCsvWithHeader("Latitude,Longitude\n").empty());
}

}  // namespace
}  // namespace qf::testing
