// The KML reader's nearest-vertex index stores what the pass comparing every
// placemark with every vertex stores, byte for byte, on seeded random files:
// placemarks in random order around lines and rings on a coarse grid (so
// that vertices repeat and placemarks lie exactly as far from two of
// them), on vertices, far off the lines and at the threshold where the
// distance changes formula.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "KmlImportTestSupport.h"

namespace qf::testing {
namespace {

std::string Tuple(double lon, double lat, bool withAltitude) {
  char text[96];
  if (withAltitude)
    std::snprintf(text, sizeof text, "%.6f,%.6f,%d", lon, lat, static_cast<int>(lon * 10) % 700);
  else
    std::snprintf(text, sizeof text, "%.6f,%.6f", lon, lat);
  return text;
}

std::string RandomKml(std::mt19937& random) {
  std::uniform_int_distribution<int> cell(-12, 12);
  std::uniform_int_distribution<int> percent(0, 99);
  const double step = 0.01;  // the grid: about 1 km
  auto gridLon = [&] { return 8.0 + step * cell(random); };
  auto gridLat = [&] { return 49.0 + step * cell(random); };
  std::string body;
  std::string lines;
  std::vector<std::pair<double, double>> vertices;
  const int lineCount = 1 + static_cast<int>(random() % 3);
  for (int l = 0; l < lineCount; ++l) {
    const bool ring = percent(random) < 30;
    std::string coordinates;
    const int count = 2 + static_cast<int>(random() % 40);
    double firstLon = 0, firstLat = 0;
    for (int v = 0; v < count; ++v) {
      const double lon = gridLon(), lat = gridLat();
      if (v == 0) firstLon = lon, firstLat = lat;
      vertices.emplace_back(lon, lat);
      coordinates += Tuple(lon, lat, percent(random) < 90) + (v % 5 == 4 ? "\n" : " ");
    }
    if (ring) {
      coordinates += Tuple(firstLon, firstLat, true);
      lines += "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>" + coordinates +
               "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n";
    } else {
      lines += LineString(coordinates);
    }
  }
  const int placemarks = 1 + static_cast<int>(random() % 60);
  for (int p = 0; p < placemarks; ++p) {
    double lon, lat;
    const int kind = percent(random);
    if (kind < 40) {  // on the grid: ties between vertices
      lon = gridLon() + step / 2 * (random() % 3);
      lat = gridLat() + step / 2 * (random() % 3);
    } else if (kind < 55) {  // on a vertex
      const auto& v = vertices[random() % vertices.size()];
      lon = v.first, lat = v.second;
    } else if (kind < 75) {  // near the lines
      lon = gridLon() + std::uniform_real_distribution<double>(-0.004, 0.004)(random);
      lat = gridLat() + std::uniform_real_distribution<double>(-0.004, 0.004)(random);
    } else if (kind < 90) {  // about 100 km away, where the formula changes
      lon = 8.0 + std::uniform_real_distribution<double>(-1.5, 1.5)(random);
      lat = 49.0 + (percent(random) < 50 ? 1 : -1) * std::uniform_real_distribution<double>(0.85, 0.95)(random);
    } else {  // anywhere on Earth
      lon = std::uniform_real_distribution<double>(-180, 180)(random);
      lat = std::uniform_real_distribution<double>(-90, 90)(random);
    }
    body += Placemark("P" + std::to_string(p), Tuple(lon, lat, percent(random) < 80));
  }
  // Lines before, between or after the placemarks.
  const int where = percent(random);
  if (where < 30) return Kml(lines + body);
  if (where < 60) return Kml(body + lines);
  const std::size_t half = body.find("<Placemark>", body.size() / 2);
  return Kml(body.substr(0, half) + lines + (half == std::string::npos ? "" : body.substr(half)));
}

struct Imported {
  std::string bytes;  // the tour file
  std::vector<WString> names;
  std::int32_t waypoints = -1;
};

Imported Import(const std::string& xml, KmlReader::NearestSearch search) {
  Imported out;
  ReaderEnv env;
  {
    DeviceFile source = DeviceFile::Open(env.WriteSource(xml, "source.kml"), FileOpen::Read);
    if (!source) return out;
    env.kml = std::make_unique<KmlReader>(*env.document, true, KmlReader::Progress{}, search);
    if (!env.kml->ReadAll(source)) return out;
    out.waypoints = env.kml->Waypoints();
  }
  out.names = Names(env.Stored());
  out.bytes = ReadFileBytes(env.Host("import.TUR"));
  return out;
}

TEST(KmlImportNearest, IndexStoresWhatTheAllPairsPassStores) {
  std::mt19937 random(1019);
  int reordered = 0;
  for (int file = 0; file < 24; ++file) {
    const std::string xml = RandomKml(random);
    const Imported a = Import(xml, KmlReader::NearestSearch::Indexed);
    const Imported b = Import(xml, KmlReader::NearestSearch::AllPairs);
    ASSERT_FALSE(b.bytes.empty()) << xml;
    ASSERT_EQ(a.waypoints, b.waypoints) << xml;
    ASSERT_EQ(a.names, b.names) << xml;
    ASSERT_TRUE(a.bytes == b.bytes) << "file " << file << ":\n" << xml;
    ASSERT_EQ(b.names.size(), static_cast<std::size_t>(b.waypoints));
    // The lines put most files out of file order: the comparison covers
    // the ordering, not only the texts.
    std::vector<WString> fileOrder;
    for (std::size_t i = 0; i < b.names.size(); ++i) fileOrder.push_back(FromUtf8("P" + std::to_string(i)));
    reordered += b.names != fileOrder;
  }
  EXPECT_GT(reordered, 16);
}

}  // namespace
}  // namespace qf::testing
