// The nearest-vertex index against the scan of every vertex: the same
// vertex (ties to the earliest) and the same distance, on seeded random
// sets that bring out the cases a pruned search can get wrong.

#include "geo/NearestVertexIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geo/Geo.h"

namespace qf {
namespace {

struct Layout {
  const char* name;
  // Draws one vertex or query point.
  GeoPoint (*draw)(std::mt19937& random);
};

std::int32_t Uniform(std::mt19937& random, std::int64_t low, std::int64_t high) {
  return static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(low, high)(random));
}

const Layout kLayouts[] = {
    // A few kilometres around one spot: the common import.
    {"town",
     [](std::mt19937& r) {
       return GeoPoint{DegreesToGeo(11.5) + Uniform(r, -100000, 100000), DegreesToGeo(48.1) + Uniform(r, -100000, 100000)};
     }},
    // A coarse grid: many duplicates and points exactly as far from two
    // vertices (the earliest must win).
    {"grid",
     [](std::mt19937& r) {
       return GeoPoint{DegreesToGeo(7.0) + 1000 * Uniform(r, -6, 6), DegreesToGeo(50.0) + 1000 * Uniform(r, -6, 6)};
     }},
    // Around the 100 km threshold, where the answer switches formula.
    {"threshold",
     [](std::mt19937& r) {
       return GeoPoint{Uniform(r, -2000000, 2000000), DegreesToGeo(60.0) + Uniform(r, -1600000, 1600000)};
     }},
    // The whole globe, the poles and the date line included.
    {"globe",
     [](std::mt19937& r) { return GeoPoint{Uniform(r, -kGeoPi, kGeoPi), Uniform(r, -kGeoHalfPi, kGeoHalfPi)}; }},
    // Any 32-bit value, as a broken file may give: latitudes far past the
    // poles.
    {"any bits",
     [](std::mt19937& r) {
       return GeoPoint{Uniform(r, INT32_MIN, INT32_MAX), Uniform(r, INT32_MIN, INT32_MAX)};
     }},
};

TEST(NearestVertexIndex, FindsTheVertexTheScanFinds) {
  std::mt19937 random(19);
  for (const Layout& layout : kLayouts) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{300}, std::size_t{3000}}) {
      std::vector<GeoPoint> vertices;
      for (std::size_t i = 0; i < count; ++i) vertices.push_back(layout.draw(random));
      const NearestVertexIndex index(vertices);
      for (int q = 0; q < 200; ++q) {
        // Queries of the same layout, and now and then a vertex itself.
        const GeoPoint point = q % 10 == 0 ? vertices[random() % count] : layout.draw(random);
        const auto want = NearestVertexIndex::NearestByScan(vertices, point);
        const auto got = index.Nearest(point);
        ASSERT_EQ(got.index, want.index) << layout.name << " " << count << " query " << point.lon << "," << point.lat;
        ASSERT_EQ(got.distance, want.distance) << layout.name << " " << count;
      }
    }
  }
}

TEST(NearestVertexIndex, TiesGoToTheEarliestVertex) {
  // The query sits on the parallel of four vertices, two of them equally
  // far east and west, behind duplicates of a farther one.
  const std::int32_t lat = DegreesToGeo(45.0), lon = DegreesToGeo(9.0);
  std::vector<GeoPoint> vertices;
  for (int i = 0; i < 20; ++i) vertices.push_back(GeoPoint{lon + 900, lat});
  vertices.push_back(GeoPoint{lon + 500, lat});
  vertices.push_back(GeoPoint{lon - 500, lat});
  vertices.push_back(GeoPoint{lon + 500, lat});
  const NearestVertexIndex index(vertices);
  const auto found = index.Nearest(GeoPoint{lon, lat});
  EXPECT_EQ(found.index, 20u);
  EXPECT_EQ(found.distance, GeoDistanceModeClear(vertices[20], GeoPoint{lon, lat}));
  EXPECT_EQ(index.Nearest(vertices[0]).index, 0u);
}

TEST(NearestVertexIndex, EmptyListFindsNothing) {
  const NearestVertexIndex index({});
  EXPECT_EQ(index.Nearest(GeoPoint{1, 2}).index, NearestVertexIndex::kNone);
  EXPECT_EQ(NearestVertexIndex::NearestByScan({}, GeoPoint{1, 2}).index, NearestVertexIndex::kNone);
}

TEST(GeoDistanceModeClear, AnswersAsTheSelectorWithTheModeClearAndLeavesTheModeAlone) {
  const GeoPoint a{DegreesToGeo(10.0), DegreesToGeo(50.0)};
  const GeoPoint pairs[][2] = {{a, a},
                               {a, {DegreesToGeo(10.5), DegreesToGeo(50.2)}},
                               {a, {DegreesToGeo(12.0), DegreesToGeo(50.0)}},
                               {a, {DegreesToGeo(-70.0), DegreesToGeo(-30.0)}}};
  for (const auto& pair : pairs) {
    ResetGeoDistanceMode();
    const double want = GeoDistance(pair[0], pair[1]);
    // With the mode set by a long distance before it, the answer is the same.
    GeoDistance(a, GeoPoint{0, 0});
    ASSERT_TRUE(GeoDistanceLongMode());
    EXPECT_EQ(GeoDistanceModeClear(pair[0], pair[1]), want);
    EXPECT_TRUE(GeoDistanceLongMode());
    EXPECT_EQ(GeoDistanceFlatWithCos(pair[0], pair[1], std::cos(pair[0].lat * 1e-8)), GeoDistanceFlat(pair[0], pair[1]));
  }
  ResetGeoDistanceMode();
}

}  // namespace
}  // namespace qf
