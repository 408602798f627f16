/*
 * Adds up the lengths of those steps of a track whose flag is set, where step i leads from point i
 * - 1 to point i. SumRun cuts a track into chunks for SumChunk, which uses the flat formula with a
 * cosine series around a reference latitude and falls back to Step, one step at a time, when the
 * series or the flat formula does not apply. SumLaidOut reads points from spaced byte records and
 * tries SumLaidOutWide before copying them into chunks. The reference latitude and the mode live
 * in the object and carry over between chunks, so chunks must be summed in track order.
 */
#include "geo/ShownTrackLength.h"

#include <algorithm>
#include <cstring>

#include "platform/WidestVectors.h"

#ifdef QF_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

// A chunk's steps are computed four side by side where the processor has
// AVX2 (chosen when the program is loaded), else two.

namespace qf {

ShownTrackLength::ShownTrackLength() : ShownTrackLength(0, GeoDistanceLongMode()) {}

// Prepares the Taylor series of the cosine around lat, with the 1e-8 scale folded into the terms
// so that u can stay in raw units. At lat 0 and u = 1000000 (0.01 radian) it gives 1 - 0.00005 +
// 0.0000000004, the cosine of 0.01.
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
    // Point 0 is left out of the range because the cosine is taken at the later point of each
    // step.
    std::int32_t low = track[1].lat, high = track[1].lat;
    for (std::size_t i = 2; i < n; ++i) {
      low = std::min(low, track[i].lat);
      high = std::max(high, track[i].lat);
    }
    // Re-centres on this chunk's first step and keeps the mode. The same test follows again
    // because a chunk may span more latitude than the series reaches from any one centre; then the
    // loop at the end does the work.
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
          // Only counted steps enter here, so a long uncounted one does not force the slow path.
          largest[j] = std::max(largest[j], step);
        }
      }
      for (; i < n; ++i) {
        const double step = steps[i] * counted[i];
        // The slot follows the index, not the lane order above: with n = 7, steps 1 to 4 fill
        // slots 0 to 3, then 5 and 6 go to slots 1 and 2. SumLaidOutWide repeats this, since
        // another grouping would round differently.
        partial[i & 3] += step;
        largest[0] = std::max(largest[0], step);
      }
      const double longest = std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
      if (longest < kFlatLimit) {
        std::copy(std::begin(partial), std::end(partial), std::begin(sum));
        // Searches backwards for the last counted step. If there is none, lastStep keeps the value
        // it came in with.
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

// Neighbouring chunks share a point: the first covers points 0 to kRun, the next starts at kRun.
// No step is lost or doubled, because a chunk never reads its flag 0. Tracks of fewer than two
// points give 0.
double ShownTrackLength::SumRun(std::span<const GeoPoint> track, const bool* counted, double& lastStep) {
  double total = 0;
  for (std::size_t first = 0; first + 1 < track.size(); first += kRun)
    total += SumChunk(track.subspan(first, std::min(track.size() - first, kRun + 1)), counted + first, lastStep);
  return total;
}

namespace {

std::int32_t LoadLittleEndian(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Each record starts with the longitude and then the latitude, four bytes each; whatever follows
// within the stride is not read.
GeoPoint LaidOutPoint(const std::uint8_t* laidOut, std::size_t stride, std::size_t k) {
  const std::uint8_t* p = laidOut + k * stride;
  return GeoPoint{LoadLittleEndian(p), LoadLittleEndian(p + 4)};
}

}  // namespace

// The operations of SumChunk's step loop in the same order, so that the
// result is the same to the bit.
double ShownTrackLength::FlatStep(GeoPoint here, GeoPoint before) const {
  const double lat = here.lat;
  const double u = lat - static_cast<double>(referenceLat_);
  const double cosLat = referenceCos_ + u * (term_[0] + u * (term_[1] + u * (term_[2] + u * term_[3])));
  const double dx = (static_cast<double>(here.lon) - before.lon) * cosLat;
  const double dy = lat - before.lat;
  return std::sqrt(dy * dy + dx * dx) * kGeoToMetres;
}

// Flags are numbered as in SumChunk with previous as point 0, so laid-out point k has its flag at
// counted[k + 1] and counted[0] is not read. The wide path serves at most one run; its processor
// check must come first, since it executes AVX2 instructions.
double ShownTrackLength::SumLaidOut(GeoPoint previous, const std::uint8_t* laidOut, std::size_t stride, std::size_t n,
                                    const bool* counted, double& lastStep) {
#ifdef QF_HAVE_AVX2_PATHS
  double sum = 0;
  if (ProcessorHasAvx2() && n >= 1 && n <= kRun && !longMode_ &&
      SumLaidOutWide(previous, laidOut, stride, n, counted, sum)) {
    for (std::size_t last = n; last >= 1; --last) {
      if (counted[last]) {
        // The wide path keeps no single steps, so this one is computed again; being const, that
        // path left the reference latitude as it was. Step 3 joins records 2 and 1, and step 1
        // starts at previous.
        const GeoPoint before = last == 1 ? previous : LaidOutPoint(laidOut, stride, last - 2);
        lastStep = FlatStep(LaidOutPoint(laidOut, stride, last - 1), before);
        break;
      }
    }
    return sum;
  }
#endif
  // Copied run by run (SumRun's runs).
  GeoPoint track[kRun + 1];
  double total = 0;
  for (std::size_t done = 0; done < n;) {
    const std::size_t m = std::min(n - done, kRun);
    track[0] = previous;
    for (std::size_t k = 0; k < m; ++k) track[k + 1] = LaidOutPoint(laidOut, stride, done + k);
    total += SumChunk(std::span<const GeoPoint>(track, m + 1), counted + done, lastStep);
    // The last point of this run becomes point 0 of the next, so the step across the boundary is
    // measured.
    previous = track[m];
    done += m;
  }
  return total;
}

#ifdef QF_HAVE_AVX2_PATHS
// Four points at a time: their coordinate pairs loaded and turned into a
// longitude and a latitude vector, the previous points' vectors shifted in
// from the last four; then SumChunk's operations in its order, lane j
// holding its partial sum j. The rest as SumChunk's tail. No FMA: the
// target is AVX2 alone, so products and sums round as there.
QF_AVX2 bool ShownTrackLength::SumLaidOutWide(GeoPoint previous, const std::uint8_t* laidOut, std::size_t stride,
                                              std::size_t n, const bool* counted, double& sum) const {
  const __m256d reference = _mm256_set1_pd(static_cast<double>(referenceLat_));
  const __m256d cosine = _mm256_set1_pd(referenceCos_);
  const __m256d t0 = _mm256_set1_pd(term_[0]), t1 = _mm256_set1_pd(term_[1]);
  const __m256d t2 = _mm256_set1_pd(term_[2]), t3 = _mm256_set1_pd(term_[3]);
  const __m256d toMetres = _mm256_set1_pd(kGeoToMetres);
  __m256d partial = _mm256_setzero_pd(), largest = _mm256_setzero_pd();
  __m128i previousLon = _mm_set1_epi32(previous.lon), previousLat = _mm_set1_epi32(previous.lat);
  __m128i low = _mm_set1_epi32(LoadLittleEndian(laidOut + 4)), high = low;
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const std::uint8_t* p = laidOut + k * stride;
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride));
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * stride));
    const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 3 * stride));
    // Gathers the longitudes of a and b in the low half and their latitudes in the high half, so
    // the next line can join equal halves.
    const __m128i ab = _mm_unpacklo_epi32(a, b), cd = _mm_unpacklo_epi32(c, d);
    const __m128i lon = _mm_unpacklo_epi64(ab, cd), lat = _mm_unpackhi_epi64(ab, cd);
    // Yields the last lane of the previous vector followed by the first three of this one. In the
    // first round that last lane is previous, which was copied to all lanes.
    const __m128i lonBefore = _mm_alignr_epi8(lon, previousLon, 12);
    const __m128i latBefore = _mm_alignr_epi8(lat, previousLat, 12);
    previousLon = lon;
    previousLat = lat;
    low = _mm_min_epi32(low, lat);
    high = _mm_max_epi32(high, lat);
    const __m256d latitude = _mm256_cvtepi32_pd(lat);
    const __m256d u = _mm256_sub_pd(latitude, reference);
    __m256d series = _mm256_add_pd(t2, _mm256_mul_pd(u, t3));
    series = _mm256_add_pd(t1, _mm256_mul_pd(u, series));
    series = _mm256_add_pd(t0, _mm256_mul_pd(u, series));
    const __m256d cosLat = _mm256_add_pd(cosine, _mm256_mul_pd(u, series));
    const __m256d dx = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(lon), _mm256_cvtepi32_pd(lonBefore)), cosLat);
    const __m256d dy = _mm256_sub_pd(latitude, _mm256_cvtepi32_pd(latBefore));
    const __m256d step =
        _mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dy, dy), _mm256_mul_pd(dx, dx))), toMetres);
    // The counted flags as all-ones or zero lanes: the step or +0.
    std::int32_t flags;
    std::memcpy(&flags, counted + k + 1, 4);
    const __m128i isCounted = _mm_cmpgt_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(flags)), _mm_setzero_si128());
    const __m256d counts = _mm256_and_pd(step, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(isCounted)));
    partial = _mm256_add_pd(partial, counts);
    largest = _mm256_max_pd(largest, counts);
  }
  alignas(32) double partials[4], largests[4];
  _mm256_store_pd(partials, partial);
  _mm256_store_pd(largests, largest);
  alignas(16) std::int32_t lows[4], highs[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
  _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
  std::int32_t lowest = std::min(std::min(lows[0], lows[1]), std::min(lows[2], lows[3]));
  std::int32_t highest = std::max(std::max(highs[0], highs[1]), std::max(highs[2], highs[3]));
  double longest = std::max(std::max(largests[0], largests[1]), std::max(largests[2], largests[3]));
  // With fewer than four points the vector loop has not run, and the first step still starts at
  // previous.
  GeoPoint before = k == 0 ? previous : LaidOutPoint(laidOut, stride, k - 1);
  for (; k < n; ++k) {
    const GeoPoint here = LaidOutPoint(laidOut, stride, k);
    lowest = std::min(lowest, here.lat);
    highest = std::max(highest, here.lat);
    const double step = FlatStep(here, before) * counted[k + 1];
    partials[(k + 1) & 3] += step;
    longest = std::max(longest, step);
    before = here;
  }
  // Checked after the work, with the conditions SumChunk uses. On false, sum is untouched and
  // SumLaidOut goes through SumChunk, which can re-centre the series.
  if (highest - referenceLat_ > kReach || referenceLat_ - lowest > kReach || !(longest < kFlatLimit)) return false;
  sum = (partials[0] + partials[1]) + (partials[2] + partials[3]);
  return true;
}
#else
bool ShownTrackLength::SumLaidOutWide(GeoPoint, const std::uint8_t*, std::size_t, std::size_t, const bool*,
                                      double&) const {
  return false;
}
#endif

// The mode is read after the distance because GeoDistance may switch it.
ShownTrackLength::Exact ShownTrackLength::ExactStep(GeoPoint a, GeoPoint b) {
  const double d = GeoDistance(a, b);
  return {d, GeoDistanceLongMode()};
}

}  // namespace qf
