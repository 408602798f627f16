// The text importer: the scan of one line, the point it makes, the line
// reader's line-end rules, and whole files through the driver.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geo/Geo.h"
#include "io/ImportDriverTestSupport.h"
#include "io/TxtImport.h"

namespace qf {
namespace {

using testing::ImportEnv;

constexpr char kOldMill[] = "47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, Geocache, Old Mill";

TEST(TxtScan, ConversionsCountSeparatorsToo) {
  struct Case {
    const char* line;
    int conversions;
  };
  const Case cases[] = {
      {kOldMill, 23},
      {"47.5;11.25;512.5;0", 7},
      {"47.5,,;;11.25", 3},                                           // a run of separators is one
      {"  47.5 11.25", 3},                                            // blanks before a number are skipped
      {"47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, ", 20},       // waypoint without symbol
      {"47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, Geo cache", 21},
      {"47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00", 19},         // no separator after the seconds
      {"# Exported Tour", 0},
      {"Lat, Lon", 0},
      {"", -1},
  };
  for (const Case& c : cases) {
    TxtFields fields;
    EXPECT_EQ(ScanTxtLine(c.line, fields), c.conversions) << c.line;
  }
}

TEST(TxtScan, FieldsOfAWaypointLine) {
  TxtFields f;
  ASSERT_EQ(ScanTxtLine(kOldMill, f), 23);
  EXPECT_DOUBLE_EQ(f.latitude, 47.5);
  EXPECT_DOUBLE_EQ(f.longitude, 11.25);
  EXPECT_DOUBLE_EQ(f.elevation, 512.5);
  EXPECT_DOUBLE_EQ(f.speed, 12.5);
  EXPECT_EQ(f.year, 2009);
  EXPECT_EQ(f.month, 11);
  EXPECT_EQ(f.day, 16);
  EXPECT_EQ(f.hour, 7);
  EXPECT_EQ(f.minute, 5);
  EXPECT_EQ(f.second, 0);
  EXPECT_EQ(f.symbol, "Geocache");  // the blank after the comma belongs to the separator
  EXPECT_EQ(f.name, "Old Mill");    // blanks inside a text belong to it

  const TourPoint p = TxtPoint(f);
  EXPECT_EQ(p.altitude, 51250);
  EXPECT_EQ(p.speed, 125);
  EXPECT_EQ(p.lat, DegreesToGeo(47.5));
  EXPECT_EQ(p.lon, DegreesToGeo(11.25));
  EXPECT_EQ(p.time, ToSeconds1980(2009, 11, 16, 7, 5, 0));
}

TEST(TxtScan, ShortLineKeepsThePreviousLinesTimeAndATextFieldNeverOverflows) {
  TxtFields f;
  ASSERT_EQ(ScanTxtLine(kOldMill, f), 23);
  ASSERT_EQ(ScanTxtLine("48.25;-12.5", f), 3);
  EXPECT_DOUBLE_EQ(f.latitude, 48.25);
  EXPECT_DOUBLE_EQ(f.longitude, -12.5);
  EXPECT_DOUBLE_EQ(f.elevation, 512.5);
  EXPECT_EQ(TxtPoint(f).time, ToSeconds1980(2009, 11, 16, 7, 5, 0));
  EXPECT_EQ(f.symbol, "");

  const std::string longName = "1,2,3,4,5,6,7,8,9,10,S," + std::string(400, 'x');
  ASSERT_EQ(ScanTxtLine(longName, f), 23);
  EXPECT_EQ(f.name.size(), 255u - 23u);  // the part of the line a scan looks at
}

TEST(TxtScan, CalendarNumbersOutOfRangeAreKeptInRange) {
  struct Case {
    const char* date;
    Seconds1980 expected;
  };
  const Case cases[] = {
      {"2009/13/16, 07:05:00", ToSeconds1980(2009, 12, 16, 7, 5, 0)},
      {"2009/0/16, 07:05:00", ToSeconds1980(2009, 1, 16, 7, 5, 0)},
      {"2009/-7/16, 07:05:00", ToSeconds1980(2009, 1, 16, 7, 5, 0)},
      {"1970/5/40, 25:61:99", ToSeconds1980(1980, 5, 31, 23, 59, 59)},
      // A year far out must neither take ages nor wrap the 32-bit seconds.
      {"2000000000/1/1, 0:0:0", ToSeconds1980(2115, 1, 1, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    TxtFields f;
    const std::string line = std::string("1, 2, 3, 4, ") + c.date;
    ASSERT_EQ(ScanTxtLine(line, f), 19) << line;
    EXPECT_EQ(TxtPoint(f).time, c.expected) << c.date;
  }
}

TEST(TxtScan, HostileNumbersStayWithinTheRecord) {
  TxtFields f;
  ASSERT_EQ(ScanTxtLine("nan, 1e300, -1e300, 1e12", f), 7);
  const TourPoint p = TxtPoint(f);
  EXPECT_EQ(p.lat, 0);
  EXPECT_EQ(p.lon, DegreesToGeo(1e300));
  EXPECT_EQ(p.altitude, INT32_MIN);
}

// --- line reader --------------------------------------------------------------------------

std::vector<std::string> ReadLines(const std::string& content) {
  testing::TempDir dir;
  const auto path = dir / "lines.txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  DeviceFile file = DeviceFile::Open(path, FileOpen::Read);
  TxtLineReader reader(file);
  std::vector<std::string> lines;
  while (auto line = reader.Next()) lines.emplace_back(*line);
  return lines;
}

TEST(TxtLines, LineEndRules) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string content;
    Lines lines;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\rb\n\r", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\nb\n", {"a", "b"}},          // a doubled line end is one
      {"a\n\n\nb\n", {"a", "", "b"}},    // the third makes an empty line
      {"a\nlast", {"a"}},                // a last line without its end is not read
      {"", {}},
      {std::string(254, 'x') + "\n" + "b\n", {std::string(254, 'x'), "b"}},
      {std::string(255, 'x') + "\nb\n", {}},  // line end at index 255 ends the reading
      {"a\n" + std::string(10000, 'x') + "\nb\n", {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.content), c.lines) << c.content.substr(0, 20);
}

TEST(TxtLines, ReadsLinesAcrossItsBufferBoundary) {
  // Lines of 99 bytes and their ends straddle every internal buffer edge.
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    std::string line = std::to_string(i) + std::string(95, 'y');
    line.resize(99, 'z');
    expected.push_back(line);
    content += line + (i % 2 ? "\r\n" : "\n");
  }
  EXPECT_EQ(ReadLines(content), expected);
}

// --- whole files --------------------------------------------------------------------------

TEST(TxtImportFile, ImportsWaypointsTrackPointsAndSkipsCommentsAndText) {
  ImportEnv env;
  const WString source = env.Write("caches.txt",
                                   "# Exported Tour\r\n"
                                   + std::string(kOldMill) + "\r\n"
                                   "Latitude, Longitude\r\n"
                                   "47.5;11.25;512.5;0\r\n");
  const ImportResult result = env.driver->ImportFile(source, false);
  ASSERT_EQ(result.status, ImportStatus::Started);
  EXPECT_EQ(result.tourPath, u"\\caches.TUR");
  env.driver->WaitForImports();

  EXPECT_EQ(env.Summaries(), std::vector<WString>{u"2 track points and 1 waypoints/POI's imported!"});
  const auto points = env.Walk(u"\\caches.TUR");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_TRUE(points[0].annotated);
  EXPECT_EQ(points[0].symbol, "Geocache");
  EXPECT_EQ(points[0].name, u"Old Mill");
  EXPECT_EQ(points[0].point.altitude, 51250);
  EXPECT_EQ(points[0].point.speed, 125);
  EXPECT_EQ(points[0].point.time, ToSeconds1980(2009, 11, 16, 7, 5, 0));
  EXPECT_FALSE(points[1].annotated);
  EXPECT_EQ(points[1].point.altitude, 51250);
  EXPECT_EQ(points[1].point.speed, 0);

  // The progress window ran to the end and was closed.
  const auto windows = env.platform.progress.created();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].initialText, u"Importing TXT file...");
  EXPECT_FALSE(windows[0].withOwner);
  EXPECT_EQ(windows[0].window->percent(), 100);
  EXPECT_TRUE(windows[0].window->Closed());

  // The tour is listed as a loaded cache list and was handed on.
  Tour* listed = dynamic_cast<Tour*>(env.list.FindByPath(kTourMapCacheList, u"\\caches.TUR"));
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->loaded, 1u);
  EXPECT_FALSE(env.list.IsInUse(listed));
  ASSERT_EQ(env.listener.tours().size(), 1u);
  EXPECT_EQ(env.listener.tours()[0].tour, listed);
}

TEST(TxtImportFile, OverlongLineEndsTheImportWithWhatWasStored) {
  ImportEnv env;
  std::string content = "1;2;3;4\n5;6;7;8\n" + std::string(10000, '9') + "\n" + kOldMill + "\n";
  const WString source = env.Write("long.txt", content);
  ASSERT_EQ(env.driver->ImportFile(source, false).status, ImportStatus::Started);
  env.driver->WaitForImports();
  EXPECT_EQ(env.Summaries(), std::vector<WString>{u"2 track points and 0 waypoints/POI's imported!"});
  EXPECT_EQ(env.Walk(u"\\long.TUR").size(), 2u);
}

TEST(TxtImportFile, LastLineWithoutLineEndIsNotImported) {
  ImportEnv env;
  const WString source = env.Write("end.txt", "1;2;3;4\n" + std::string(kOldMill));
  env.driver->ImportFile(source, false);
  env.driver->WaitForImports();
  EXPECT_EQ(env.Summaries(), std::vector<WString>{u"1 track points and 0 waypoints/POI's imported!"});
}

}  // namespace
}  // namespace qf
