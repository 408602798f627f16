#include "geo/NearestVertexIndex.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geo/Geo.h"

namespace qf {

namespace {

constexpr std::uint32_t kLeafVertices = 8;
// Below pi/2: latitudes up to here keep the great circle at least as long as
// their difference (beyond it the sphere formula folds over the pole).
constexpr double kValidLat = 157079632.0;
constexpr double kEarthRadius = 6378137.0;
// The bound stays this far below the exact distance, for the rounding of
// cos, sqrt and acos.
constexpr double kBoundScale = 1.0 - 1e-9;
constexpr double kBoundSlack = 1e-6;

// The distance from v to b by GeoDistanceModeClear, with v's cosine given.
double Distance(const GeoPoint& v, double cosLat, const GeoPoint& b) {
  const double flat = GeoDistanceFlatWithCos(v, b, cosLat);
  if (flat < kLongDistanceThreshold) return flat;
  const double sphere = GeoDistanceSphere(v, b);
  return sphere <= kLongDistanceThreshold ? flat : sphere;
}

double Gap(std::int32_t value, std::int32_t low, std::int32_t high) {
  if (value < low) return static_cast<double>(low) - value;
  if (value > high) return static_cast<double>(value) - high;
  return 0;
}

}  // namespace

NearestVertexIndex::NearestVertexIndex(const std::vector<GeoPoint>& vertices) {
  vertices_.reserve(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i)
    vertices_.push_back(Vertex{vertices[i], std::cos(vertices[i].lat * 1e-8), static_cast<std::uint32_t>(i)});
  if (vertices_.empty()) return;
  nodes_.reserve(2 * (vertices_.size() / kLeafVertices + 1));
  Build(0, static_cast<std::uint32_t>(vertices_.size()));
}

std::uint32_t NearestVertexIndex::Build(std::uint32_t begin, std::uint32_t end) {
  Box box{vertices_[begin].at.lon, vertices_[begin].at.lon, vertices_[begin].at.lat, vertices_[begin].at.lat};
  for (std::uint32_t i = begin + 1; i < end; ++i) {
    const GeoPoint& p = vertices_[i].at;
    box.west = std::min(box.west, p.lon);
    box.east = std::max(box.east, p.lon);
    box.south = std::min(box.south, p.lat);
    box.north = std::max(box.north, p.lat);
  }
  const double farthest = std::max(std::abs(static_cast<double>(box.south)), std::abs(static_cast<double>(box.north)));
  box.validLat = farthest <= kValidLat;
  // cos falls with |lat| up to pi/2; past it any vertex may sit at a pole.
  box.cosMin = box.validLat ? std::cos(farthest * 1e-8) * kBoundScale : 0.0;

  const std::uint32_t self = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(TreeNode{box, begin, end, 0, 0});
  if (end - begin <= kLeafVertices) return self;

  // Split the longer side (longitudes shrunk by the box's cosine) at its
  // median.
  const double width = (static_cast<double>(box.east) - box.west) * std::max(box.cosMin, 0.05);
  const double height = static_cast<double>(box.north) - box.south;
  const std::uint32_t middle = begin + (end - begin) / 2;
  const auto first = vertices_.begin() + begin, nth = vertices_.begin() + middle, last = vertices_.begin() + end;
  if (width >= height)
    std::nth_element(first, nth, last, [](const Vertex& a, const Vertex& b) { return a.at.lon < b.at.lon; });
  else
    std::nth_element(first, nth, last, [](const Vertex& a, const Vertex& b) { return a.at.lat < b.at.lat; });
  const std::uint32_t left = Build(begin, middle);
  const std::uint32_t right = Build(middle, end);
  nodes_[self].left = left;
  nodes_[self].right = right;
  return self;
}

double NearestVertexIndex::LowerBound(const Box& box, const GeoPoint& point, bool pointLatValid) {
  const double dLat = Gap(point.lat, box.south, box.north);
  const double dLon = Gap(point.lon, box.west, box.east) * box.cosMin;
  // The flat distance never falls below this one.
  const double flat = std::sqrt(dLat * dLat + dLon * dLon) * kGeoToMetres;
  // Past the threshold the answer is the flat distance or a great circle
  // above the threshold, which is no shorter than the latitudes' difference.
  const double sphere = box.validLat && pointLatValid ? dLat * 1e-8 * kEarthRadius : 0.0;
  const double bound = std::min(flat, std::max(kLongDistanceThreshold, sphere));
  return bound * kBoundScale - kBoundSlack;
}

NearestVertexIndex::Found NearestVertexIndex::Nearest(const GeoPoint& point) const {
  Found best;
  if (nodes_.empty()) return best;
  const bool pointLatValid = std::abs(static_cast<double>(point.lat)) <= kValidLat;
  struct Pending {
    std::uint32_t node;
    double bound;
  };
  // The tree is at most 32 levels deep; each level leaves one sibling.
  Pending stack[80];
  std::size_t depth = 0;
  stack[depth++] = Pending{0, 0.0};
  while (depth > 0) {
    const Pending next = stack[--depth];
    // A box as near as the best may still hold an earlier vertex at the
    // same distance.
    if (best.index != kNone && next.bound > best.distance) continue;
    const TreeNode& node = nodes_[next.node];
    if (node.left == 0) {
      for (std::uint32_t i = node.begin; i < node.end; ++i) {
        const Vertex& v = vertices_[i];
        const double d = Distance(v.at, v.cosLat, point);
        if (best.index == kNone || d < best.distance || (d == best.distance && v.index < best.index)) {
          best.index = v.index;
          best.distance = d;
        }
      }
      continue;
    }
    const double leftBound = LowerBound(nodes_[node.left].box, point, pointLatValid);
    const double rightBound = LowerBound(nodes_[node.right].box, point, pointLatValid);
    // The nearer child is searched first (pushed last).
    if (leftBound <= rightBound) {
      stack[depth++] = Pending{node.right, rightBound};
      stack[depth++] = Pending{node.left, leftBound};
    } else {
      stack[depth++] = Pending{node.left, leftBound};
      stack[depth++] = Pending{node.right, rightBound};
    }
  }
  return best;
}

NearestVertexIndex::Found NearestVertexIndex::NearestByScan(const std::vector<GeoPoint>& vertices,
                                                            const GeoPoint& point) {
  Found best;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const double d = GeoDistanceModeClear(vertices[i], point);
    if (best.index == kNone || d < best.distance) {
      best.index = i;
      best.distance = d;
    }
  }
  return best;
}

}  // namespace qf
