// `quillfer-tool import`: the real driver without a user interface, run as
// a process.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/SmallVolume.h"
#include "support/TempDir.h"
#include "tools/ToolRunner.h"

namespace qf {
namespace {

using testing::ReadFileBytes;
using testing::RunTool;
namespace fs = std::filesystem;

// A GPX file of n geocaches, each with a name and a description.
std::string Caches(int n) {
  std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\">\n";
  for (int i = 0; i < n; ++i) {
    gpx += "<wpt lat=\"47." + std::to_string(1000 + i) + "\" lon=\"11." + std::to_string(2000 + i) + "\"><name>GC" +
           std::to_string(i) + "</name><desc>Cache number " + std::to_string(i) +
           " by the old mill, a description of some length</desc><sym>Geocache</sym></wpt>\n";
  }
  return gpx + "</gpx>\n";
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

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
  // One line per tour on standard output; the summary is a message, and
  // no progress lines appear when standard error is no terminal.
  EXPECT_EQ(r.out, (dir / "in/a.TUR").string() + "\t2 points\t1 waypoints\n");
  EXPECT_EQ(r.err, "Tour Import: " + a + ": 2 track points and 1 waypoints/POI's imported!\n");

  // Its stored date ("2026/12/18 22:42:26") is printed in ISO 8601.
  const auto info = RunTool({"info", (dir / "in/a.TUR").string()});
  const std::size_t at = info.out.find("\ndate\t");
  ASSERT_NE(at, std::string::npos) << info.out;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char end = 0;
  EXPECT_EQ(std::sscanf(info.out.c_str() + at + 6, "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &end), 7)
      << info.out.substr(at, 30);
  EXPECT_EQ(end, '\n');

  // The tour file it made loads back with its counts.
  const auto loaded = RunTool({"import", (dir / "in/a.TUR").string()});
  EXPECT_EQ(loaded.exitCode, 0);
  EXPECT_EQ(loaded.out, (dir / "in/a.TUR").string() + "\t2 points\t1 waypoints\n");
}

TEST_F(ImportTool, GpxTracksBecomeTrackPointsUnlessLeftOut) {
  const std::string gpx = Write("in/walk.gpx",
                                "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n"
                                "<wpt lat=\"47\" lon=\"11\"><name>GC1</name></wpt>\n"
                                "<trk><trkseg><trkpt lat=\"47.1\" lon=\"11\"/><trkpt lat=\"47.2\" lon=\"11\"/>"
                                "</trkseg></trk>\n</gpx>\n");
  const std::string tour = (dir / "in/walk.TUR").string();
  auto r = RunTool({"import", gpx});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, tour + "\t2 points\t1 waypoints\n");
  r = RunTool({"import", "--no-tracks", gpx});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, tour + "\t0 points\t1 waypoints\n");
  EXPECT_EQ(r.err, "Tour Import: " + gpx + ": 0 track points and 1 waypoints/POI's imported!\n");
}

TEST_F(ImportTool, FolderImportsWhatTheFilterAdmits) {
  Write("f/a.txt", kLines);
  Write("f/b.txt", "1;2;3;4\n");
  Write("f/notes.doc", "text\n");
  Write("f/readme.txt", "Hello\n");
  auto r = RunTool({"import", (dir / "f").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A text that is no point list makes no list, and is no error.
  EXPECT_FALSE(std::filesystem::exists(dir / "f/readme.TUR"));
  EXPECT_NE(r.err.find((dir / "f/readme.txt").string() + ": nothing in it to import, no list made\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find((dir / "f/a.TUR").string() + "\t2 points\t1 waypoints\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find((dir / "f/b.TUR").string() + "\t1 points\t0 waypoints\n"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "f/notes.TUR"));
  // The summaries come side by side: each names its file.
  for (const char* line : {"f/a.txt: 2 track points and 1 waypoints/POI's imported!\n",
                           "f/b.txt: 1 track points and 0 waypoints/POI's imported!\n"})
    EXPECT_NE(r.err.find("Tour Import: " + (dir / line).string()), std::string::npos) << r.err;

  std::filesystem::remove(dir / "f/a.TUR");
  r = RunTool({"import", "--filter", "gpx", (dir / "f").string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "f/a.TUR"));
  // Nothing to import is said, not left to look like success.
  EXPECT_NE(r.err.find((dir / "f").string() + ": no file to import in this folder"), std::string::npos) << r.err;
  std::filesystem::create_directories(dir / "empty");
  r = RunTool({"import", (dir / "empty").string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find((dir / "empty").string() + ": no file to import in this folder"), std::string::npos) << r.err;
}

// The messages name files as the user gave them (host paths, blanks
// kept), never in the device's form ("\\Host\\...").
TEST_F(ImportTool, MessagesNameHostPaths) {
  Write("my caches/a.gpx", Caches(1));
  Write("my caches/a.txt", kLines);
  const auto r = RunTool({"import", (dir / "my caches").string()});
  EXPECT_EQ(r.out, (dir / "my caches/a.TUR").string() + "\t0 points\t1 waypoints\n");
  const std::string refused = (dir / "my caches/a.txt").string() + " was not imported: " +
                              (dir / "my caches/a.TUR").string() + " is imported from another file of the folder!";
  EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\\'), std::string::npos) << r.err;
  // Said once, by the message; the list is not "being written by another import".
  EXPECT_EQ(r.err.find("another import"), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(ImportTool, ZippedPocketQueryAndBrokenArchive) {
  const std::string caches = Caches(3);
  const std::string waypoints =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\"><wpt lat=\"47.5\" lon=\"11.5\"><name>PK0</name></wpt>"
      "<wpt lat=\"47.6\" lon=\"11.6\"><name>FN2</name></wpt></gpx>\n";
  int error = 0;
  zip_t* archive = zip_open((dir / "pq.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  zip_file_add(archive, "7654321.gpx", zip_source_buffer(archive, caches.data(), caches.size(), 0), 0);
  zip_file_add(archive, "7654321-wpts.gpx", zip_source_buffer(archive, waypoints.data(), waypoints.size(), 0), 0);
  ASSERT_EQ(zip_close(archive), 0);
  auto r = RunTool({"import", (dir / "pq.zip").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, (dir / "pq.TUR").string() + "\t0 points\t5 waypoints\n");
  // GC0, PK0, GC1, GC2, FN2.
  r = RunTool({"info", (dir / "pq.TUR").string()});
  EXPECT_NE(r.out.find("\tPK0\n2\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tGC2\n4\t"), std::string::npos) << r.out;

  Write("bad.zip", "PK\3\4 no archive");
  r = RunTool({"import", (dir / "bad.zip").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Error in ZIP file"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.TUR"));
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
  r = RunTool({"import", "--filter", "pdf", doc});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.rfind("quillfer-tool import: unknown filter 'pdf'", 0), 0u) << r.err;
  EXPECT_EQ(RunTool({"import", "--bogus", doc}).exitCode, 2);
}

// One rule for every format: 1 only when the import ended with an error
// and stored nothing; what an error left stored counts as imported.
TEST_F(ImportTool, ExitCodesFollowOneRuleForEveryFormat) {
  const std::string gpxWpt = "<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>";
  const std::string kmlMark = "<Placemark><name>A</name><Point><coordinates>2,1,0</coordinates></Point></Placemark>";
  const std::string locWpt = "<waypoint><name id=\"A\">A</name><coord lat=\"1\" lon=\"2\"/></waypoint>";
  struct Case {
    const char* name;
    std::string bytes;
    int exitCode;
    const char* line;  // the tour line, empty when none
  } cases[] = {
      {"whole.gpx", "<gpx>" + gpxWpt + "</gpx>", 0, "\t0 points\t1 waypoints\n"},
      {"cut.gpx", "<gpx>" + gpxWpt + "<wpt lat=", 0, "\t0 points\t1 waypoints\n"},
      {"broken.gpx", "<gpx><wpt></gpx>", 1, ""},
      {"whole.kml", "<kml>" + kmlMark + "</kml>", 0, "\t0 points\t1 waypoints\n"},
      {"broken.kml", "<kml><Placemark></kml>", 1, ""},
      {"whole.loc", "<loc>" + locWpt + "</loc>", 0, "\t0 points\t1 waypoints\n"},
      {"cut.loc", "<loc>" + locWpt + "<waypoint>", 0, "\t0 points\t1 waypoints\n"},
      {"broken.loc", "<loc><waypoint></loc>", 1, ""},
      {"empty.txt", "# nothing\n", 0, "\t0 points\t0 waypoints\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Write(std::string("codes/") + c.name, c.bytes);
    const std::string tour = (dir / "codes" / fs::path(c.name).replace_extension(".TUR")).string();
    // A previous list that an import which stored nothing must leave alone.
    std::ofstream(tour, std::ios::binary) << "previous";
    const auto r = RunTool({"import", source});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, *c.line ? tour + c.line : "");
    if (c.exitCode == 1) {
      EXPECT_EQ(ReadFileBytes(tour), "previous");
      // The error message does not name the file; this line does.
      EXPECT_NE(r.err.find("quillfer-tool import: " + source + ": nothing imported\n"), std::string::npos) << r.err;
    }
  }
}

// A full disk: the import writes aside, so the list it would replace stays
// whole; the failure is said once and the exit code is 1.
TEST_F(ImportTool, AFullDiskKeepsThePreviousListAndSaysSoOnce) {
  testing::SmallVolume volume(160 * 1024);
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
  const std::string few = Write("src/few.gpx", Caches(300));
  const std::string many = Write("src/many.gpx", Caches(1200));
  const std::string source = (volume / "caches.gpx").string();
  const std::string tour = (volume / "caches.TUR").string();
  fs::create_symlink(few, source);
  auto r = RunTool({"import", source});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.out, tour + "\t0 points\t300 waypoints\n");
  // An older list's date (in its header), so that any write the failed
  // import makes into the list's header shows.
  {
    std::fstream list(tour, std::ios::binary | std::ios::in | std::ios::out);
    list.seekp(26);
    for (char c : std::string("2001/01/01 00:00:00")) list.put(c).put('\0');
  }
  const std::string before = ReadFileBytes(tour);
  ASSERT_NE(before.find(std::string("2\0" "0\0" "0\0" "1\0/\0", 10)), std::string::npos);

  fs::remove(source);
  fs::create_symlink(many, source);
  r = RunTool({"import", source});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("Error while writing file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The list kept its previous content."), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(tour), before);
  EXPECT_EQ(volume.Listing(), "caches.TUR\ncaches.gpx\n");  // no part file left
  r = RunTool({"import", tour});
  EXPECT_EQ(r.out, tour + "\t300 points\t300 waypoints\n");

  // Without a previous list nothing is left behind.
  fs::remove(tour);
  volume.FillLeaving(8 * 1024);
  r = RunTool({"import", source});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("Nothing was stored."), std::string::npos) << r.err;
  EXPECT_EQ(volume.Listing(), "caches.gpx\nfiller\n");
}

// A part file a killed import left is removed by the next import of that
// list; the list it was meant for is untouched until then.
TEST_F(ImportTool, TheNextImportRemovesAKilledImportsPartFile) {
  const std::string source = Write("k/caches.txt", kLines);
  Write("k/.caches.TUR.part-Ab12Cd", "half an import");
  Write("k/.other.TUR.part-Ab12Cd", "another list's");
  const auto r = RunTool({"import", source});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "k/.caches.TUR.part-Ab12Cd"));
  EXPECT_TRUE(fs::exists(dir / "k/.other.TUR.part-Ab12Cd"));
  EXPECT_TRUE(fs::exists(dir / "k/caches.TUR"));
}

}  // namespace
}  // namespace qf
