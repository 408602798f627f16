#pragma once
// The nearest of a fixed list of vertices to a point, by GeoDistanceModeClear
// from the vertex to the point, the earliest vertex winning a tie: the answer
// of comparing the point with every vertex in list order, keeping a vertex
// only when it is strictly nearer than the best so far.
//
// A k-d tree over the vertices' raw units: each subtree keeps its bounding
// box, and a subtree is skipped only when a lower bound of the distance to
// any vertex in its box exceeds the best found. The bound is taken below
// both formulas the distance may answer with, with a margin for rounding,
// so that the exact distance decides among every vertex that could win.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geo/GeoPoint.h"

namespace qf {

class NearestVertexIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Found {
    std::size_t index = kNone;  // into the vertex list, kNone for an empty one
    double distance = 0;        // metres
  };

  explicit NearestVertexIndex(const std::vector<GeoPoint>& vertices);

  Found Nearest(const GeoPoint& point) const;

  // The same answer from every vertex in turn (the reference the index must
  // match).
  static Found NearestByScan(const std::vector<GeoPoint>& vertices, const GeoPoint& point);

 private:
  struct Vertex {
    GeoPoint at;
    double cosLat = 0;  // cos(at.lat * 1e-8), as the flat distance takes it
    std::uint32_t index = 0;
  };
  struct Box {
    std::int32_t west = 0, east = 0, south = 0, north = 0;
    double cosMin = 0;  // smallest |cos| of a latitude in the box (0 off the valid range)
    bool validLat = false;
  };
  struct TreeNode {
    Box box;
    std::uint32_t begin = 0, end = 0;  // vertices_ range
    std::uint32_t left = 0, right = 0;  // children, 0 for a leaf
  };

  std::uint32_t Build(std::uint32_t begin, std::uint32_t end);
  static double LowerBound(const Box& box, const GeoPoint& point, bool pointLatValid);

  std::vector<Vertex> vertices_;
  std::vector<TreeNode> nodes_;
};

}  // namespace qf
