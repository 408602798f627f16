// KML and LOC waypoints reach the tour file as GPX ones do: each waypoint
// (its point, its record and, for LOC, its texts) in one write, and reading
// back gives the texts of every waypoint.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KmlImportTestSupport.h"

namespace qf::testing {
namespace {

std::string LocWaypoint(int i) {
  // Neighbouring caches: all in one tile, so no waypoint after the first
  // starts a block of its own.
  const std::string n = std::to_string(i);
  return "<waypoint><name id=\"GC" + n + "\">Cache " + n + "</name><coord lat=\"47.00" + n + "\" lon=\"11.00" + n +
         "\"/><type>Geocache</type><link text=\"Details\">http://example.com/" + n + "</link></waypoint>\n";
}

std::string KmlPlacemark(int i) {
  const std::string n = std::to_string(i);
  return Placemark("Mark " + n, "11.00" + n + ",47.00" + n + ",5",
                   "<description>near &lt;br&gt;the road " + n + "</description>");
}

struct Imported {
  std::uint64_t writes = 0;
  std::vector<ReadBackPoint> stored;
};

Imported Import(bool kml, int waypoints) {
  ReaderEnv env;
  std::string body;
  for (int i = 1; i <= waypoints; ++i) body += kml ? KmlPlacemark(i) : LocWaypoint(i);
  if (kml) {
    EXPECT_TRUE(env.KmlText(Kml(body)));
  } else {
    EXPECT_TRUE(env.LocText("<?xml version=\"1.0\"?>\n<loc version=\"1.0\">\n" + body + "</loc>\n"));
  }
  Imported out;
  out.writes = env.document->stats().writes;
  out.stored = env.Stored();
  return out;
}

TEST(ImportWrites, EveryFurtherWaypointCostsOneWrite) {
  for (bool kml : {false, true}) {
    SCOPED_TRACE(kml ? "KML" : "LOC");
    const Imported one = Import(kml, 1);
    const Imported four = Import(kml, 4);
    EXPECT_EQ(four.writes - one.writes, 3u);
    ASSERT_EQ(four.stored.size(), 4u);
    for (int i = 1; i <= 4; ++i) {
      SCOPED_TRACE(i);
      const ReadBackPoint& p = four.stored[static_cast<std::size_t>(i - 1)];
      const std::string n = std::to_string(i);
      EXPECT_TRUE(p.annotated);
      if (kml) {
        EXPECT_EQ(p.name, FromUtf8("Mark " + n));
        EXPECT_EQ(p.description, FromUtf8("near   \r\nthe road " + n));
        EXPECT_EQ(p.point.altitude, 500);
      } else {
        EXPECT_EQ(p.symbol, "Geocache");
        EXPECT_EQ(p.name, FromUtf8("Cache " + n));
        EXPECT_EQ(p.description, FromUtf8("http://example.com/" + n));
        EXPECT_EQ(p.point.flags & kPointStandAlone, kPointStandAlone);
      }
    }
  }
}

}  // namespace
}  // namespace qf::testing
