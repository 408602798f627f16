// The TXT writer, byte for byte.

#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "io/TxtExporter.h"

namespace qf {
namespace {

using testing::ExportEnv;
using testing::LoadTour;
using testing::SamplePoint;

// Exports sample tours and compares the resulting TXT files with the exact text expected. A tour
// is written into the environment, loaded again and handed to a TxtExporter, which does its work
// in the constructor, so its counters can be read at once. The file is read back after the
// exporter has gone out of scope. Units, missing times, escaping and the batching of writes are
// covered this way.
class TxtWriter : public ::testing::Test {
 protected:
  ExportEnv env;
};

TEST_F(TxtWriter, SmallTourOneLinePerPoint) {
  auto tour = LoadTour(testing::WriteSmallTour(env));
  {
    TxtExporter txt(tour.get(), u"\\Out\\", false);
    EXPECT_EQ(txt.exported, 4);
  }
  // Code page 1252. The shop has no time: the placeholder keeps its symbol
  // in its place.
  EXPECT_EQ(env.Read(u"\\Out\\Trip.TXT"),
            "# Exported Tour\r\n# Name: Trip\r\n# Date: 2009/11/16 07:05:00\r\n\r\n"
            "\r\n57.2957795, 0.0000000, 1234.56, 12.5, 2009/11/16, 07:05:00"
            "\r\n47.4999997, 11.2500000, -0.50, 0.0, 2009/11/16, 07:10:30, Geocache, Tom & Jerry's <Cache>, "
            "\xDC"
            "ber die Br\xFC"
            "cke"
            "\r\n-33.4999995, -70.2499995, -1000.00, 0.3, 0000/00/00, 00:00:00, shop"
            "\r\n47.9999999, 10.9999996, -0.05, 0.0, 2009/11/16, 07:05:00"
            "\r\n");
  ASSERT_EQ(env.platform.messageBoxes.shown().size(), 1u);
  EXPECT_EQ(env.platform.messageBoxes.shown()[0].text, u"4 points exported to \\Out\\Trip.TXT!");
}

TEST_F(TxtWriter, OldVersionsInTheirUnitsWithSymbolsOnly) {
  SamplePoint p;
  // Coordinates are hundred-millionths of a radian: 47.5 degrees are stored as 82903139 and come
  // back as 47.4999997. Altitude and speed are whole units in these versions, so 512 is written as
  // 512.00, and the time of 5 is not written.
  p.lon = 19634954, p.lat = 82903139, p.altitude = 512, p.speed = 12, p.time = 5;
  p.symbol = "Geocache", p.name = u"Mill";
  for (std::uint32_t version : {5u, 6u}) {
    auto tour = LoadTour(testing::WriteOldTour(env, u"\\Old.TUR", version, {p}));
    { TxtExporter txt(tour.get(), u"\\", true); }
    // Metres and km/h, no time (the placeholder); the name only where
    // records have texts.
    EXPECT_EQ(env.Read(u"\\Old.TXT"), std::string("# Exported Tour\r\n# Name: Old\r\n# Date: ") + ToUtf8(tour->date) +
                                          "\r\n\r\n" +
                                          "\r\n47.4999997, 11.2500000, 512.00, 12.0, 0000/00/00, 00:00:00, Geocache" +
                                          (version == 6 ? ", Mill" : "") + "\r\n")
        << version;
  }
}

TEST_F(TxtWriter, TextsAreEscapedSoThatTheyStayWhole) {
  SamplePoint p;
  p.lon = 19634954, p.lat = 82903139, p.altitude = 51200, p.time = ToSeconds1980(2009, 11, 16, 7, 5, 0);
  p.kind = SamplePoint::Named;
  p.symbol = "Flag, Red";
  p.name = u"GC1: A/B; C\\D";
  p.description = u" Under the stone,\r\n3 m north";
  auto tour = LoadTour(testing::WriteTour(env, u"\\Esc.TUR", {p}));
  { TxtExporter txt(tour.get(), u"\\", true); }
  // The leading blank of the description gets a backslash because the importer would otherwise
  // take it as part of the separator.
  EXPECT_EQ(env.Read(u"\\Esc.TXT"),
            std::string("# Exported Tour\r\n# Name: Esc\r\n# Date: ") + ToUtf8(tour->date) +
                "\r\n\r\n\r\n47.4999997, 11.2500000, 512.00, 0.0, 2009/11/16, 07:05:00, "
                "Flag\\, Red, GC1\\: A\\/B\\; C\\\\D, \\ Under the stone\\,\\r\\n3 m north\r\n");
}

TEST_F(TxtWriter, ManyPointsAndALineLongerThanTheBuffer) {
  std::vector<SamplePoint> points(1000);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].lon = 1000 + static_cast<std::int32_t>(i);
    points[i].lat = 2000;
  }
  points[500].kind = SamplePoint::Named;
  points[500].symbol = "Geocache";
  points[500].description = WString(300000, u'x');  // longer than a block
  auto tour = LoadTour(testing::WriteTour(env, u"\\Many.TUR", points));
  std::uint64_t writes = 0;
  {
    TxtExporter txt(tour.get(), u"\\", true);
    writes = txt.Writes();
    EXPECT_EQ(txt.exported, 1000);
  }
  const std::string out = env.Read(u"\\Many.TXT");
  std::size_t lines = 0;
  for (std::size_t at = out.find("\r\n0.0011459, "); at != std::string::npos; at = out.find("\r\n0.0011459, ", at + 2))
    ++lines;
  EXPECT_EQ(lines, 1000u);
  // No name: its field stays, empty, before the description.
  EXPECT_NE(out.find(", Geocache, , " + std::string(300000, 'x') + "\r\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with(", -1000.00, 0.0\r\n"));  // the last line, then the closing CR LF
  // About 40 bytes a line: the header, the block that the long line
  // filled, the rest at the end; not one write per line.
  EXPECT_GE(writes, 3u);
  EXPECT_LE(writes, 4u);
}

}  // namespace
}  // namespace qf
