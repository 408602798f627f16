// Exported files in other programs' hands: GPX validates against the GPX
// 1.0 and 1.1 schemas (xmllint), and GPX, KML and LOC read back in gpsbabel
// with the same waypoints. Skipped when a peer tool or the schemas are
// missing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ExportTestSupport.h"
#include "geo/Geo.h"
#include "io/GpxExporter.h"
#include "io/KmlExporter.h"
#include "io/LocExporter.h"
#include "support/Program.h"

namespace qf {
namespace {

using testing::ExportEnv;
using testing::HaveProgram;
using testing::LoadTour;
using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::SamplePoint;

// &amp; must come last: "&amp;lt;" stands for the text "&lt;" and would otherwise end up as "<".
// Searching on from at + 1 keeps a freshly written "&" from being decoded a second time.
std::string Unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&apos;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::strlen(from), to);
  return s;
}

// The position and texts of one waypoint as read back; a text whose element is absent stays empty.
struct ReadWaypoint {
  double lat = 0, lon = 0;
  std::string name, desc;
};

// The text of the first <tag>...</tag> in text, or empty.
std::string Element(const std::string& text, const std::string& tag) {
  // Matches only an opening tag without attributes; the 2 added below steps over its "<" and ">".
  const std::size_t open = text.find("<" + tag + ">");
  if (open == std::string::npos) return {};
  const std::size_t from = open + tag.size() + 2;
  const std::size_t close = text.find("</" + tag + ">", from);
  return close == std::string::npos ? std::string() : Unescape(text.substr(from, close - from));
}

// Returns the raw value of an attribute, or empty if it is absent. The leading space keeps a
// longer name with the same ending from matching; the 3 skips that space, the equals sign and the
// opening quote.
std::string Attribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 3;
  return tag.substr(from, tag.find('"', from) - from);
}

// The waypoints of gpsbabel's GPX output.
std::vector<ReadWaypoint> ParseGpx(const std::string& gpx) {
  std::vector<ReadWaypoint> out;
  for (std::size_t at = gpx.find("<wpt "); at != std::string::npos; at = gpx.find("<wpt ", at + 1)) {
    const std::size_t tagEnd = gpx.find('>', at);
    const std::size_t end = gpx.find("</wpt>", at);
    // An element cut off in the middle ends the parse, so the waypoint count comes out short and
    // the caller's size check fails.
    if (tagEnd == std::string::npos || end == std::string::npos) break;
    const std::string tag = gpx.substr(at, tagEnd - at);
    const std::string body = gpx.substr(tagEnd + 1, end - tagEnd - 1);
    ReadWaypoint w;
    w.lat = std::strtod(Attribute(tag, "lat").c_str(), nullptr);
    w.lon = std::strtod(Attribute(tag, "lon").c_str(), nullptr);
    w.name = Element(body, "name");
    w.desc = Element(body, "desc");
    out.push_back(w);
  }
  return out;
}

// Writes one tour with known points and loads it again for the exporters. The points stay in
// memory as the expected values, so an exported file is compared with what went into the tour.
class ExportInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Waypoints all over the globe, with texts that need escaping.
    const std::pair<double, double> places[] = {{47.5, 11.25}, {-33.5, -70.25}, {0.0000001, -0.0000001},
                                                {89.9, 179.9}, {-89.9, -179.9}, {51.4779, -0.0015}};
    int n = 0;
    for (const auto& [lat, lon] : places) {
      SamplePoint track;
      // The track point lies 1000 geo units beside the named point of the same place, so the two
      // never share a position.
      track.lat = DegreesToGeo(lat) + 1000, track.lon = DegreesToGeo(lon), track.altitude = 1000 * n;
      points.push_back(track);
      SamplePoint p;
      // Altitudes run from -150 to 38735, so one lies below zero.
      p.lat = DegreesToGeo(lat), p.lon = DegreesToGeo(lon), p.altitude = -150 + 7777 * n;
      p.kind = SamplePoint::Named, p.symbol = n % 2 ? "Geocache" : "Multi-cache";
      // Holds all five characters that XML escapes, plus a non-ASCII letter. The number and the
      // quoted digit make each name unique; the digit works because n stays below 10.
      p.name = u"GC" + FromUtf8(std::to_string(1000 + n)) + u" Tom & Jerry's <M\u00FChle> \"" + WString(1, u'0' + n);
      p.description = u"Hint: under the stone & <moss>";
      points.push_back(p);
      ++n;
    }
    // points[0] is a track point, so this copies the first named one. The shop therefore shares
    // its position, and a reader that merged waypoints by position would fail the count.
    SamplePoint shop = points[1];
    shop.kind = SamplePoint::Category, shop.category = 517, shop.name = u"Corner shop";
    points.push_back(shop);
    path = testing::WriteTour(env, u"\\Tours\\Globe.TUR", points, u"All over the world's caches");
    tour = LoadTour(path);
  }

  // The points expected back as waypoints, in tour order: 7 of the 13, since the six track points
  // drop out. ExpectReadBack pairs them by index, so the order matters.
  std::vector<SamplePoint> Named() const {
    std::vector<SamplePoint> named;
    for (const SamplePoint& p : points)
      if (p.kind != SamplePoint::Track) named.push_back(p);
    return named;
  }

  // Reads a file back with gpsbabel as format and compares the waypoints;
  // viaDesc: the format's reader puts our names into the description.
  void ExpectReadBack(const char* format, WStringView exported, bool viaDesc) {
    // Every call writes to this same file, so the exit code is checked before reading; otherwise
    // the result of an earlier format could be compared instead.
    const std::filesystem::path out = env.dir / "babel.gpx";
    const ProgramResult babel =
        RunProgram("gpsbabel", {"-i", format, "-f", env.Host(exported).string(), "-o", "gpx", "-F", out.string()});
    ASSERT_EQ(babel.exitCode, 0) << babel.out << babel.err;
    const std::vector<ReadWaypoint> read = ParseGpx(ReadFileBytes(out));
    const std::vector<SamplePoint> named = Named();
    // Must stop here on a mismatch, because the loop indexes both lists with one counter. A track
    // point exported as a waypoint would also show up here.
    ASSERT_EQ(read.size(), named.size()) << format;
    for (std::size_t i = 0; i < read.size(); ++i) {
      // Compares with the stored geo value converted back, not with the degrees in places, so
      // rounding by DegreesToGeo does not count as an export error. 1e-7 degrees is about a
      // centimetre of latitude.
      EXPECT_NEAR(read[i].lat, GeoToDegrees(named[i].lat), 1e-7) << format << " " << i;
      EXPECT_NEAR(read[i].lon, GeoToDegrees(named[i].lon), 1e-7) << format << " " << i;
      EXPECT_EQ(viaDesc ? read[i].desc : read[i].name, ToUtf8(named[i].name)) << format << " " << i;
    }
  }

  ExportEnv env;
  std::vector<SamplePoint> points;
  WString path;
  std::unique_ptr<Tour> tour;
};

TEST_F(ExportInterop, GpxValidatesAgainstBothSchemas) {
  const std::filesystem::path xsd = testing::SharedTestData() / "real" / "xsd" / "gpx" / "topografix";
  // An empty path means that there is no shared test data at all, so it is tested before the
  // schema file is looked up.
  if (testing::SharedTestData().empty() || !std::filesystem::exists(xsd / "gpx10.xsd"))
    GTEST_SKIP() << "GPX schemas not found below the shared test data";
  if (!HaveProgram("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  // A time stamp with a name is the case whose child order matters.
  SamplePoint stamp = points[1];
  stamp.kind = SamplePoint::Stamp, stamp.name = u"Lunch";
  std::vector<SamplePoint> more = points;
  more.push_back(stamp);
  auto withStamp = LoadTour(testing::WriteTour(env, u"\\Tours\\Stamp.TUR", more, u"d"));
  // Both versions write to the same file name, so each export is validated before the next one
  // replaces it.
  for (char minor : {'0', '1'}) {
    for (Tour* t : {tour.get(), withStamp.get()}) {
      { GpxExporter gpx(t, u"\\Out\\", true, minor); }
      // The exporter's block has ended by now, so its destructor has run before xmllint opens the
      // file.
      const WString file = u"\\Out\\" + t->name + u".GPX";
      const std::string schema = (xsd / (minor == '0' ? "gpx10.xsd" : "gpx11.xsd")).string();
      const ProgramResult lint =
          RunProgram("xmllint", {"--noout", "--nonet", "--schema", schema, env.Host(file).string()});
      // EXPECT rather than ASSERT lets the remaining combinations of version and tour run after a
      // failure.
      EXPECT_EQ(lint.exitCode, 0) << "GPX 1." << minor << " " << ToUtf8(t->name) << ":\n" << lint.out << lint.err;
    }
  }
}

TEST_F(ExportInterop, GpsbabelReadsTheWaypointsBack) {
  if (!HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  for (char minor : {'0', '1'}) {
    { GpxExporter gpx(tour.get(), u"\\Out\\", true, minor); }
    // GPX and KML keep the name in the name element, so viaDesc is false.
    ExpectReadBack("gpx", u"\\Out\\Globe.GPX", false);
  }
  { KmlExporter kml(tour.get(), u"\\Out\\", true); }
  ExpectReadBack("kml", u"\\Out\\Globe.KML", false);
  { LocExporter loc(tour.get(), u"\\Out\\", true); }
  // gpsbabel calls the LOC format "geo", and its reader puts our names into the description, hence
  // true.
  ExpectReadBack("geo", u"\\Out\\Globe.LOC", true);
}

}  // namespace
}  // namespace qf
