// The KML reader: placemarks ordered along the lines by their nearest
// vertex, the coordinate tokenizer in the layouts writers use, the
// styleUrl symbol rule, the description cleanup, and the texts written
// before their points (negative relative offsets) reading back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KmlImportTestSupport.h"
#include "geo/Geo.h"
#include "tours/TourFormat.h"

namespace qf::testing {
namespace {

// Vertices v1, v2, v3 along a parallel; placemarks a little north of each.
constexpr char kLine[] = "10.0,47.0,0 10.1,47.0,0 10.2,47.0,0 ";

TEST(KmlImportReader, PlacemarksAreOrderedAlongTheLine) {
  ReaderEnv env;
  // In the file C, B, A come first, then a far one nearest to v1 (west of
  // it), then the line.
  const std::string body = Placemark("F", "-10.0,47.0,0") + Placemark("C", "10.2,47.001,0") +
                           Placemark("B", "10.1,47.001,0") + Placemark("A", "10.0,47.001,0") + LineString(kLine);
  ASSERT_TRUE(env.KmlText(Kml(body)));
  EXPECT_EQ(env.kml->Waypoints(), 4);
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 4u);
  // v1 takes F and A in list order; F, the first point inserted at the
  // line's first vertex, carries the segment start.
  EXPECT_EQ(Names(stored), (std::vector<WString>{u"F", u"A", u"B", u"C"}));
  EXPECT_EQ(stored[0].point.flags & kFlagBits, kPointAnnotated | kPointSegmentStart);
  for (std::size_t i = 1; i < stored.size(); ++i) EXPECT_EQ(stored[i].point.flags & kFlagBits, kPointAnnotated);
  // An inserted waypoint keeps its own position, not the vertex's.
  EXPECT_EQ(stored[0].point.lon, DegreesToGeo(-10.0));
  EXPECT_EQ(stored[1].point.lat, DegreesToGeo(47.001));
}

TEST(KmlImportReader, WithoutLinesPlacemarksFollowFileOrder) {
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml(Placemark("C", "3,1,0") + Placemark("A", "1,1,0") + Placemark("B", "2,1,0"))));
  const auto stored = env.Stored();
  EXPECT_EQ(Names(stored), (std::vector<WString>{u"C", u"A", u"B"}));
  for (const ReadBackPoint& p : stored) EXPECT_EQ(p.point.flags & kFlagBits, kPointAnnotated);
}

TEST(KmlImportReader, UnmarkedImportFlagsInsertedPointsAsStandAlone) {
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml(Placemark("A", "10.0,47.001,0") + LineString(kLine)), KmlReader::kBlockBytes, false));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].point.flags & kFlagBits, kPointAnnotated | kPointSegmentStart | kPointStandAlone);
}

TEST(KmlImportReader, PointPositionAltitudeTimeAndTexts) {
  ReaderEnv env;
  const Seconds1980 created = env.platform.clock.Now();
  const std::string extra =
      "<description><![CDATA[First line<br>Second line<P>\xE2\x80\x9CQuoted\xE2\x80\x9E \xE2\x80\x93 "
      "more\xE2\x80\xA6]]></description><styleUrl>#msn_red-circle</styleUrl>";
  ASSERT_TRUE(env.KmlText(Kml(Placemark("Old Mill", "11.25,47.5,512", extra))));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  const TourPoint& p = stored[0].point;
  EXPECT_EQ(p.lat, DegreesToGeo(47.5));
  EXPECT_EQ(p.lon, DegreesToGeo(11.25));
  EXPECT_EQ(p.altitude, 51200);
  EXPECT_EQ(p.time, created);
  EXPECT_EQ(stored[0].symbol, "red-circle");
  // The texts were written in the first pass, before the point: their
  // offsets are "negative" and still lead back to them.
  EXPECT_EQ(stored[0].name, u"Old Mill");
  EXPECT_EQ(stored[0].description, u"First line  \r\nSecond line \r\n\"Quoted\" - more.");
}

TEST(KmlImportReader, DocumentDescriptionBecomesTheTourDescription) {
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(
      Kml("<description>All the caches</description>\n" + Placemark("A", "1,1,0", "<description>Mine</description>"))));
  EXPECT_EQ(env.Description(), u"All the caches");
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].description, u"Mine");
}

// A placemark without a name or description of its own (as the program
// writes time stamps) never takes those of the document or folder.
TEST(KmlImportReader, DocumentAndFolderTextsStayOffThePlacemarks) {
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml("<name>My trip</name>\n<description>Notes of the trip</description>\n"
                              "<Folder><name>Day 1</name><description></description>\n"
                              "<Placemark><Point><coordinates>1,1,0</coordinates></Point></Placemark>\n"
                              "<Placemark><name>B</name><Point><coordinates>2,1,0</coordinates></Point></Placemark>\n"
                              "</Folder>\n<Placemark><styleUrl>#Hotel</styleUrl>"
                              "<Point><coordinates>3,1,0</coordinates></Point></Placemark>\n")));
  EXPECT_EQ(env.Description(), u"Notes of the trip");
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(Names(stored), (std::vector<WString>{u"", u"B", u""}));
  for (const ReadBackPoint& p : stored) EXPECT_EQ(p.description, u"");
  EXPECT_EQ(stored[0].symbol, "!");
  EXPECT_EQ(stored[2].symbol, "Hotel");
}

TEST(KmlImportReader, CoordinateLayoutsReadEveryTuple) {
  // Placemarks near v1, v2, v3 listed in reverse: any vertex the tokenizer
  // misses moves its placemark to a neighbour and changes the order.
  struct Case {
    const char* name;
    std::string coordinates;
  } cases[] = {
      {"spaces", "10.0,47.0,0 10.1,47.0,0 10.2,47.0,0"},
      {"line breaks without indentation", "10.0,47.0,0\n10.1,47.0,0\n10.2,47.0,0"},
      {"Google Earth indentation", "\n\t\t\t\t10.0,47.0,0 10.1,47.0,0 10.2,47.0,0 \n\t\t\t"},
      {"one tuple per indented line", "\n    10.0,47.0,0\n    10.1,47.0,0\n    10.2,47.0,0\n  "},
      {"tab indented lines", "\n\t10.0,47.0,0\n\t10.1,47.0,0\n\t10.2,47.0,0\n"},
      {"spaces after commas", "10.0, 47.0, 0 10.1, 47.0, 0 10.2, 47.0, 0"},
      {"CR LF line ends", "10.0,47.0,0\r\n10.1,47.0,0\r\n10.2,47.0,0\r\n"},
  };
  const std::string placemarks =
      Placemark("C", "10.2,47.001,0") + Placemark("B", "10.1,47.001,0") + Placemark("A", "10.0,47.001,0");
  for (const Case& c : cases) {
    for (std::size_t block : {std::size_t{1}, std::size_t{7}, KmlReader::kBlockBytes}) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
      ReaderEnv env;
      ASSERT_TRUE(env.KmlText(Kml(placemarks + LineString(c.coordinates)), block));
      EXPECT_EQ(Names(env.Stored()), (std::vector<WString>{u"A", u"B", u"C"}));
    }
  }
}

TEST(KmlImportReader, LongUnindentedLineKeepsReadingPastTheTupleBuffer) {
  // Far more text than the 259-unit tuple buffer, tuples split only by
  // line breaks. Listed in reverse, so that two placemarks sharing a vertex
  // (because later vertices were lost) would swap.
  std::string coordinates;
  for (int i = 0; i < 60; ++i) coordinates += "10." + std::to_string(100 + i) + ",47.0,0\n";
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml(Placemark("Last", "10.159,47.001,0") + Placemark("Middle", "10.140,47.001,0") +
                              Placemark("First", "10.100,47.001,0") + LineString(coordinates))));
  EXPECT_EQ(Names(env.Stored()), (std::vector<WString>{u"First", u"Middle", u"Last"}));
}

TEST(KmlImportReader, TuplesOfTwoNumbersHaveAnUnknownAltitude) {
  // KML lets the altitude out; placemarks are then ordered along a line
  // of two-number tuples like any other.
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml(Placemark("C", "10.2,47.001") + Placemark("B", " 10.1,47.001 ") +
                              Placemark("A", "10.0,47.001,512") + LineString("10.0,47.0 10.1,47.0\n10.2,47.0"))));
  EXPECT_EQ(env.kml->Waypoints(), 3);
  const auto stored = env.Stored();
  ASSERT_EQ(Names(stored), (std::vector<WString>{u"A", u"B", u"C"}));
  EXPECT_EQ(stored[0].point.altitude, 51200);
  EXPECT_EQ(stored[1].point.altitude, kUnknownAltitude);
  EXPECT_EQ(stored[2].point.altitude, kUnknownAltitude);
  EXPECT_EQ(stored[2].point.lon, DegreesToGeo(10.2));
  EXPECT_EQ(stored[2].point.lat, DegreesToGeo(47.001));
}

TEST(KmlImportReader, CoordinateTextsThatAreNoTuple) {
  // One number, or nothing: no position, so no waypoint.
  for (const char* coordinates : {"11.25", "11.25,", ",47.5", " ", "x,y"}) {
    SCOPED_TRACE(coordinates);
    ReaderEnv env;
    ASSERT_TRUE(env.KmlText(Kml(Placemark("A", coordinates))));
    EXPECT_TRUE(env.Stored().empty());
  }
}

TEST(KmlImportReader, UnreadableLineStillLetsPlacemarksThrough) {
  // The line has no readable vertex: the placemark is appended, not lost.
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml(Placemark("A", "11.25,47.5,0") + LineString("10.0 47.0 10.1 47.0"))));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].point.flags & kFlagBits, kPointAnnotated);
}

TEST(KmlImportReader, RepeatedNearestVertexInsertsThePlacemarkOnce) {
  // A closed ring passes its first vertex twice, a route there and back
  // every vertex but the last: each placemark goes in where the lines
  // first reach its vertex.
  const std::string polygon =
      "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>"
      "10.0,47.0,0 10.1,47.0,0 10.1,47.1,0 10.0,47.0,0 "
      "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n";
  {
    ReaderEnv env;
    ASSERT_TRUE(env.KmlText(Kml(Placemark("Corner", "10.0,46.999,0") + Placemark("Top", "10.1,47.101,0") + polygon)));
    EXPECT_EQ(env.kml->Waypoints(), 2);
    const auto stored = env.Stored();
    EXPECT_EQ(Names(stored), (std::vector<WString>{u"Corner", u"Top"}));
    // A polygon starts no segment.
    for (const ReadBackPoint& p : stored) EXPECT_EQ(p.point.flags & kFlagBits, kPointAnnotated);
  }
  {
    ReaderEnv env;
    ASSERT_TRUE(env.KmlText(Kml(Placemark("Back", "10.0,47.001,0") + Placemark("Turn", "10.2,47.001,0") +
                                Placemark("Middle", "10.1,47.001,0") +
                                LineString("10.0,47.0,0 10.1,47.0,0 10.2,47.0,0 10.1,47.0,0 10.0,47.0,0"))));
    EXPECT_EQ(env.kml->Waypoints(), 3);
    EXPECT_EQ(Names(env.Stored()), (std::vector<WString>{u"Back", u"Middle", u"Turn"}));
  }
}

TEST(KmlImportReader, SegmentStartFlagsOnlyTheFirstInsertionOfEachLine) {
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml(Placemark("A1", "10.0,47.001,0") + Placemark("A2", "10.0,46.999,0") +
                              Placemark("B", "10.1,47.001,0") + Placemark("D", "20.0,47.001,0") + LineString(kLine) +
                              LineString("20.0,47.0,0 20.1,47.0,0 "))));
  const auto stored = env.Stored();
  ASSERT_EQ(Names(stored), (std::vector<WString>{u"A1", u"A2", u"B", u"D"}));
  const std::uint32_t expected[] = {kPointSegmentStart, 0, 0, kPointSegmentStart};
  for (std::size_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ(stored[i].point.flags & kFlagBits, kPointAnnotated | expected[i]) << i;
}

TEST(KmlImportReader, PlacemarkWithoutNameOrStyleGetsExclamationMarkAndNoTexts) {
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml("<Placemark><Point><coordinates>1,2,3</coordinates></Point></Placemark>")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].symbol, "!");
  EXPECT_EQ(stored[0].name, u"");
  EXPECT_EQ(stored[0].description, u"");
}

TEST(KmlImportReader, SymbolIsCutToItsRecordSize) {
  ReaderEnv env;
  const std::string style = "<styleUrl>#" + std::string(40, 'x') + "</styleUrl>";
  ASSERT_TRUE(env.KmlText(Kml(Placemark("A", "1,2,3", style))));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].symbol, std::string(31, 'x'));
}

TEST(KmlImportReader, StyleUrlSymbolNames) {
  const struct {
    const char16_t* style;
    const char16_t* symbol;
  } cases[] = {
      {u"#msn_red-circle", u"red-circle"},
      {u"#Geocache", u"Geocache"},
      {u"#msn_ylw-pushpin2", u"ylw-pushpin"},
      {u"#sh_YLW-PUSHPIN", u"ylw-pushpin"},
      {u"#MSN_blu-blank_copy3", u"blu-blank"},
      {u"#sh_green", u"sh"},
      {u"Geocache_found", u"Geocache"},
      {u"#", u""},
      {u"!", u"!"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(KmlSymbolName(c.style), c.symbol) << ToUtf8(c.style);
}

TEST(KmlImportReader, MarkupCleanup) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"a<br>b", u"a  \r\nb"},
      {u"a<BR>b<Br>", u"a  \r\nb  \r\n"},
      {u"<p>x<P>", u" \r\nx \r\n"},
      {u"\u201Cq\u201E \u2026 \u2013", u"\"q\" . -"},
      {u"<br/> <b>bold</b>", u"<br/> <b>bold</b>"},
      {u"<b", u"<b"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    WString text = c.in;
    CleanDescriptionMarkup(text);
    EXPECT_EQ(text, c.out) << ToUtf8(c.in);
  }
}

TEST(KmlImportReader, LongTextsAreCutAtTheirLimits) {
  ReaderEnv env;
  const std::string longName(1000, 'n');
  const std::string longDescription(60000, 'd');
  ASSERT_TRUE(env.KmlText(Kml(Placemark(longName, "1,2,3", "<description>" + longDescription + "</description>"))));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, WString(KmlReader::kNameUnits, u'n'));
  EXPECT_EQ(stored[0].description, WString(KmlReader::kDescriptionUnits, u'd'));
}

TEST(KmlImportReader, MultiLineDescriptionGetsCrLf) {
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml(Placemark("A", "1,2,3", "<description>one\ntwo\nthree</description>")), 3));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].description, u"one\r\ntwo\r\nthree");
}

TEST(KmlImportReader, ProgressRisesOnceThroughTheFile) {
  // 250 vertices: two progress reports from the vertices, one per
  // placemark end, all from the one parse of the file.
  std::string coordinates;
  for (int i = 0; i < 250; ++i) coordinates += "10." + std::to_string(100 + i) + ",47.0,0 ";
  ReaderEnv env;
  const std::string xml = Kml(Placemark("A", "10.1,47.001,0") + LineString(coordinates));
  ASSERT_TRUE(env.KmlText(xml));
  ASSERT_EQ(env.progress.size(), 4u);
  for (std::uint64_t index : env.progress) EXPECT_LE(index, xml.size());
  // The bar never starts again.
  for (std::size_t i = 1; i < env.progress.size(); ++i) EXPECT_GE(env.progress[i], env.progress[i - 1]);
  EXPECT_GT(env.progress.back(), xml.size() / 2);
}

TEST(KmlImportReader, ReplacingTheNameOfAnImportedPointSupersedesItsOldBlock) {
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml(Placemark("Old", "1,2,3"))));
  auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  // The old name block is the first text block after the header.
  const std::vector<std::uint8_t> before = [&] {
    std::string bytes = ReadFileBytes(env.Host("import.TUR"));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }();
  std::uint32_t oldBlock = 0;
  for (std::uint32_t at = kFirstEntryOffset; at + 16 <= before.size(); at += 4) {
    if (LoadInt(before.data() + at) == kTagName && LoadWord(before.data() + at + 8) == 8 && before[at + 12] == 'O') {
      oldBlock = at;
      break;
    }
  }
  ASSERT_NE(oldBlock, 0u);
  ASSERT_LT(oldBlock, stored[0].offset);  // written before its point
  ASSERT_EQ(LoadWord(before.data() + oldBlock + 4), oldBlock);

  const WString newName = u"New";
  ASSERT_TRUE(WritePointTexts(*env.tour, stored[0].offset, &newName, nullptr));
  const std::string after = ReadFileBytes(env.Host("import.TUR"));
  EXPECT_EQ(LoadWord(reinterpret_cast<const std::uint8_t*>(after.data()) + oldBlock + 4), 0u);
  WString name, description;
  ASSERT_TRUE(ReadPointTexts(env.tour.get(), stored[0].offset, &name, &description));
  EXPECT_EQ(name, u"New");
}

}  // namespace
}  // namespace qf::testing
