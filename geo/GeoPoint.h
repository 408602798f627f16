#pragma once
// A position on WGS84 as two fixed-point integers in units of 1e-8 radian.

#include <cstdint>

namespace qf {

struct GeoPoint {
  std::int32_t lon = 0;  // east positive
  std::int32_t lat = 0;  // north positive

  friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

}  // namespace qf
