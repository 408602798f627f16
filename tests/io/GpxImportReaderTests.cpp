// The GPX reader's element rules: what each wpt stores, which texts become
// the POI's name and description, and how numbers and times are read.

#include <gtest/gtest.h>

#include <string>

#include "GpxImportTestSupport.h"
#include "geo/Geo.h"

namespace qf::testing {
namespace {

// Runs small GPX documents through the reader and compares what lands in the tour with exact
// expected values. A test builds a GpxImportEnv, wraps its body with Gpx(), calls Import() and
// then Stored(), which gives the points in file order. ImportFile() makes a new reader and copies
// readTracks into it, so that option has to be set before Import(). The unannotated count is
// filled in by Stored(), and counters asked of env.reader are taken before that call. Table tests
// use a fresh environment per case, so that nothing read in one case reaches the next.
constexpr char kOldMill[] =
    "<wpt lat=\"47.5\" lon=\"11.25\">\n"
    "  <time>2009-11-16T07:05:00Z</time>\n"
    "  <name>GC1234</name>\n"
    "  <desc>Old Mill (traditional cache)</desc>\n"
    "  <sym>Geocache</sym>\n"
    "  <groundspeak:cache id=\"1\" available=\"True\">\n"
    "    <groundspeak:name>Old Mill</groundspeak:name>\n"
    "    <groundspeak:placed_by>someone</groundspeak:placed_by>\n"
    "    <groundspeak:short_description html=\"False\">Short text.</groundspeak:short_description>\n"
    "    <groundspeak:long_description html=\"False\">Walk to the mill.\nLook around.</groundspeak:long_description>\n"
    "    <groundspeak:encoded_hints>under the stone</groundspeak:encoded_hints>\n"
    "    <groundspeak:travelbugs><groundspeak:travelbug><groundspeak:name>Bug</groundspeak:name>"
    "</groundspeak:travelbug></groundspeak:travelbugs>\n"
    "  </groundspeak:cache>\n"
    "</wpt>\n";

// Several texts compete here and the cache's own ones win: groundspeak:name replaces the code
// GC1234, and the long description replaces both desc and the short description. The travel bug's
// groundspeak:name comes later and has the same element name, but it is nested deeper and must not
// overwrite "Old Mill" with "Bug".
TEST(GpxImportReader, GeocacheBecomesPoiWithLongDescriptionAndHints) {
  GpxImportEnv env;
  ASSERT_TRUE(env.Import(Gpx(kOldMill)));
  EXPECT_EQ(env.reader->Waypoints(), 1);
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  const ReadBackPoint& w = stored[0];
  EXPECT_EQ(w.symbol, "Geocache");
  EXPECT_EQ(w.name, u"Old Mill");
  // The hint is not a field of its own. It is appended to the description after an empty line,
  // behind the HINT header, and the single \n inside the long description has become \r\n.
  EXPECT_EQ(w.description, u"Walk to the mill.\r\nLook around.\r\n\r\nHINT: under the stone");
  EXPECT_EQ(w.point.flags & (kPointStandAlone | kPointAnnotated), kPointStandAlone | kPointAnnotated);
  // Positions are integers in units of 1e-8 radian, 1745329.25... to a degree, with the fraction
  // cut off: 47.5 degrees give 82903139.47 and are stored as 82903139, 11.25 degrees give
  // 19634954.
  EXPECT_EQ(w.point.lat, static_cast<std::int32_t>(47.5 * 1745329.2519943295));
  EXPECT_EQ(w.point.lon, static_cast<std::int32_t>(11.25 * 1745329.2519943295));
  EXPECT_EQ(w.point.time, ToSeconds1980(2009, 11, 16, 7, 5, 0));
}

// The long description replaces the short one only when it holds text; an empty element must not
// wipe what was already read. With no groundspeak:name in the cache, the plain name stays as well.
TEST(GpxImportReader, ShortDescriptionStaysWhenLongOneIsEmpty) {
  GpxImportEnv env;
  ASSERT_TRUE(
      env.Import(Gpx("<wpt lat=\"1\" lon=\"2\"><name>GC1</name><groundspeak:cache>"
                     "<groundspeak:short_description>Short.</groundspeak:short_description>"
                     "<groundspeak:long_description></groundspeak:long_description>"
                     "</groundspeak:cache></wpt>\n")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, u"GC1");
  EXPECT_EQ(stored[0].description, u"Short.");
}

// Element names are matched as written, prefix and case included. The groundspeak elements count
// only inside groundspeak:cache, Name is not name, and a gs prefix is not taken for groundspeak.
// Gpx() does not declare gs, yet Import() must succeed, so the parser may not reject prefixes
// without a declaration.
TEST(GpxImportReader, CacheElementsOutsideACacheAreIgnored) {
  GpxImportEnv env;
  ASSERT_TRUE(
      env.Import(Gpx("<wpt lat=\"1\" lon=\"2\"><name>GC1</name>"
                     "<groundspeak:name>Not a cache</groundspeak:name>"
                     "<groundspeak:encoded_hints>no</groundspeak:encoded_hints>"
                     "<Name>case</Name><gs:cache><gs:name>prefix</gs:name></gs:cache></wpt>\n")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, u"GC1");
  EXPECT_EQ(stored[0].description, u"");
}

// The third waypoint follows one with the symbol Flag, which shows that the default is set again
// for each waypoint and not just once per file.
TEST(GpxImportReader, WaypointWithoutSymbolGetsExclamationMark) {
  GpxImportEnv env;
  ASSERT_TRUE(
      env.Import(Gpx("<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n"
                     "<wpt lat=\"1\" lon=\"2\"><sym>Flag</sym></wpt>\n"
                     "<wpt lat=\"1\" lon=\"2\"></wpt>\n")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].symbol, "!");
  EXPECT_EQ(stored[1].symbol, "Flag");
  EXPECT_EQ(stored[2].symbol, "!");
  // Only points with a name or description get texts.
  EXPECT_EQ(stored[2].name, u"");
  EXPECT_EQ(stored[2].description, u"");
}

// With readTracks left false, the track and route points are parsed but dropped. The desc elements
// of trk and rte come after the file's own desc and must not replace it as the tour description.
TEST(GpxImportReader, TrackOnlyFileStoresNothingButSetsTourDescription) {
  GpxImportEnv env;
  ASSERT_TRUE(
      env.Import(Gpx("<desc>My walks</desc>\n"
                     "<trk><name>T</name><desc>track text</desc><trkseg>\n"
                     "<trkpt lat=\"1\" lon=\"2\"><ele>5</ele><time>2009-01-01T00:00:00Z</time></trkpt>\n"
                     "</trkseg></trk>\n"
                     "<rte><desc>route text</desc><rtept lat=\"1\" lon=\"2\"/></rte>\n")));
  EXPECT_EQ(env.reader->Waypoints(), 0);
  EXPECT_TRUE(env.Stored().empty());
  EXPECT_EQ(env.Description(), u"My walks");
}

// Tracks, routes and waypoints share one list in file order: W is at index 0, the five track
// points are at 1 to 5, and X is at 6. The trkpt at 50, 50 is left out of both the count and the
// list.
TEST(GpxImportReader, TracksAndRoutesBecomeTrackPointsASegmentEach) {
  GpxImportEnv env;
  env.readTracks = true;
  ASSERT_TRUE(env.Import(
      Gpx("<wpt lat=\"1\" lon=\"1\"><name>W</name></wpt>\n"
          "<trk><name>T</name><trkseg>\n"
          "<trkpt lat=\"10\" lon=\"20\"><ele>5.5</ele><time>2009-01-01T10:00:00Z</time><sat>6</sat></trkpt>\n"
          "<trkpt lat=\"10.001\" lon=\"20\"><time>2009-01-01T10:00:05Z</time></trkpt>\n"
          "</trkseg><trkseg><trkpt lat=\"11\" lon=\"21\"><ele>-2</ele></trkpt></trkseg>\n"
          "<trkpt lat=\"50\" lon=\"50\"/></trk>\n"  // outside a segment: not a track point
          "<rte><rtept lat=\"12\" lon=\"22\"/><rtept lat=\"12.5\" lon=\"22\"><ele>7</ele></rtept></rte>\n"
          "<wpt lat=\"2\" lon=\"2\"><name>X</name></wpt>\n")));
  EXPECT_EQ(env.reader->Waypoints(), 2);
  EXPECT_EQ(env.reader->TrackPoints(), 5);
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 7u);
  EXPECT_EQ(env.unannotated, 5u);
  // Altitudes are in centimetres, so 5.5 m becomes 550 and -2 m becomes -200. A missing ele gives
  // kUnknownAltitude and not 0, which is a real height. A new trkseg or rte sets the segment flag
  // on its first point only.
  struct Expected {
    double lat, lon;
    std::int32_t altitude;
    bool segmentStart;
  } track[] = {{10, 20, 550, true},
               {10.001, 20, kUnknownAltitude, false},
               {11, 21, -200, true},
               {12, 22, kUnknownAltitude, true},
               {12.5, 22, 700, false}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TourPoint& p = stored[i + 1].point;
    EXPECT_FALSE(stored[i + 1].annotated);
    EXPECT_EQ(p.flags & kPointStandAlone, 0u);
    EXPECT_EQ((p.flags & kPointSegmentStart) != 0, track[i].segmentStart);
    EXPECT_EQ(p.lat, DegreesToGeo(track[i].lat));
    EXPECT_EQ(p.lon, DegreesToGeo(track[i].lon));
    EXPECT_EQ(p.altitude, track[i].altitude);
  }
  EXPECT_EQ(stored[1].point.time + 5, stored[2].point.time);
  EXPECT_EQ(stored[3].point.time, 0u) << "a track point without a time has none";
  // The points at 3 to 5 have no time and store 0, but they do not clear the remembered one: X
  // still gets 10:00:05 from the point at index 2.
  EXPECT_EQ(stored[6].point.time, stored[2].point.time) << "a waypoint without one takes the last time read";
  // The waypoints around the track keep their own texts and positions.
  EXPECT_EQ(stored[0].name, u"W");
  EXPECT_EQ(stored[6].name, u"X");
  EXPECT_EQ(stored[6].point.lat, DegreesToGeo(2));
  EXPECT_EQ(stored[6].point.altitude, kUnknownAltitude) << "no height left over from the route";
}

TEST(GpxImportReader, TrackPointsLeaveNoPositionToAWaypoint) {
  // A wpt without its own coordinates lies at 0, 0, whatever track points
  // came before it, inside a segment or not.
  for (const char* track :
       {"<trk><trkpt lat=\"10\" lon=\"20\"/></trk>", "<trk><trkseg><trkpt lat=\"10\" lon=\"20\"/></trkseg></trk>",
        "<rte><rtept lat=\"10\" lon=\"20\"/></rte>"}) {
    SCOPED_TRACE(track);
    // readTracks stays false, so the track point itself is not stored and the waypoint is the only
    // result. Its position must not leak even though the point was dropped.
    GpxImportEnv env;
    ASSERT_TRUE(env.Import(Gpx(std::string(track) + "<wpt><name>X</name></wpt>\n")));
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].point.lat, 0);
    EXPECT_EQ(stored[0].point.lon, 0);
  }
}

TEST(GpxImportReader, AWaypointHasOnlyItsOwnTextsAndNumbers) {
  // Names, descriptions, symbols and heights of the file, a route or a
  // track stay behind: a waypoint without texts of its own has no POI.
  GpxImportEnv env;
  ASSERT_TRUE(
      env.Import(Gpx("<metadata><name>File name</name><desc>File text</desc></metadata>\n"
                     "<name>Old name</name><desc>Old text</desc>\n"
                     "<wpt lat=\"1\" lon=\"1\"></wpt>\n"
                     "<wpt lat=\"1\" lon=\"1\"><desc>Own</desc><ele>12</ele></wpt>\n"
                     "<rte><name>Route name</name><rtept lat=\"5\" lon=\"5\"><sym>Flag</sym></rtept></rte>\n"
                     "<trk><name>Track name</name><desc>Track text</desc><trkseg>"
                     "<trkpt lat=\"2\" lon=\"2\"><ele>800</ele><name>Point name</name></trkpt></trkseg></trk>\n"
                     "<wpt lat=\"1\" lon=\"1\"></wpt>\n"
                     "<wpt lat=\"1\" lon=\"1\"><name>Mine</name></wpt>\n")));
  // The first waypoint comes after the file's texts and the third after a route symbol, a track
  // height of 800 m and a point name, so either would show a value left over from outside. Only
  // the second has a height: 12 m, stored as 1200.
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 4u);
  const WString names[] = {u"", u"", u"", u"Mine"};
  const WString descriptions[] = {u"", u"Own", u"", u""};
  const std::int32_t altitudes[] = {kUnknownAltitude, 1200, kUnknownAltitude, kUnknownAltitude};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i].name, names[i]);
    EXPECT_EQ(stored[i].description, descriptions[i]);
    EXPECT_EQ(stored[i].symbol, "!");
    EXPECT_EQ(stored[i].point.altitude, altitudes[i]);
    EXPECT_EQ(stored[i].point.lat, DegreesToGeo(1.0));
  }
  // The file's text outside every waypoint is still the tour's description.
  EXPECT_EQ(env.Description(), u"Old text");
}

// A hint made up of white space counts as none, but a hint with any other character is kept as it
// stands. In the last case the line breaks and the indent around "magnetic" survive, so the text
// starts on the line below the header.
TEST(GpxImportReader, BlankHintsAddNoHintHeader) {
  const struct {
    const char* hints;
    const char16_t* description;
  } cases[] = {
      {"<groundspeak:encoded_hints>\n    \n  </groundspeak:encoded_hints>", u"Long"},
      {"<groundspeak:encoded_hints> </groundspeak:encoded_hints>", u"Long"},
      {"<groundspeak:encoded_hints>\t</groundspeak:encoded_hints>", u"Long"},
      {"<groundspeak:encoded_hints></groundspeak:encoded_hints>", u"Long"},
      {"<groundspeak:encoded_hints>\n  magnetic\n</groundspeak:encoded_hints>",
       u"Long\r\n\r\nHINT: \r\n  magnetic\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hints);
    // Blocks of one byte can split the hint into other pieces than one large block does. Whether
    // it is blank has to be decided on the whole text, not on a single piece.
    for (std::size_t block : {std::size_t{1}, GpxReader::kBlockBytes}) {
      GpxImportEnv env;
      ASSERT_TRUE(
          env.Import(Gpx(std::string("<wpt lat=\"1\" lon=\"1\"><groundspeak:cache><groundspeak:long_description>"
                                     "Long</groundspeak:long_description>") +
                         c.hints + "</groundspeak:cache></wpt>\n"),
                     block));
      const auto stored = env.Stored();
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0].description, c.description);
    }
  }
}

TEST(GpxImportReader, NumbersOfElevationSpeedAndSatellites) {
  // The expected values are in stored units: altitude in hundredths of a metre, speed in tenths of
  // the file's unit, satellites as a plain count. So 512.5 gives 51250 and 12.5 gives 125. A speed
  // or sat that is absent or not a number is 0, and so is an ele of "nan".
  struct Case {
    const char* body;
    std::int32_t altitude;
    std::uint16_t speed;
    std::uint8_t sats;
  } cases[] = {
      {"<ele>512.5</ele><speed>12.5</speed><sat>7</sat>", 51250, 125, 7},
      // An empty ele stays 0 m; the next element's number is not taken for it.
      {"<ele></ele><sat>7</sat>", 0, 0, 7},
      {"<ele>\n</ele><speed>3</speed>", 0, 30, 0},
      {"<ele> -12.34</ele>", -1234, 0, 0},
      {"<ele>+1e2</ele>", 10000, 0, 0},
      // Out-of-range values are held at the limits of their fields.
      {"<ele>1e30</ele><speed>-5</speed><sat>999</sat>", INT32_MAX, 0, 255},
      {"<ele>nan</ele><speed>1e9</speed><sat>x</sat>", 0, 65535, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    GpxImportEnv env;
    ASSERT_TRUE(env.Import(Gpx(std::string("<wpt lat=\"1\" lon=\"1\">") + c.body + "</wpt>\n")));
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].point.altitude, c.altitude);
    EXPECT_EQ(stored[0].point.speed, c.speed);
    EXPECT_EQ(stored[0].point.satsUsed, c.sats);
  }
}

// Negative positions tell truncation from rounding down: -33.8568 degrees are -59091263.42 units
// and must be stored as -59091263, where rounding down would give -59091264. The self-closing wpt
// and its unknown attribute are accepted too.
TEST(GpxImportReader, PositionsTruncateTowardZero) {
  GpxImportEnv env;
  ASSERT_TRUE(
      env.Import(Gpx("<wpt lat=\"-33.8568\" lon=\"-151.2153\" extra=\"x\"/>\n"
                     "<wpt lat=\"bad\" lon=\"1e300\"/>\n")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].point.lat, static_cast<std::int32_t>(-33.8568 * 1745329.2519943295));
  EXPECT_EQ(stored[0].point.lon, static_cast<std::int32_t>(-151.2153 * 1745329.2519943295));
  // Text that is no number reads as 0. A number too large is held at the limit of the field, which
  // has to happen before the conversion, since casting an out-of-range double to int32_t is
  // undefined in C++.
  EXPECT_EQ(stored[1].point.lat, 0);
  EXPECT_EQ(stored[1].point.lon, INT32_MAX);
}

TEST(GpxImportReader, TimesAreReadWithSafeCalendarFields) {
  // The clock of the fake platform stands at 2009-03-23 12:00:00: the time
  // of a point before any time was read.
  const Seconds1980 start = ToSeconds1980(2009, 3, 23, 12, 0, 0);
  // The zone offset and the fraction of a second are ignored, so 07:05 at +02:00 stays 07:05. The
  // time of day counts only after a T; with a space it is dropped and midnight remains. The day is
  // limited by its month, leap years included: February 30 becomes the 28th in 2009 and the 29th
  // in 2008. Dates before 1980 give 0, and the year is held at 2115.
  struct Case {
    const char* time;
    Seconds1980 expected;
  } cases[] = {
      {"2009-11-16T07:05:00Z", ToSeconds1980(2009, 11, 16, 7, 5, 0)},
      {"2009-11-16T07:05:00.123+02:00", ToSeconds1980(2009, 11, 16, 7, 5, 0)},
      // Missing fields are the start of their range.
      {"2009", ToSeconds1980(2009, 1, 1, 0, 0, 0)},
      {"2009-11-16", ToSeconds1980(2009, 11, 16, 0, 0, 0)},
      {"2009-11-16 07:05:00", ToSeconds1980(2009, 11, 16, 0, 0, 0)},
      // Fields out of range are held inside it.
      {"2009-13-40T25:61:61Z", ToSeconds1980(2009, 12, 31, 23, 59, 59)},
      {"2009-00-00T-1:00:00Z", ToSeconds1980(2009, 1, 1, 0, 0, 0)},
      {"2009-02-30", ToSeconds1980(2009, 2, 28, 0, 0, 0)},
      {"2008-02-30", ToSeconds1980(2008, 2, 29, 0, 0, 0)},
      {"1970-06-01T12:00:00Z", 0},
      {"99999999999-01-01", ToSeconds1980(2115, 1, 1, 0, 0, 0)},
      // No number: the point keeps the time it had.
      {"yesterday", start},
      {"", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // The time last read carries over between points, so a shared environment would spoil the
    // cases that expect the start time.
    GpxImportEnv env;
    ASSERT_TRUE(env.Import(Gpx(std::string("<wpt lat=\"1\" lon=\"1\"><time>") + c.time + "</time></wpt>\n")));
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].point.time, c.expected);
  }
}

// Time is the exception among a waypoint's values: names, symbols and heights start afresh with
// each wpt, while the time stays until another one is read.
TEST(GpxImportReader, WaypointWithoutTimeKeepsThePreviousOne) {
  GpxImportEnv env;
  ASSERT_TRUE(
      env.Import(Gpx("<wpt lat=\"1\" lon=\"1\"><time>2010-05-06T01:02:03Z</time></wpt>\n"
                     "<wpt lat=\"1\" lon=\"1\"></wpt>\n")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].point.time, ToSeconds1980(2010, 5, 6, 1, 2, 3));
}

TEST(GpxImportReader, LineEndsBecomeCrLfWhateverTheBlockSize) {
  // The \r\n before "fifth" must not turn into \r\r\n: XML parsers hand it over as a single \n,
  // which is then expanded like the others. Small blocks also cut through \r\n and &amp;. The hint
  // here follows a plain desc, as the cache has no description.
  const std::string xml =
      Gpx("<wpt lat=\"1\" lon=\"1\"><name>N</name><desc>first\nsecond\n\nfourth &amp; more\r\nfifth</desc>"
          "<groundspeak:cache><groundspeak:encoded_hints>a\nb</groundspeak:encoded_hints></groundspeak:cache></wpt>\n");
  for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{64}, GpxReader::kBlockBytes}) {
    SCOPED_TRACE(block);
    GpxImportEnv env;
    ASSERT_TRUE(env.Import(xml, block));
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].description, u"first\r\nsecond\r\n\r\nfourth & more\r\nfifth\r\n\r\nHINT: a\r\nb");
  }
}

TEST(GpxImportReader, NamesDropChunksStartingWithControlCharacters) {
  GpxImportEnv env;
  // The tab and "Pin" arrive as one piece, so the whole symbol is dropped and the default takes
  // its place. The spaces before "Two" are not control characters and stay, while the dropped line
  // break joins "Two" and "lines".
  ASSERT_TRUE(env.Import(Gpx("<wpt lat=\"1\" lon=\"1\"><name>\n  Two\nlines</name><sym>\tPin</sym></wpt>\n")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  // Expat hands "\n", "  Two", "\n", "lines" over one by one.
  EXPECT_EQ(stored[0].name, u"  Twolines");
  EXPECT_EQ(stored[0].symbol, "!");
}

TEST(GpxImportReader, OverlongTextsAreCutAtTheirLimits) {
  // These lengths have to stay at or above the reader's limits. If kNameUnits, say, were raised
  // beyond 300, the name would no longer be cut and the comparison below would fail.
  const std::string longName(300, 'n');
  const std::string longSymbol(40, 's');
  const std::string longText(50000, 'd');
  GpxImportEnv env;
  ASSERT_TRUE(env.Import(Gpx("<wpt lat=\"1\" lon=\"1\"><name>" + longName + "</name><sym>" + longSymbol +
                             "</sym><desc>" + longText +
                             "</desc><groundspeak:cache><groundspeak:encoded_hints>"
                             "hint</groundspeak:encoded_hints></groundspeak:cache></wpt>\n"
                             "<wpt lat=\"1\" lon=\"1\"><name>next</name><desc>short</desc></wpt>\n")));
  // The description is already full when the hint arrives, so neither the hint nor its header is
  // added and the longest length is exactly the limit. The second waypoint shows that a full text
  // does not spill into the next one.
  EXPECT_EQ(env.reader->LongestDescription(), GpxReader::kDescriptionUnits);
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].name, WString(GpxReader::kNameUnits, u'n'));
  EXPECT_EQ(stored[0].symbol, std::string(GpxReader::kRecordSymbolChars, 's'));
  EXPECT_EQ(stored[0].description, WString(GpxReader::kDescriptionUnits, u'd'));
  EXPECT_EQ(stored[1].name, u"next");
  EXPECT_EQ(stored[1].description, u"short");
}

TEST(GpxImportReader, NonAsciiTextsAndSymbolsInTheCodePage) {
  GpxImportEnv env;
  ASSERT_TRUE(env.Import(Gpx("<wpt lat=\"1\" lon=\"1\"><name>Québec Ω</name><sym>Café</sym></wpt>\n")));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, u"Québec Ω");
  // Names are stored as UTF-16 and keep the Greek letter, but the record's symbol has one byte per
  // character: the two UTF-8 bytes of é become the single byte E9.
  EXPECT_EQ(stored[0].symbol, "Caf\xE9");
}

TEST(GpxImportReader, ProgressFollowsTheBytesConsumed) {
  std::string body;
  for (int i = 0; i < 20; ++i) body += "<wpt lat=\"1\" lon=\"1\"><name>W" + std::to_string(i) + "</name></wpt>\n";
  const std::string xml = Gpx(body);
  GpxImportEnv env;
  // A waypoint line is 43 or 44 bytes long, so a block of 100 bytes can hold more than one. The
  // strictly rising values below therefore need the position of the element itself, not the number
  // of bytes handed to the parser so far.
  ASSERT_TRUE(env.Import(xml, 100));
  ASSERT_EQ(env.progress.size(), 20u);
  for (std::size_t i = 1; i < env.progress.size(); ++i) EXPECT_GT(env.progress[i], env.progress[i - 1]);
  EXPECT_LT(env.progress.back(), xml.size());
  // After the last name only </wpt>, </gpx> and their line ends follow, 14 bytes in all. The last
  // report thus lies within 20 bytes of the end, whether it points at the start or the end of the
  // closing wpt tag.
  EXPECT_GT(env.progress.back(), xml.size() - 20);
}

}  // namespace
}  // namespace qf::testing
