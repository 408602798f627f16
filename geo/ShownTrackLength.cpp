#include "geo/ShownTrackLength.h"

#include <algorithm>

#include "platform/WidestVectors.h"

// A chunk's steps are computed four side by side where the processor has
// AVX2 (chosen when the program is loaded), else two.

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

// Built with -fno-math-errno (the steps' square roots are computed side by
// side; errno is never read).
QF_WIDEST_VECTORS double ShownTrackLength::SumChunk(std::span<const GeoPoint> track, const bool* counted,
                                                    double& lastStep) {
  const std::size_t n = track.size();
  double sum[4] = {0, 0, 0, 0};
  std::size_t done = 1;
  if (!longMode_ && n > 1) {
    std::int32_t low = track[1].lat, high = track[1].lat;
    for (std::size_t i = 2; i < n; ++i) {
      low = std::min(low, track[i].lat);
      high = std::max(high, track[i].lat);
    }
    if (high - referenceLat_ > kReach || referenceLat_ - low > kReach)
      *this = ShownTrackLength(track[1].lat, longMode_);
    if (high - referenceLat_ <= kReach && referenceLat_ - low <= kReach) {
      // Step's flat formula for all of them; CosOfLatitude's series.
      double steps[kRun + 1];
      const double reference = static_cast<double>(referenceLat_);
      for (std::size_t i = 1; i < n; ++i) {
        const double lat = track[i].lat;
        const double u = lat - reference;
        const double cosLat = referenceCos_ + u * (term_[0] + u * (term_[1] + u * (term_[2] + u * term_[3])));
        const double dx = (static_cast<double>(track[i].lon) - track[i - 1].lon) * cosLat;
        const double dy = lat - track[i - 1].lat;
        steps[i] = std::sqrt(dy * dy + dx * dx) * kGeoToMetres;
      }
      // The counted ones summed in four partial sums, kept only when none
      // may touch the long-distance rule (none reaches the flat limit). A
      // step times its counted flag is the step or 0 (steps are finite).
      double partial[4] = {0, 0, 0, 0};
      double largest[4] = {0, 0, 0, 0};
      std::size_t i = 1;
      for (; i + 4 <= n; i += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
          const double step = steps[i + j] * counted[i + j];
          partial[j] += step;
          largest[j] = std::max(largest[j], step);
        }
      }
      for (; i < n; ++i) {
        const double step = steps[i] * counted[i];
        partial[i & 3] += step;
        largest[0] = std::max(largest[0], step);
      }
      const double longest = std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
      if (longest < kFlatLimit) {
        std::copy(std::begin(partial), std::end(partial), std::begin(sum));
        for (std::size_t last = n - 1; last >= 1; --last) {
          if (counted[last]) {
            lastStep = steps[last];
            break;
          }
        }
        done = n;
      }
    }
  }
  for (; done < n; ++done) {
    if (!counted[done]) continue;
    const double d = Step(track[done], track[done - 1]);
    sum[done & 3] += d;
    lastStep = d;
  }
  return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

double ShownTrackLength::SumRun(std::span<const GeoPoint> track, const bool* counted, double& lastStep) {
  double total = 0;
  for (std::size_t first = 0; first + 1 < track.size(); first += kRun)
    total += SumChunk(track.subspan(first, std::min(track.size() - first, kRun + 1)), counted + first, lastStep);
  return total;
}

ShownTrackLength::Exact ShownTrackLength::ExactStep(GeoPoint a, GeoPoint b) {
  const double d = GeoDistance(a, b);
  return {d, GeoDistanceLongMode()};
}

}  // namespace qf
