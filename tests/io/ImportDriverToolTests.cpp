// `quillfer-tool import`: the real driver without a user interface, run as
// a process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/TempDir.h"
#include "tools/ToolRunner.h"

namespace qf {
namespace {

using testing::RunTool;

constexpr char kLines[] =
    "# Exported Tour\r\n"
    "47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, Geocache, Old Mill\r\n"
    "47.5;11.25;512.5;0\r\n";

class ImportTool : public ::testing::Test {
 protected:
  ImportTool() { ::setenv("QUILLFER_DEVICE_ROOT", (dir / "device").c_str(), 1); }
  ~ImportTool() override { ::unsetenv("QUILLFER_DEVICE_ROOT"); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  testing::TempDir dir;
};

TEST_F(ImportTool, ImportsFilesAndPrintsTheirTours) {
  const std::string a = Write("in/a.txt", kLines);
  const auto r = RunTool({"import", a});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Tour Import: 2 track points and 1 waypoints/POI's imported!\n" + (dir / "in/a.TUR").string() +
                "\t2 points\t1 waypoints\n");
  EXPECT_EQ(r.err, "");  // no progress lines when standard error is no terminal

  // The tour file it made loads back with its counts.
  const auto loaded = RunTool({"import", (dir / "in/a.TUR").string()});
  EXPECT_EQ(loaded.exitCode, 0);
  EXPECT_EQ(loaded.out, (dir / "in/a.TUR").string() + "\t2 points\t1 waypoints\n");
}

TEST_F(ImportTool, FolderImportsWhatTheFilterAdmits) {
  Write("f/a.txt", kLines);
  Write("f/b.txt", "1;2;3;4\n");
  Write("f/notes.doc", "text\n");
  auto r = RunTool({"import", (dir / "f").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find((dir / "f/a.TUR").string() + "\t2 points\t1 waypoints\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find((dir / "f/b.TUR").string() + "\t1 points\t0 waypoints\n"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "f/notes.TUR"));

  std::filesystem::remove(dir / "f/a.TUR");
  r = RunTool({"import", "--filter", "gpx", (dir / "f").string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "f/a.TUR"));
}

TEST_F(ImportTool, FailuresGiveExitCodes) {
  const std::string doc = Write("x/notes.doc", "1;2;3;4\n");
  auto r = RunTool({"import", (dir / "x/missing.txt").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("missing.txt: no such file"), std::string::npos) << r.err;
  r = RunTool({"import", doc});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("unknown extension"), std::string::npos) << r.err;
  EXPECT_EQ(RunTool({"import"}).exitCode, 2);
  EXPECT_EQ(RunTool({"import", "--filter", "pdf", doc}).exitCode, 2);
}

}  // namespace
}  // namespace qf
