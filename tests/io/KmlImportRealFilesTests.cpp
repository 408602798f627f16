// Every KML file of the shared samples imports: the parse succeeds, each
// stored waypoint's texts read back the same through the walk and through
// ReadPointTexts, every name is one the file holds; and the waypoints are
// the placemark points gpsbabel reads, each once, at its position, with its
// name and altitude (unknown where the tuple has none).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "KmlImportTestSupport.h"
#include "geo/Geo.h"
#include "support/Program.h"
#include "tours/TourFormat.h"

namespace qf::testing {
namespace {

std::vector<std::filesystem::path> SampleFiles(const char* folder, const char* extension) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path shared = SharedTestData();
  if (shared.empty() || !std::filesystem::is_directory(shared / "real" / folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(shared / "real" / folder))
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

TEST(KmlImportRealFiles, EverySampleImports) {
  const auto files = SampleFiles("kml", ".kml");
  if (files.empty()) GTEST_SKIP() << "no shared KML samples";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = ReadFileBytes(file);
    ReaderEnv env;
    EXPECT_TRUE(env.Kml(file));
    const std::int32_t waypoints = env.kml->Waypoints();
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(waypoints));
    for (const ReadBackPoint& p : stored) {
      EXPECT_TRUE(p.annotated);
      const std::string name = ToUtf8(p.name);
      EXPECT_TRUE(text.find(name) != std::string::npos || text.find(Escaped(name)) != std::string::npos) << name;
    }
  }
}

// One waypoint as both sides see it, for a comparison in position order
// (the reader orders placemarks along the lines, gpsbabel keeps file order).
struct Seen {
  std::int32_t lat = 0, lon = 0;
  std::string name;
  std::int32_t altitude = kUnknownAltitude;
  auto Key() const { return std::tie(lat, lon, name); }
  bool operator<(const Seen& other) const { return Key() < other.Key(); }
};

TEST(KmlImportRealFiles, EveryPlacemarkPointMatchesGpsbabel) {
  // Point placemarks only: gpsbabel's waypoints; the lines give the reader
  // no points of their own. Each placemark is stored once, with or without
  // an altitude in its tuple.
  const auto files = SampleFiles("kml", ".kml");
  if (files.empty()) GTEST_SKIP() << "no shared KML samples";
  if (!HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  std::size_t total = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::vector<Seen> expected;
    for (const CsvRow& row : GpsbabelWaypoints("kml", file)) {
      Seen w;
      w.lat = DegreesToGeo(std::strtod(Column(row, "Latitude").c_str(), nullptr));
      w.lon = DegreesToGeo(std::strtod(Column(row, "Longitude").c_str(), nullptr));
      w.name = Column(row, "Name");
      const std::string altitude = Column(row, "Altitude");
      if (!altitude.empty())
        w.altitude = static_cast<std::int32_t>(std::lround(std::strtod(altitude.c_str(), nullptr) * 100));
      expected.push_back(w);
    }
    ReaderEnv env;
    EXPECT_TRUE(env.Kml(file));
    std::vector<Seen> stored;
    for (const ReadBackPoint& p : env.Stored())
      stored.push_back(Seen{p.point.lat, p.point.lon, ToUtf8(p.name), p.point.altitude});
    ASSERT_EQ(stored.size(), expected.size());
    // gpsbabel prints six decimals: positions agree within 1e-6 degree,
    // close enough for the position order to be the same but for exact ties.
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      EXPECT_NEAR(stored[i].lat, expected[i].lat, 2.0);
      EXPECT_NEAR(stored[i].lon, expected[i].lon, 2.0);
      EXPECT_EQ(stored[i].name, expected[i].name);
      if (expected[i].altitude == kUnknownAltitude)
        EXPECT_EQ(stored[i].altitude, kUnknownAltitude);
      else
        EXPECT_NEAR(stored[i].altitude, expected[i].altitude, 5.0);  // gpsbabel prints one decimal
    }
    total += stored.size();
  }
  // Not a vacuous run.
  EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace qf::testing
