#pragma once
// The length of a track that is only shown (quillfer-tool info), summed at a
// fraction of GeoDistance's cost. What is stored or guides the user keeps
// GeoDistance.
//
// Each step is GeoDistance's flat formula with the cosine of the latitude
// turned from the cosine and sine at a reference latitude within 1e-3 rad
// (a short series instead of a cos call; the reference moves when the track
// leaves that reach). The cosine is then off by at most 1e-15, so a step
// differs from GeoDistance's by at most 1e-15 * |longitude step| in units
// times kGeoToMetres, plus a relative 1e-15 for the different rounding:
// about 1e-13 m for a step of 1 km at the equator, and nothing a printed
// figure shows for any realistic track. A step the long-distance rule may
// touch (a flat estimate near or above its threshold, or the long mode set)
// is GeoDistance's own, so the mode changes as it would.

#include <cmath>
#include <cstdint>

#include "geo/Geo.h"
#include "geo/GeoPoint.h"

namespace qf {

class ShownTrackLength {
 public:
  ShownTrackLength();

  // GeoDistance(a, b) within the bound above (the cosine is a's latitude's,
  // as there); fastest when consecutive calls have nearby a latitudes.
  double Step(GeoPoint a, GeoPoint b) {
    if (!longMode_) {
      const double dx = (static_cast<double>(a.lon) - b.lon) * CosOfLatitude(a.lat);
      const double dy = static_cast<double>(a.lat) - b.lat;
      const double flat = std::sqrt(dy * dy + dx * dx) * kGeoToMetres;
      if (flat < kFlatLimit) return flat;
    }
    const Exact exact = ExactStep(a, b);
    longMode_ = exact.longMode;
    return exact.distance;
  }

  // cos(lat * 1e-8) within 1e-15 (exact at the reference latitude).
  double CosOfLatitude(std::int32_t lat) {
    std::int64_t units = static_cast<std::int64_t>(lat) - referenceLat_;
    if (units > kReach || units < -kReach) {
      const Reference r = ReferenceAt(lat);
      referenceLat_ = lat;
      referenceCos_ = r.cos;
      referenceSin_ = r.sin;
      return r.cos;
    }
    const double d = static_cast<double>(units) * 1e-8;
    const double d2 = d * d;
    // The next terms are below 2e-21 for |d| <= 1e-3.
    const double cosD = 1.0 + d2 * (-0.5 + d2 * (1.0 / 24));
    const double sinD = d * (1.0 + d2 * (-1.0 / 6 + d2 * (1.0 / 120)));
    return referenceCos_ * cosD - referenceSin_ * sinD;
  }

 private:
  static constexpr std::int64_t kReach = 100000;  // 1e-3 rad
  // Below this (the threshold less a margin far above the cosine's error)
  // GeoDistance takes the flat formula too.
  static constexpr double kFlatLimit = kLongDistanceThreshold * (1 - 1e-9);

  // Out of line and by value, so that a sum kept in registers stays there.
  struct Exact {
    double distance;
    bool longMode;  // GeoDistance's mode after the step
  };
  static Exact ExactStep(GeoPoint a, GeoPoint b);
  struct Reference {
    double cos;
    double sin;
  };
  static Reference ReferenceAt(std::int32_t lat);

  std::int64_t referenceLat_ = 0;
  double referenceCos_ = 1;
  double referenceSin_ = 0;
  bool longMode_ = false;  // GeoDistance's mode as this sum last saw it
};

}  // namespace qf
