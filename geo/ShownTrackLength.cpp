#include "geo/ShownTrackLength.h"

namespace qf {

ShownTrackLength::ShownTrackLength() : longMode_(GeoDistanceLongMode()) {}

ShownTrackLength::Exact ShownTrackLength::ExactStep(GeoPoint a, GeoPoint b) {
  const double d = GeoDistance(a, b);
  return {d, GeoDistanceLongMode()};
}

ShownTrackLength::Reference ShownTrackLength::ReferenceAt(std::int32_t lat) {
  const double phi = lat * 1e-8;  // the argument GeoDistanceFlat gives cos
  return {std::cos(phi), std::sin(phi)};
}

}  // namespace qf
