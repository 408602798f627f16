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

// Follows a text file on its way from one line to a stored tour. ScanTxtLine fills a TxtFields and
// returns how far it got, TxtPoint turns those fields into the integer units of a TourPoint, and
// TxtLineReader cuts the bytes of a file into lines. The whole-file tests run the same path
// through the driver of ImportEnv, where WaitForImports has to return before the summary, the
// points or the progress window are looked at. Several tests share this waypoint line, so a change
// to it moves their expected counts, fields and points.
constexpr char kOldMill[] = "47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, Geocache, Old Mill";

// The result counts numbers, texts and separators alike, so a line that ends with a field gives an
// odd count. Four numbers with three separators make 7, the date and time bring it to 19, the
// separator after the seconds to 20, and symbol, name and description to 21, 23 and 25. A line
// that starts with no number gives 0, an empty one -1.
TEST(TxtScan, ConversionsCountSeparatorsToo) {
  struct Case {
    const char* line;
    // An empty symbol still takes its place in the count: with a name behind it the result is 23,
    // as if the symbol were there.
    int conversions;
  };
  const Case cases[] = {
      {kOldMill, 23},
      {"47.5;11.25;512.5;0", 7},
      {"47.5,,;;11.25", 3},                                      // a run of separators is one
      {"  47.5 11.25", 3},                                       // blanks before a number are skipped
      {"47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, ", 20},  // waypoint without symbol
      {"47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, Geo cache", 21},
      {"47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00", 19},  // no separator after the seconds
      {"47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, Geocache, Old Mill, Under the stone", 25},
      {"47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, , Old Mill", 23},  // a name without symbol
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

  // The point holds integers: altitude in hundredths, so 512.5 becomes 51250, and speed in tenths,
  // so 12.5 becomes 125.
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
  // The second scan goes into the same fields, because what this line leaves out has to come from
  // the line before. Latitude, separator and longitude make 3; elevation and time stay, while the
  // symbol is emptied.
  ASSERT_EQ(ScanTxtLine("48.25;-12.5", f), 3);
  EXPECT_DOUBLE_EQ(f.latitude, 48.25);
  EXPECT_DOUBLE_EQ(f.longitude, -12.5);
  EXPECT_DOUBLE_EQ(f.elevation, 512.5);
  EXPECT_EQ(TxtPoint(f).time, ToSeconds1980(2009, 11, 16, 7, 5, 0));
  EXPECT_EQ(f.symbol, "");

  // Ten numbers with ten separators make 20; S, a separator and the name bring the count to 23.
  const std::string longName = "1,2,3,4,5,6,7,8,9,10,S," + std::string(4000, 'x');
  ASSERT_EQ(ScanTxtLine(longName, f), 23);
  EXPECT_EQ(f.name, std::string(4000, 'x'));  // read whole
}

// Each calendar number is limited on its own and nothing carries over: hour 25 becomes 23, not one
// o'clock of the next day, and day 40 of May becomes 31.
TEST(TxtScan, CalendarNumbersOutOfRangeAreKeptInRange) {
  struct Case {
    const char* date;
    // Years stop at 1980, where the seconds begin, and at 2115, the last year that fits whole:
    // 2^32 seconds are about 136 years and run out early in 2116.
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
    // Four numbers, each with its separator, give 8 and the date and time add 11. A number out of
    // range still counts as converted, so the count alone does not reveal it.
    ASSERT_EQ(ScanTxtLine(line, f), 19) << line;
    EXPECT_EQ(TxtPoint(f).time, c.expected) << c.date;
  }
}

TEST(TxtScan, HostileNumbersStayWithinTheRecord) {
  TxtFields f;
  // Not-a-number and huge values count as numbers too, so the limits have to hold on the way to
  // integers: the first ends as 0, and -1e300 as the smallest 32-bit altitude.
  ASSERT_EQ(ScanTxtLine("nan, 1e300, -1e300, 1e12", f), 7);
  const TourPoint p = TxtPoint(f);
  EXPECT_EQ(p.lat, 0);
  // The expected value comes from the same conversion, so this line leaves the limit itself to
  // DegreesToGeo.
  EXPECT_EQ(p.lon, DegreesToGeo(1e300));
  EXPECT_EQ(p.altitude, INT32_MIN);
}

// --- line reader --------------------------------------------------------------------------

std::vector<std::string> ReadLines(const std::string& content) {
  testing::TempDir dir;
  const auto path = dir / "lines.txt";
  {
    // The inner block closes the stream, which writes out its buffer, before the file is opened
    // for reading. Binary mode matters because text mode on Windows would turn \n into \r\n and
    // change the line ends under test.
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  DeviceFile file = DeviceFile::Open(path, FileOpen::Read);
  TxtLineReader reader(file);
  std::vector<std::string> lines;
  while (auto line = reader.Next()) lines.emplace_back(*line);
  return lines;
}

// A line end takes one byte or two, so \r\n, \n\r and \n\n each end one line. The same pairing
// holds behind a skipped line, whose \n\n leaves no empty line in the result.
TEST(TxtLines, LineEndRules) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string content;
    Lines lines;
  };
  // A line of exactly kMaxLineBytes is still read; one byte more and it is dropped without a
  // trace, and the next line follows as usual.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\rb\n\r", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\nb\n", {"a", "b"}},        // a doubled line end is one
      {"a\n\n\nb\n", {"a", "", "b"}},  // the third makes an empty line
      {"a\nlast", {"a"}},              // a last line without its end is not read
      {"", {}},
      {std::string(254, 'x') + "\n" + "b\n", {std::string(254, 'x'), "b"}},
      // Long lines are read whole; longer than the longest, skipped.
      {std::string(255, 'x') + "\nb\n", {std::string(255, 'x'), "b"}},
      {"a\n" + std::string(100000, 'x') + "\r\nb\n", {"a", std::string(100000, 'x'), "b"}},
      {"a\n" + std::string(TxtLineReader::kMaxLineBytes, 'x') + "\nb\n",
       {"a", std::string(TxtLineReader::kMaxLineBytes, 'x'), "b"}},
      {"a\n" + std::string(TxtLineReader::kMaxLineBytes + 1, 'x') + "\r\nb\n", {"a", "b"}},
      {"a\n" + std::string(3 * TxtLineReader::kMaxLineBytes, 'x') + "\n\nb\n", {"a", "b"}},
      {"a\n" + std::string(3 * TxtLineReader::kMaxLineBytes, 'x'), {"a"}},
  };
  for (const Case& c : cases) {
    const Lines got = ReadLines(c.content);
    // A case can hold three times kMaxLineBytes, so a failure shows the line sizes and the first
    // 20 bytes; EXPECT_EQ on the two lists would print their contents.
    std::string sizes;
    for (const std::string& line : got) sizes += std::to_string(line.size()) + " ";
    EXPECT_TRUE(got == c.lines) << c.content.substr(0, 20) << " (" << c.content.size() << " bytes): lines of " << sizes;
  }
}

TEST(TxtLines, ReadsLinesAcrossItsBufferBoundary) {
  // Lines of 99 bytes and their ends straddle every internal buffer edge.
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    // The number makes each line different, so a lost, doubled or swapped line shows. Short
    // numbers are filled up with z to keep 99 bytes: 7 gets three of them, 1234 none.
    std::string line = std::to_string(i) + std::string(95, 'y');
    line.resize(99, 'z');
    expected.push_back(line);
    // Ends of one and two bytes alternate, so two lines take 201 bytes and the line ends drift
    // against a buffer of round size.
    content += line + (i % 2 ? "\r\n" : "\n");
  }
  EXPECT_EQ(ReadLines(content), expected);
}

// --- whole files --------------------------------------------------------------------------

TEST(TxtImportFile, ImportsWaypointsTrackPointsAndSkipsCommentsAndText) {
  ImportEnv env;
  // Four lines give two points: the comment and the heading begin with text, scan to 0 and store
  // nothing.
  const WString source = env.Write("caches.txt", "# Exported Tour\r\n" + std::string(kOldMill) +
                                                     "\r\n"
                                                     "Latitude, Longitude\r\n"
                                                     "47.5;11.25;512.5;0\r\n");
  const ImportResult result = env.driver->ImportFile(source, false);
  ASSERT_EQ(result.status, ImportStatus::Started);
  EXPECT_EQ(result.tourPath, u"\\caches.TUR");
  env.driver->WaitForImports();

  // A waypoint is counted among the track points as well, so two stored points, one of them
  // annotated, read as 2 and 1.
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
  // The cast gives null for a missing entry and for one that is no Tour. The checks below
  // dereference the pointer, so the test has to stop here.
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->loaded, 1u);
  EXPECT_FALSE(env.list.IsInUse(listed));
  ASSERT_EQ(env.listener.tours().size(), 1u);
  EXPECT_EQ(env.listener.tours()[0].tour, listed);
}

// Between texts a single separator counts, unlike between numbers, so two commas in a row leave a
// field empty. Once the description has begun, separators are plain text.
TEST(TxtScan, TextsAfterOneSeparatorEachWithEscapes) {
  const struct {
    // In the last case the bare colon ends the symbol as C, and the backslash before T stays in
    // the name.
    const char* tail;
    const char* symbol;
    const char* name;
    const char* description;
  } cases[] = {
      {", Geocache, Old Mill, Under the stone, 3 m north", "Geocache", "Old Mill", "Under the stone, 3 m north"},
      {", Flag\\, Red, GC1\\: A\\/B\\; C\\\\D, \\ x\\r\\ny", "Flag, Red", "GC1: A/B; C\\D", " x\r\ny"},
      {", , Old Mill", "", "Old Mill", ""},
      {", , , Only text", "", "", "Only text"},
      {";Geo cache;Mill", "Geo cache", "Mill", ""},
      {" Geocache", "Geocache", "", ""},
      // A backslash before anything else stays (files written before).
      {", C:\\Temp, a\\b", "C", "\\Temp", "a\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    TxtFields f;
    // An old name must go even when the line brings none, as with Geocache alone.
    f.name = "stale";
    // A count of 20 means that the separator after the seconds was passed and the texts were
    // reached; the exact count depends on how many there are.
    EXPECT_GE(ScanTxtLine(std::string("47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00") + c.tail, f), 20);
    EXPECT_EQ(f.symbol, c.symbol);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.description, c.description);
  }
  // Every text escaped reads back as itself.
  const std::string texts[] = {"a,b;c:d/e", " lead", "back\\slash\\", "two\r\nlines\n", "\\n", ""};
  // Six texts give 36 pairs, so each one also stands beside an empty one. A backslash followed by
  // the letter n must return as those two characters, not as a line feed, which works only if the
  // backslash itself is escaped.
  for (const std::string& symbol : texts) {
    for (const std::string& name : texts) {
      TxtFields f;
      ScanTxtLine("1, 2, 3, 4, 2009/11/16, 07:05:00, " + EscapeTxtText(symbol) + ", " + EscapeTxtText(name) + ", " +
                      EscapeTxtText(name + symbol),
                  f);
      EXPECT_EQ(f.symbol, symbol);
      EXPECT_EQ(f.name, name);
      EXPECT_EQ(f.description, name + symbol);
    }
  }
}

// An all-zero date and time mean no time and keep the symbol at its usual count of 21. The first
// second of 1980 is a real time, although it is 0 seconds.
TEST(TxtScan, NoTimePlaceholder) {
  TxtFields f;
  ASSERT_EQ(ScanTxtLine("1, 2, 3, 4, 0000/00/00, 00:00:00, shop", f), 21);
  EXPECT_TRUE(f.noTime);
  EXPECT_EQ(TxtPoint(f).time, kTxtNoTime);
  EXPECT_EQ(f.symbol, "shop");
  ASSERT_EQ(ScanTxtLine("1, 2, 3, 4, 1980/01/01, 00:00:00", f), 19);
  EXPECT_EQ(TxtPoint(f).time, 0u);
}

TEST(TxtImportFile, LongLinesAreReadWholeAndTheLongestSkipped) {
  ImportEnv env;
  const std::string description(5000, 'd');
  // The overlong line of nines lies between two waypoints, so Old Mill as the third point shows
  // that reading goes on behind it.
  std::string content = "1;2;3;4\n" + std::string("47.5, 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, Geocache, Long, ") +
                        description + "\n" + std::string(TxtLineReader::kMaxLineBytes + 10, '9') + "\n" + kOldMill +
                        "\n";
  const WString source = env.Write("long.txt", content);
  ASSERT_EQ(env.driver->ImportFile(source, false).status, ImportStatus::Started);
  env.driver->WaitForImports();
  EXPECT_EQ(env.Summaries(), std::vector<WString>{u"3 track points and 2 waypoints/POI's imported!"});
  const auto points = env.Walk(u"\\long.TUR");
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1].name, u"Long");
  EXPECT_EQ(points[1].description, FromUtf8(description));
  EXPECT_EQ(points[2].name, u"Old Mill");
}

TEST(TxtImportFile, LastLineWithoutLineEndIsNotImported) {
  ImportEnv env;
  // The waypoint line is complete but for its line end, and still it is dropped. A writer
  // therefore has to end its last line, as TxtExporter does with a closing CR LF.
  const WString source = env.Write("end.txt", "1;2;3;4\n" + std::string(kOldMill));
  env.driver->ImportFile(source, false);
  env.driver->WaitForImports();
  EXPECT_EQ(env.Summaries(), std::vector<WString>{u"1 track points and 0 waypoints/POI's imported!"});
}

}  // namespace
}  // namespace qf
