// quillfer-tool export on tour files in a temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "ExportTestSupport.h"
#include "io/GpxExporter.h"
#include "io/TxtExporter.h"
#include "support/SmallVolume.h"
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
  EXPECT_EQ(r.out, tourFile + "\tLOC\t3\t" + (out / "Trip.LOC").string() + "\n" +      //
                       tourFile + "\tKML\t3\t" + (out / "Trip.KML").string() + "\n" +  //
                       tourFile + "\tGPX\t3\t" + (out / "Trip.GPX").string() + "\n" +  //
                       tourFile + "\tTXT\t4\t" + (out / "Trip.TXT").string() + "\n");
  // The same bytes as the program's own export (no path appears in them).
  auto tour = LoadTour(testing::kSmallTourPath);
  { GpxExporter gpx(tour.get(), u"\\Out\\", true, '0', true); }
  { TxtExporter txt(tour.get(), u"\\Out\\", true); }
  EXPECT_EQ(ReadFileBytes(out / "Trip.GPX"), env.Read(u"\\Out\\Trip.GPX"));
  EXPECT_EQ(ReadFileBytes(out / "Trip.TXT"), env.Read(u"\\Out\\Trip.TXT"));
  EXPECT_NE(ReadFileBytes(out / "Trip.KML").find("<name>TimeStamp: 7:05 16/11/2009</name>"), std::string::npos);
  EXPECT_NE(ReadFileBytes(out / "Trip.LOC").find("<type>shop</type>"), std::string::npos);

  // The track after the waypoints, unless it is left out.
  const std::string withTrack = ReadFileBytes(out / "Trip.GPX");
  EXPECT_LT(withTrack.rfind("</wpt>"), withTrack.find("\t<trk>\r\n\t\t<name>Trip</name>\r\n\t\t<trkseg>\r\n"));
  r = RunTool({"export", tourFile, "--gpx=1.0", "--no-tracks", "--to", (env.dir / "waypoints").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  { GpxExporter gpx(tour.get(), u"\\Out\\", true, '0'); }
  EXPECT_EQ(ReadFileBytes(env.dir / "waypoints" / "Trip.GPX"), env.Read(u"\\Out\\Trip.GPX"));
  EXPECT_EQ(env.Read(u"\\Out\\Trip.GPX").find("<trk>"), std::string::npos);

  // Without a format option: GPX 1.1 only.
  r = RunTool({"export", tourFile, "--to=" + (env.dir / "plain").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadFileBytes(env.dir / "plain" / "Trip.GPX").find("<gpx version=\"1.1\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(env.dir / "plain" / "Trip.KML"));
}

TEST_F(ExportTool, FailuresAndUsage) {
  const std::string to = (env.dir / "o").string();
  std::ofstream(env.dir / "notes.txt") << "a file, not a folder";
  std::filesystem::create_directories(env.dir / "lists.TUR");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* err;
  } cases[] = {
      {{"export", tourFile}, 2, "no target folder"},
      {{"export", "--to", to}, 2, "no tour file"},
      {{"export", tourFile, "--to"}, 2, "--to needs a folder"},
      {{"export", tourFile, "--gpx=2.0", "--to", to}, 2, "unknown option --gpx=2.0"},
      {{"export", (env.dir / "missing.TUR").string(), "--to", to}, 1, "missing.TUR: no such file"},
      {{"export", tourFile, "--to", (env.dir / "notes.txt").string()}, 1, "notes.txt: is a file, not a folder"},
      {{"export", (env.dir / "lists.TUR").string(), "--to", to}, 1, "lists.TUR: is a folder, not a tour file"},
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
  // A target folder that cannot be made.
  r = RunTool({"export", tourFile, "--to", (env.dir / "junk.TUR" / "sub").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot create the folder"), std::string::npos) << r.err;
  EXPECT_EQ(RunTool({"export", "--help"}).exitCode, 0);
}

// The file a tour was imported from is never replaced by its export, nor
// is a file whose name differs only in case: the export takes a free name
// and says so. An earlier export of the same tour is replaced.
TEST_F(ExportTool, KeepsOtherFilesUnderTheNameAndReplacesOnlyAnEarlierExport) {
  const std::filesystem::path folder = env.dir / "pq";
  std::filesystem::create_directories(folder);
  const std::string query =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"Groundspeak Pocket Query\">\n"
      "<wpt lat=\"47.5\" lon=\"11.25\"><name>GC1</name><sym>Geocache</sym></wpt>\n</gpx>\n";
  std::ofstream(folder / "caches.gpx", std::ios::binary) << query;
  auto r = RunTool({"import", (folder / "caches.gpx").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const std::string tour = (folder / "caches.TUR").string();
  r = RunTool({"export", tour, "--gpx", "--to", folder.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(folder / "caches.gpx"), query);
  EXPECT_EQ(r.out, tour + "\tGPX\t1\t" + (folder / "caches-1.GPX").string() + "\n");
  EXPECT_NE(r.err.find((folder / "caches.gpx").string() + " is another file and was kept; written as " +
                       (folder / "caches-1.GPX").string()),
            std::string::npos)
      << r.err;
  const std::string first = ReadFileBytes(folder / "caches-1.GPX");
  EXPECT_NE(first.find("<name>GC1</name>"), std::string::npos);

  // Again: the earlier export is replaced, no third file appears.
  std::string changed = first;
  changed.replace(changed.find("GC1</name>"), 3, "XY9");
  std::ofstream(folder / "caches-1.GPX", std::ios::binary | std::ios::trunc) << changed;
  r = RunTool({"export", tour, "--gpx", "--to", folder.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, tour + "\tGPX\t1\t" + (folder / "caches-1.GPX").string() + "\n");
  EXPECT_EQ(ReadFileBytes(folder / "caches-1.GPX"), first);
  EXPECT_FALSE(std::filesystem::exists(folder / "caches-2.GPX"));
  EXPECT_EQ(ReadFileBytes(folder / "caches.gpx"), query);

  // Under exactly its own name an earlier export is simply replaced.
  const std::string out = (env.dir / "same").string();
  ASSERT_EQ(RunTool({"export", tourFile, "--to", out}).exitCode, 0);
  r = RunTool({"export", tourFile, "--to", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, tourFile + "\tGPX\t3\t" + (env.dir / "same" / "Trip.GPX").string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(env.dir / "same" / "Trip-1.GPX"));
}

// A full disk: nothing cut short is left under the export's name, an
// earlier export there stays whole, and the exit code is 1.
TEST_F(ExportTool, AFullDiskLeavesNoCutFileAndKeepsTheEarlierExport) {
  testing::SmallVolume volume(64 * 1024);
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
  auto r = RunTool({"export", tourFile, "--txt", "--to", volume.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string before = ReadFileBytes(volume / "Trip.TXT");

  // The same tour grown by many waypoints does not fit any more.
  const std::filesystem::path big = env.dir / "big";
  std::filesystem::create_directories(big);
  std::string lines;
  for (int i = 0; i < 3000; ++i)
    lines += "47." + std::to_string(1000 + i) + ", 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, Geocache, Cache " +
             std::to_string(i) + "\r\n";
  std::ofstream(big / "Trip.txt", std::ios::binary) << lines;
  ASSERT_EQ(RunTool({"import", (big / "Trip.txt").string()}).exitCode, 0);
  r = RunTool({"export", (big / "Trip.TUR").string(), "--txt", "--to", volume.path().string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("TXT not written"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFileBytes(volume / "Trip.TXT"), before);
  EXPECT_EQ(volume.Listing(), "Trip.TXT\n");
}

}  // namespace
}  // namespace qf
