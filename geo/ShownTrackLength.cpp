#include "geo/ShownTrackLength.h"

namespace qf {

ShownTrackLength::ShownTrackLength() : ShownTrackLength(0, GeoDistanceLongMode()) {}

ShownTrackLength::ShownTrackLength(std::int32_t lat, bool longMode) : referenceLat_(lat), longMode_(longMode) {
  const double phi = lat * 1e-8;  // the argument GeoDistanceFlat gives cos
  const double c = std::cos(phi);
  const double s = std::sin(phi);
  referenceCos_ = c;
  term_[0] = -s * 1e-8;
  term_[1] = -c / 2 * 1e-16;
  term_[2] = s / 6 * 1e-24;
  term_[3] = c / 24 * 1e-32;
}

ShownTrackLength::Exact ShownTrackLength::ExactStep(GeoPoint a, GeoPoint b) {
  const double d = GeoDistance(a, b);
  return {d, GeoDistanceLongMode()};
}

}  // namespace qf
