// The LOC reader: which element feeds the name, symbol and description
// (the id, the link's caption and its text), positions and times, a file
// of the program's own LOC writer reading back, and broken input.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "KmlImportTestSupport.h"
#include "geo/Geo.h"
#include "io/LocExporter.h"

namespace qf::testing {
namespace {

// The tests hand LOC text to a fresh ReaderEnv and compare what Stored() reads back from the tour
// file with what the elements should give. Loc adds the XML declaration and the loc root, so a
// case spells out its waypoints only. Stored() lets the readers go and closes the document, so
// questions to env.loc have to come before it.
std::string Loc(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<loc version=\"1.0\" src=\"test\">\n" + std::string(body) +
         "</loc>\n";
}

TEST(LocImportReader, NameSymbolAndDescriptionRules) {
  const struct {
    const char* waypoint;
    const char16_t* name;
    // "!" stands wherever no type text survives. In the Spread case the line break is dropped, and
    // so is the next chunk, because the tab before Virtual starts it.
    const char* symbol;
    // Id and caption are joined by CR LF, and a line break inside the link text is stored as CR LF
    // too.
    const char16_t* description;
  } cases[] = {
      // The link's own text replaces what id and caption put there.
      {"<name id=\"GC1\">Old Mill</name><type>Geocache</type>"
       "<link text=\"Cache Details\">http://example.com/GC1</link>",
       u"Old Mill", "Geocache", u"http://example.com/GC1"},
      // A link without text keeps id and caption.
      {"<name id=\"GC1\">Old Mill</name><link text=\"Cache Details\"/>", u"Old Mill", "!", u"GC1\r\nCache Details"},
      {"<name id=\"GC1\"><![CDATA[Bob & Alice]]></name>", u"Bob & Alice", "!", u"GC1"},
      {"<link text=\"Cache Details\"></link>", u"", "!", u"Cache Details"},
      // Only a first attribute named id or text counts.
      {"<name x=\"1\" id=\"GC1\">N</name><link href=\"h\" text=\"T\"/>", u"N", "!", u""},
      {"<name id=\"GC1\">A &amp; B</name><type>Traditional Cache</type>", u"A & B", "Traditional Cache", u"GC1"},
      // Layout between the tags is no part of a name or type.
      // Chunks that start with a control character are dropped whole.
      {"<name id=\"GC1\">\n  Spread\n</name><type>\n\tVirtual</type>", u"  Spread", "!", u"GC1"},
      {"<link text=\"C\">line one\nline two</link>", u"", "!", u"line one\r\nline two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waypoint);
    ReaderEnv env;
    // The coord element comes after the case's own elements, so every case is a complete waypoint
    // with a position.
    ASSERT_TRUE(env.LocText(Loc(std::string("<waypoint>") + c.waypoint + "<coord lat=\"1\" lon=\"2\"/></waypoint>\n")));
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, c.name);
    EXPECT_EQ(stored[0].symbol, c.symbol);
    EXPECT_EQ(stored[0].description, c.description);
  }
}

TEST(LocImportReader, PositionFlagsAndTimeOfEveryWaypoint) {
  ReaderEnv env;
  // LOC waypoints here carry no time, so each point should get the clock's time. The comparison
  // below is exact and relies on the fake clock standing still during the import.
  const Seconds1980 created = env.platform.clock.Now();
  ASSERT_TRUE(
      env.LocText(Loc("<waypoint><name id=\"a\">A</name><coord lat=\"47.5\" lon=\"11.25\"/></waypoint>"
                      "<waypoint><coord lon=\"-86.6201166666667\" lat=\"-35.9962666666667\"/></waypoint>"
                      "<waypoint><name id=\"c\">C</name></waypoint>")));
  // The waypoint without coord counts as well.
  EXPECT_EQ(env.loc->Waypoints(), 3);
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].point.lat, DegreesToGeo(47.5));
  EXPECT_EQ(stored[0].point.lon, DegreesToGeo(11.25));
  // The second waypoint gives lon before lat, so the values must be matched by attribute name, not
  // by order.
  EXPECT_EQ(stored[1].point.lat, DegreesToGeo(-35.9962666666667));
  EXPECT_EQ(stored[1].point.lon, DegreesToGeo(-86.6201166666667));
  // Positions do not carry over to a waypoint without coord.
  EXPECT_EQ(stored[2].point.lat, 0);
  EXPECT_EQ(stored[2].point.lon, 0);
  for (const ReadBackPoint& p : stored) {
    // Both flags are expected even on the second waypoint, which has no texts at all.
    EXPECT_EQ(p.point.flags & kFlagBits, kPointAnnotated | kPointStandAlone);
    EXPECT_EQ(p.point.altitude, 0);
    EXPECT_EQ(p.point.speed, 0);
    EXPECT_EQ(p.point.time, created);
  }
  // A waypoint without name or description has no texts.
  EXPECT_EQ(stored[1].name, u"");
  EXPECT_EQ(stored[1].description, u"");
}

TEST(LocImportReader, ElementsOutsideAWaypointAreIgnored) {
  ReaderEnv env;
  ASSERT_TRUE(
      env.LocText(Loc("<name id=\"file\">File</name><link text=\"x\">y</link><coord lat=\"5\" lon=\"5\"/>"
                      "<waypoint><coord lat=\"1\" lon=\"1\"/></waypoint>")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, u"");
  EXPECT_EQ(stored[0].description, u"");
  EXPECT_EQ(stored[0].point.lat, DegreesToGeo(1.0));
}

TEST(LocImportReader, LongTextsAreCutAtTheirLimits) {
  ReaderEnv env;
  // Each text has its own letter, so a text landing in the wrong field shows at once. There is no
  // link, so the description comes from the id alone. Overlong texts are shortened and the import
  // still succeeds.
  ASSERT_TRUE(env.LocText(Loc("<waypoint><name id=\"" + std::string(50000, 'i') + "\">" + std::string(500, 'n') +
                              "</name><type>" + std::string(300, 't') +
                              "</type><coord lat=\"1\" lon=\"1\"/>"
                              "</waypoint>")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, WString(LocReader::kNameUnits, u'n'));
  EXPECT_EQ(stored[0].symbol, std::string(LocReader::kRecordSymbolChars, 't'));
  EXPECT_EQ(stored[0].description, WString(LocReader::kDescriptionUnits, u'i'));
}

TEST(LocImportReader, FileOfTheLocWriterReadsBack) {
  ReaderEnv env;
  struct Source {
    double lat, lon;
    const char* symbol;
    const char16_t* name;
    const char16_t* description;
  } sources[] = {
      {47.5, 11.25, "Geocache", u"Old Mill", u"http://example.com/cache?a=1&b=<2>"},
      {-33.25, -70.5, "Waypoint", u"M\u00FChle \u201Cdrei\u201D", u"under the stone"},
  };
  // A cache list of the program's own, exported as LOC.
  std::unique_ptr<Tour> tour;
  {
    TourDocument writer(nullptr, u"\\mine.TUR", -1, kTourMapCacheList, false);
    for (const Source& s : sources) {
      TourPoint p;
      p.lat = DegreesToGeo(s.lat);
      p.lon = DegreesToGeo(s.lon);
      ASSERT_TRUE(writer.AppendPoint(1, 1, 0, 0, true, kPointStandAlone, &p, true));
      // After AppendPoint the file position is just behind the new point, so going back
      // kTourPointBytes gives the point's start. This has to be read before AppendRecord writes
      // more, since WritePointTexts needs the point's offset.
      const auto end = writer.tour->fileHandle.Position();
      ASSERT_TRUE(end.has_value());
      const auto at = static_cast<std::uint32_t>(*end - kTourPointBytes);
      ASSERT_TRUE(writer.AppendRecord(s.symbol, 0, 0, 0));
      const WString name = s.name, description = s.description;
      ASSERT_TRUE(WritePointTexts(*writer.tour, at, &name, &description));
    }
    // The tour is taken out of the document so that it outlives the writer and can be exported
    // below.
    tour.reset(writer.ReleaseTour());
  }
  {
    // The inner scope ends the exporter before the import opens mine.LOC.
    LocExporter exporter(tour.get(), u"\\", true);
    ASSERT_TRUE(exporter.Succeeded());
  }
  ASSERT_TRUE(env.Loc(env.Host("mine.LOC")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i].name, sources[i].name);
    EXPECT_EQ(stored[i].symbol, sources[i].symbol);
    EXPECT_EQ(stored[i].description, sources[i].description);
    // Positions pass through decimal text on the way, so they may come back one unit off.
    EXPECT_LE(std::abs(stored[i].point.lat - DegreesToGeo(sources[i].lat)), 1);
    EXPECT_LE(std::abs(stored[i].point.lon - DegreesToGeo(sources[i].lon)), 1);
  }
}

TEST(LocImportReader, BrokenFilesKeepTheWaypointsBeforeTheBreak) {
  const std::string one = "<waypoint><name id=\"a\">A</name><coord lat=\"1\" lon=\"1\"/></waypoint>\n";
  const struct {
    // In the first case the 30 characters cut off are 7 for the loc end tag and its line break, 12
    // for the waypoint end tag and its line break, and 11 from the coord tag. The text then ends
    // inside the second waypoint's lat value. The garbage case passes its length of 10, because
    // its first byte is zero and would otherwise end the string.
    std::string xml;
    // A waypoint counts once its end tag has been read. In the third case two are complete and the
    // third is still open when the loc end tag comes, so 2 are kept.
    std::size_t kept;
  } cases[] = {
      {Loc(one + one).substr(0, Loc(one + one).size() - 30), 1},
      {Loc(one + "<waypoint><name>&nope;</name></waypoint>"), 1},
      {Loc(one + one + "<waypoint></loc>"), 2},
      {"", 0},
      {std::string("\x00\x01\x02garbage", 10), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    ReaderEnv env;
    EXPECT_FALSE(env.LocText(c.xml));
    EXPECT_TRUE(env.loc->Failed());
    // Waypoints() is signed, hence the cast. The reader's count and the points in the file must
    // agree even after a failure.
    EXPECT_EQ(env.loc->Waypoints(), static_cast<std::int32_t>(c.kept));
    EXPECT_EQ(env.Stored().size(), c.kept);
  }
}

TEST(LocImportReader, BinaryGarbageAndEntityBombsAreRejected) {
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated. Sizes
  // run from 700 to 1177 bytes.
  std::mt19937 random(1745329);
  for (int round = 0; round < 10; ++round) {
    std::string bytes(700 + round * 53, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    ReaderEnv env;
    EXPECT_FALSE(env.LocText(bytes));
    EXPECT_TRUE(env.Stored().empty());
  }
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE loc [\n<!ENTITY e0 \"hahahahahahahahahaha\">\n";
  for (int i = 1; i <= 12; ++i) {
    bomb += "<!ENTITY e" + std::to_string(i) + " \"";
    // Each entity names the one before it ten times, so e1 stands for 10 copies of e0, e2 for 100
    // and e12 for 10^12, from a text of under a kilobyte.
    for (int k = 0; k < 10; ++k) bomb += "&e" + std::to_string(i - 1) + ";";
    bomb += "\">\n";
  }
  bomb += "]>\n<loc><waypoint><name id=\"x\">&e12;</name></waypoint></loc>\n";
  ReaderEnv env;
  EXPECT_FALSE(env.LocText(bomb));
  // The exact code shows that expat's amplification limit stopped the parse, not some other syntax
  // error.
  EXPECT_EQ(env.loc->ErrorCode(), static_cast<int>(XML_ERROR_AMPLIFICATION_LIMIT_BREACH));
}

TEST(LocImportReader, BlockSizeDoesNotChangeTheResult) {
  const std::string xml =
      Loc("<waypoint><name id=\"GC1\"><![CDATA[Mountain Bike Heaven]]></name><coord lat=\"35.97\" lon=\"-87.13\"/>"
          "<type>geocache</type><link text=\"Cache Details\">http://example.com/?ID=3771</link></waypoint>\n");
  // Blocks of 1 and 5 bytes split tags, the CDATA marker and the texts themselves, so the reader
  // has to carry its state from block to block.
  for (std::size_t block : {LocReader::kBlockBytes, std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(block);
    ReaderEnv env;
    ASSERT_TRUE(env.LocText(xml, block));
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, u"Mountain Bike Heaven");
    // Link text may arrive in several pieces. The first has to replace id and caption and the
    // later ones have to be added to it, or only the tail would remain.
    EXPECT_EQ(stored[0].description, u"http://example.com/?ID=3771");
    EXPECT_EQ(stored[0].symbol, "geocache");
  }
}

}  // namespace
}  // namespace qf::testing
