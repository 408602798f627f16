// quillfer-tool export on tour files in a temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ExportTestSupport.h"
#include "io/GpxExporter.h"
#include "io/TxtExporter.h"
#include "tools/ToolRunner.h"

namespace qf {
namespace {

using testing::ExportEnv;
using testing::LoadTour;
using testing::ReadFileBytes;
using testing::RunTool;

class ExportTool : public ::testing::Test {
 protected:
  ExportTool() {
    ::setenv("QUILLFER_DEVICE_ROOT", (env.dir / "tool-device").c_str(), 1);
    tourFile = env.Host(testing::WriteSmallTour(env)).string();
  }
  ~ExportTool() override { ::unsetenv("QUILLFER_DEVICE_ROOT"); }
  ExportEnv env;
  std::string tourFile;
};

TEST_F(ExportTool, WritesTheChosenFormatsLikeTheProgram) {
  const std::filesystem::path out = env.dir / "exported" / "new";  // created by the tool
  auto r = RunTool({"export", tourFile, "--gpx=1.0", "--kml", "--loc", "--txt", "--to", out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, tourFile + "\tLOC\t3\t" + (out / "Trip.LOC").string() + "\n" +  //
                       tourFile + "\tKML\t3\t" + (out / "Trip.KML").string() + "\n" +  //
                       tourFile + "\tGPX\t3\t" + (out / "Trip.GPX").string() + "\n" +  //
                       tourFile + "\tTXT\t4\t" + (out / "Trip.TXT").string() + "\n");
  // The same bytes as the program's own export (no path appears in them).
  auto tour = LoadTour(testing::kSmallTourPath);
  { GpxExporter gpx(tour.get(), u"\\Out\\", true, '0'); }
  { TxtExporter txt(tour.get(), u"\\Out\\", true); }
  EXPECT_EQ(ReadFileBytes(out / "Trip.GPX"), env.Read(u"\\Out\\Trip.GPX"));
  EXPECT_EQ(ReadFileBytes(out / "Trip.TXT"), env.Read(u"\\Out\\Trip.TXT"));
  EXPECT_NE(ReadFileBytes(out / "Trip.KML").find("<name>TimeStamp: 7:05 16/11/2009</name>"), std::string::npos);
  EXPECT_NE(ReadFileBytes(out / "Trip.LOC").find("<type>shop</type>"), std::string::npos);

  // Without a format option: GPX 1.1 only.
  r = RunTool({"export", tourFile, "--to=" + (env.dir / "plain").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadFileBytes(env.dir / "plain" / "Trip.GPX").find("<gpx version=\"1.1\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(env.dir / "plain" / "Trip.KML"));
}

TEST_F(ExportTool, FailuresAndUsage) {
  const std::string to = (env.dir / "o").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* err;
  } cases[] = {
      {{"export", tourFile}, 2, "no target folder"},
      {{"export", "--to", to}, 2, "no tour file"},
      {{"export", tourFile, "--to"}, 2, "--to needs a folder"},
      {{"export", tourFile, "--gpx=2.0", "--to", to}, 2, "unknown option --gpx=2.0"},
      {{"export", (env.dir / "missing.TUR").string(), "--to", to}, 1, "not a tour file"},
  };
  for (const Case& c : cases) {
    const auto r = RunTool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // Not a tour file beside a good one: the good one is still written.
  std::ofstream(env.dir / "junk.TUR") << "not a tour";
  auto r = RunTool({"export", (env.dir / "junk.TUR").string(), tourFile, "--txt", "--to", to});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(std::filesystem::exists(env.dir / "o" / "Trip.TXT"));
  EXPECT_FALSE(std::filesystem::exists(env.dir / "o" / "junk.TXT"));
  // A target that cannot be written.
  std::filesystem::create_directories(env.dir / "o" / "Trip.GPX");  // a folder where the file should go
  r = RunTool({"export", tourFile, "--to", to});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("GPX not written"), std::string::npos) << r.err;
  EXPECT_EQ(RunTool({"export", "--help"}).exitCode, 0);
}

}  // namespace
}  // namespace qf
