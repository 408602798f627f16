// quillfer-tool nmea --port: a live receiver (the virtual one) read through
// the real GpsPort.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/TempDir.h"
#include "tests/gps/PortPeers.h"
#include "tools/ToolRunner.h"

namespace qf::testing {
namespace {

TEST(NmeaLiveTest, ReadsAReceiverForTheGivenTime) {
  ChildProcess sim(
      {QUILLFER_GPSSIM_PATH, "--rate", "10", "--utc", "2009-03-23T12:35:19", "--start", "48.1173,11.5167"});
  const std::string path = sim.ReadLine();
  ASSERT_FALSE(path.empty());
  const ToolResult r = RunTool({"nmea", "--port", path, "--baud", "9600", "--seconds", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  int fixes = 0;
  for (std::string line; std::getline(lines, line); ++fixes) {
    // UTC of the last RMC (none before the first), the walk's start, 8 used.
    EXPECT_NE(line.find("\t48.1172999\t11.5166992\t545.40\t8\t"), std::string::npos) << line;
    if (fixes > 0) {
      EXPECT_EQ(line.rfind("2009-03-23T12:3", 0), 0u) << line;
    }
  }
  EXPECT_GE(fixes, 3);
  EXPECT_NE(r.err.find(" fixes=" + std::to_string(fixes) + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" rejected=0 "), std::string::npos) << r.err;
  // Every GGA read gave its fix line, the first ones too (the reader meets
  // them while the port is still being set up).
  EXPECT_NE(r.err.find(" GGA=" + std::to_string(fixes) + " "), std::string::npos) << r.err;
}

// The replay sample the README names: the virtual receiver replays it and
// the tool reads the walk's fixes from the port.
TEST(NmeaLiveTest, TheShippedReplaySampleReplays) {
  const std::string sample = std::string(QUILLFER_SOURCE_DATA_DIR) + "/samples/demo-walk.nmea";
  const std::string readme = ReadFileBytes(std::filesystem::path(QUILLFER_SOURCE_DATA_DIR).parent_path() / "README.md");
  EXPECT_NE(readme.find("--replay data/samples/demo-walk.nmea"), std::string::npos);
  ChildProcess sim({QUILLFER_GPSSIM_PATH, "--replay", sample, "--rate", "10", "--loop"});
  const std::string path = sim.ReadLine();
  ASSERT_FALSE(path.empty());
  const ToolResult r = RunTool({"nmea", "--port", path, "--seconds", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  int fixes = 0;
  for (std::string line; std::getline(lines, line); ++fixes) {
    if (fixes > 0) {
      EXPECT_EQ(line.rfind("2009-11-16T07:05:", 0), 0u) << line;
    }
    EXPECT_NE(line.find("\t48.11"), std::string::npos) << line;
  }
  EXPECT_GE(fixes, 3);
  EXPECT_NE(r.err.find(" rejected=0 "), std::string::npos) << r.err;
}

TEST(NmeaLiveTest, PortThatDoesNotOpenFails) {
  TempDir dir;
  const ToolResult r = RunTool({"nmea", "--port", (dir / "no-such-tty").string(), "--seconds", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot open port"), std::string::npos) << r.err;
  // The reason, not only the failure.
  EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
}

// A port the user may not read says so and how to get the right.
TEST(NmeaLiveTest, PortWithoutPermissionSaysWhatToDo) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens any device";
  TempDir dir;
  const std::filesystem::path tty = dir / "locked-tty";
  std::ofstream(tty) << "";
  std::filesystem::permissions(tty, std::filesystem::perms::none);
  const ToolResult r = RunTool({"nmea", "--port", tty.string(), "--seconds", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("permission denied"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dialout"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qf::testing
