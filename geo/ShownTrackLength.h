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
#include <cstddef>
#include <cstdint>
#include <span>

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
      // Integer differences convert exactly: the same dx and dy as there.
      const double dx = static_cast<double>(static_cast<std::int64_t>(a.lon) - b.lon) * CosOfLatitude(a.lat);
      const double dy = static_cast<double>(static_cast<std::int64_t>(a.lat) - b.lat);
      const double flat = std::sqrt(dy * dy + dx * dx) * kGeoToMetres;
      if (flat < kFlatLimit) return flat;
    }
    const Exact exact = ExactStep(a, b);
    longMode_ = exact.longMode;
    return exact.distance;
  }

  // The steps along a run of points, track[i - 1] to track[i] for i >= 1,
  // each as Step(track[i], track[i - 1]) within Step's bound, those whose
  // counted[i] is false left out. Steps that need no exception are computed
  // together, and summed in four partial sums, which changes the rounding
  // of the sum by at most an ulp of it per step. lastStep becomes the last
  // counted step (left alone when there is none).
  double SumRun(std::span<const GeoPoint> track, const bool* counted, double& lastStep);

  // SumRun of a track of previous and then n points read where they lie:
  // point k's longitude and latitude are the little-endian words at
  // laidOut + k * stride and 4 bytes on (stride at least 8). counted and
  // lastStep as there (counted[k + 1] for point k). The same sum and
  // lastStep as SumRun of the copied points; where the processor has AVX2
  // a run of up to kRun points needs no copy.
  double SumLaidOut(GeoPoint previous, const std::uint8_t* laidOut, std::size_t stride, std::size_t n,
                    const bool* counted, double& lastStep);

  // cos(lat * 1e-8) within 1e-15 (exact at the reference latitude).
  double CosOfLatitude(std::int32_t lat) {
    std::int64_t units = static_cast<std::int64_t>(lat) - referenceLat_;
    if (units > kReach || units < -kReach) {
      *this = ShownTrackLength(lat, longMode_);
      return referenceCos_;
    }
    // Taylor's series around the reference in the difference u (units):
    // the next term, sin * (1e-8 u)^5 / 120, is below 1e-17 within the reach.
    const double u = static_cast<double>(units);
    return referenceCos_ + u * (term_[0] + u * (term_[1] + u * (term_[2] + u * term_[3])));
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
  // SumRun of at most kRun steps.
  static constexpr std::size_t kRun = 256;
  double SumChunk(std::span<const GeoPoint> track, const bool* counted, double& lastStep);
  // SumChunk's sum of the laid-out points with the reference as it is, when
  // it would keep it (every latitude within reach, no step near the flat
  // limit): then true.
  bool SumLaidOutWide(GeoPoint previous, const std::uint8_t* laidOut, std::size_t stride, std::size_t n,
                      const bool* counted, double& sum) const;
  // SumChunk's flat step to here, with the reference as it is.
  double FlatStep(GeoPoint here, GeoPoint before) const;
  // A sum with its reference at lat.
  ShownTrackLength(std::int32_t lat, bool longMode);

  std::int64_t referenceLat_ = 0;
  double referenceCos_ = 1;
  // The series' coefficients per unit: -sin, -cos / 2, sin / 6, cos / 24
  // times powers of 1e-8.
  double term_[4] = {};
  bool longMode_ = false;  // GeoDistance's mode as this sum last saw it
};

}  // namespace qf
