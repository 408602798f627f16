// The shown track length against GeoDistance step by step: the cosine's
// bound, tracks of every kind (town walks, the date line, the poles, long
// jumps around the long-distance threshold, a million points, any 32-bit
// values) and the figure as it is printed; runs read in place against the
// same runs copied.

#include "geo/ShownTrackLength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "geo/Geo.h"

namespace qf {
namespace {

using Track = std::vector<GeoPoint>;

std::int32_t Clamp32(double v) { return TruncateToInt32(v); }

// Steps of minStep..maxStep metres in random directions from a start, the
// latitude kept within +-maxLatDeg, longitudes wrapped into +-pi.
Track Walk(std::mt19937_64& rng, std::size_t points, double startLatDeg, double startLonDeg, double minStep,
           double maxStep, double maxLatDeg = 89.99, double northPerStep = 0) {
  std::uniform_real_distribution<double> angle(0, 2 * M_PI);
  std::uniform_real_distribution<double> length(minStep, maxStep);
  Track track;
  double lat = startLatDeg * kDegreesToGeo;
  double lon = startLonDeg * kDegreesToGeo;
  const double limit = maxLatDeg * kDegreesToGeo;
  for (std::size_t i = 0; i < points; ++i) {
    track.push_back(GeoPoint{NormaliseLon(Clamp32(lon)), Clamp32(lat)});
    const double a = angle(rng);
    const double units = length(rng) / kGeoToMetres;
    lat = std::clamp(lat + units * std::sin(a) + northPerStep / kGeoToMetres, -limit, limit);
    lon += units * std::cos(a) / std::max(std::cos(lat * 1e-8), 1e-6);
    if (lon > kGeoPi) lon -= 2.0 * kGeoPi;
    if (lon < -kGeoPi) lon += 2.0 * kGeoPi;
  }
  return track;
}

// How far a shown step may be from GeoDistance's: the cosine's error times
// the longitude step, and a relative 1e-15 for the rounding after it.
double StepBound(const GeoPoint& a, const GeoPoint& b, double exact, double cosBound) {
  const double dLon = std::fabs(static_cast<double>(a.lon) - b.lon);
  return cosBound * dLon * kGeoToMetres + 1e-15 * exact;
}

TEST(ShownTrackLength, CosineWithinItsBound) {
  std::mt19937_64 rng(19);
  struct Case {
    const char* what;
    std::int64_t low, high;  // latitudes drawn from
    std::int64_t maxStep;    // between consecutive calls
    double bound;
  } cases[] = {
      {"valid latitudes, small steps", -kGeoHalfPi, kGeoHalfPi, 2000, 1e-15},
      {"valid latitudes, steps around the reach", -kGeoHalfPi, kGeoHalfPi, 250000, 1e-15},
      {"near the poles", kGeoHalfPi - 5000000, kGeoHalfPi, 30000, 1e-15},
      {"any 32-bit value", INT32_MIN, INT32_MAX, 300000, 1e-14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShownTrackLength length;
    std::uniform_int_distribution<std::int64_t> start(c.low, c.high);
    std::uniform_int_distribution<std::int64_t> step(-c.maxStep, c.maxStep);
    std::int64_t lat = start(rng);
    double worst = 0;
    for (int i = 0; i < 200000; ++i) {
      lat = std::clamp(lat + step(rng), c.low, c.high);
      const auto l = static_cast<std::int32_t>(lat);
      worst = std::max(worst, std::fabs(length.CosOfLatitude(l) - std::cos(l * 1e-8)));
    }
    EXPECT_LE(worst, c.bound);
    EXPECT_GT(worst, 0);  // the series is in use
  }
  // Exact where the reference moves to.
  ShownTrackLength length;
  for (std::int32_t lat : {0, 123456789, -157079632, 157079633}) {
    const std::int32_t far = lat > 0 ? lat - 200000 : lat + 200000;
    length.CosOfLatitude(far);
    EXPECT_EQ(length.CosOfLatitude(lat), std::cos(lat * 1e-8)) << lat;
  }
}

TEST(ShownTrackLength, TracksSumAsGeoDistanceDoes) {
  std::mt19937_64 rng(2027);
  struct Case {
    const char* what;
    std::function<Track()> make;
    bool valid = true;      // latitudes within +-pi/2
    bool goesLong = false;  // has steps over the great circle
  };
  const std::vector<Case> cases = {
      {"town walk", [&] { return Walk(rng, 20000, 48.2, 16.4, 1, 30); }},
      {"equator", [&] { return Walk(rng, 20000, 0.001, -60, 5, 80); }},
      {"southern hemisphere", [&] { return Walk(rng, 20000, -45.9, 170.5, 1, 300); }},
      {"across the date line",
       [&] {
         Track t;
         for (int i = -2000; i < 2000; ++i)
           t.push_back(GeoPoint{NormaliseLon(kGeoPi + i * 150), DegreesToGeo(-16.5) + i * 7});
         return t;
       },
       true, true},
      {"near the north pole", [&] { return Walk(rng, 20000, 89.95, 0, 1, 200, 89.999); }},
      {"near the south pole", [&] { return Walk(rng, 20000, -89.95, 100, 1, 200, 89.999); }},
      {"over the pole",
       [&] {
         Track t;  // up one meridian and down the other
         for (int i = 0; i < 3000; ++i) t.push_back(GeoPoint{DegreesToGeo(10), kGeoHalfPi - 3000 * 50 + i * 50});
         for (int i = 0; i < 3000; ++i) t.push_back(GeoPoint{DegreesToGeo(-170), kGeoHalfPi - i * 50});
         return t;
       }},
      {"long jumps and the threshold",
       [&] {
         Track t = Walk(rng, 3000, 30, 30, 5, 50);
         std::uniform_real_distribution<double> jump(40e3, 400e3);
         std::uniform_real_distribution<double> nearThreshold(99.9e3, 100.1e3);
         std::uniform_real_distribution<double> angle(0, 2 * M_PI);
         Track out;
         for (std::size_t i = 0; i < t.size(); ++i) {
           out.push_back(t[i]);
           if (i % 50 == 49) {
             const double metres = i % 100 == 99 ? nearThreshold(rng) : jump(rng);
             const double a = angle(rng);
             const double units = metres / kGeoToMetres;
             const GeoPoint last = out.back();
             out.push_back(GeoPoint{NormaliseLon(Clamp32(last.lon + units * std::cos(a) / std::cos(last.lat * 1e-8))),
                                    Clamp32(last.lat + units * std::sin(a))});
           }
         }
         return out;
       },
       true, true},
      {"a million points", [&] { return Walk(rng, 1000000, 10, 10, 2, 20, 89.99, 1.0); }},
      {"any 32-bit values",
       [&] {
         std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
         std::uniform_int_distribution<std::int32_t> small(-3000, 3000);
         Track t{GeoPoint{any(rng), any(rng)}};
         for (int i = 0; i < 20000; ++i) {
           const GeoPoint last = t.back();
           t.push_back(i % 100 == 0 ? GeoPoint{any(rng), any(rng)}
                                    : GeoPoint{static_cast<std::int32_t>(last.lon + small(rng) / 2),
                                               static_cast<std::int32_t>(last.lat + small(rng) / 2)});
         }
         return t;
       },
       false},
  };
  int printedChecked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Track track = c.make();
    const double cosBound = c.valid ? 1e-15 : 1e-14;
    ASSERT_GT(track.size(), 1000u);

    ResetGeoDistanceMode();
    std::vector<double> exact;
    double exactSum = 0;
    for (std::size_t i = 1; i < track.size(); ++i) {
      exact.push_back(GeoDistance(track[i], track[i - 1]));
      exactSum += exact.back();
    }
    const bool exactMode = GeoDistanceLongMode();

    ResetGeoDistanceMode();
    ShownTrackLength length;
    double shownSum = 0;
    double boundSum = 0;
    int longSteps = 0;
    for (std::size_t i = 1; i < track.size(); ++i) {
      const double d = length.Step(track[i], track[i - 1]);
      shownSum += d;
      const double e = exact[i - 1];
      boundSum += StepBound(track[i], track[i - 1], e, cosBound);
      if (e >= kLongDistanceThreshold) {
        ++longSteps;
        ASSERT_EQ(d, e) << i;  // the great circle is GeoDistance's own
      } else {
        ASSERT_LE(std::fabs(d - e), StepBound(track[i], track[i - 1], e, cosBound)) << i;
      }
    }
    EXPECT_EQ(GeoDistanceLongMode(), exactMode);
    if (c.goesLong) {
      EXPECT_GT(longSteps, 0);
    }

    // The sums differ by the steps' bounds and the rounding of each
    // partial sum: for real tracks far below the printed 0.1 m.
    const double tolerance = boundSum + static_cast<double>(track.size()) * std::fabs(exactSum) * 0x1p-53;
    EXPECT_LE(std::fabs(shownSum - exactSum), tolerance);
    if (c.valid) {
      EXPECT_LT(tolerance, 0.005);
    }
    // As printed (one decimal): the same unless the exact sum lies within
    // the tolerance of a rounding boundary.
    const double tenths = exactSum * 10;
    if (std::fabs(tenths - std::floor(tenths) - 0.5) * 0.1 > tolerance) {
      char a[64], b[64];
      std::snprintf(a, sizeof a, "%.1f", exactSum);
      std::snprintf(b, sizeof b, "%.1f", shownSum);
      EXPECT_STREQ(a, b);
      ++printedChecked;
    }
  }
  EXPECT_GE(printedChecked, static_cast<int>(cases.size()) - 1);

  // The same tracks a run at a time (runs of 1 to 600 points, so also
  // longer than one chunk), some steps left out: a step left out is not
  // asked for, so it never changes the long-distance mode.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", in runs");
    const Track track = c.make();
    const double cosBound = c.valid ? 1e-15 : 1e-14;
    std::vector<char> counted(track.size());
    for (std::size_t i = 1; i < track.size(); ++i) counted[i] = rng() % 10 != 0;

    ResetGeoDistanceMode();
    double exactSum = 0, exactLast = -1, boundSum = 0;
    for (std::size_t i = 1; i < track.size(); ++i) {
      if (!counted[i]) continue;
      exactLast = GeoDistance(track[i], track[i - 1]);
      exactSum += exactLast;
      boundSum += StepBound(track[i], track[i - 1], exactLast, cosBound);
    }
    const bool exactMode = GeoDistanceLongMode();

    ResetGeoDistanceMode();
    ShownTrackLength length;
    double shownSum = 0, shownLast = -1;
    std::vector<bool> flags;
    struct Run {
      std::size_t first, steps;
      double sum, last;
    };
    std::vector<Run> runs;
    for (std::size_t first = 0; first + 1 < track.size();) {
      const std::size_t steps = std::min<std::size_t>(1 + rng() % 600, track.size() - 1 - first);
      std::unique_ptr<bool[]> runCounted(new bool[steps + 1]);
      for (std::size_t i = 0; i <= steps; ++i) runCounted[i] = counted[first + i] != 0;
      const double sum =
          length.SumRun(std::span<const GeoPoint>(track.data() + first, steps + 1), runCounted.get(), shownLast);
      shownSum += sum;
      runs.push_back({first, steps, sum, shownLast});
      first += steps;
    }
    EXPECT_EQ(GeoDistanceLongMode(), exactMode);
    const double tolerance = boundSum + static_cast<double>(track.size()) * std::fabs(exactSum) * 0x1p-53;
    EXPECT_LE(std::fabs(shownSum - exactSum), tolerance);
    EXPECT_LE(std::fabs(shownLast - exactLast), 1e-15 * 6.4e8 * kGeoToMetres + 1e-15 * exactLast);

    // The same runs read where they lie (every 36 bytes as in a tour file,
    // or packed in 8), other bytes between them: the same sums and last
    // steps to the bit, and the same mode.
    ResetGeoDistanceMode();
    ShownTrackLength laidOut;
    double laidLast = -1;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const Run& run = runs[r];
      const std::size_t stride = r % 2 ? 8 : 36;
      std::vector<std::uint8_t> bytes(run.steps * stride, 0xA5);
      for (std::size_t k = 0; k < run.steps; ++k) {
        const GeoPoint point = track[run.first + 1 + k];
        for (int b = 0; b < 4; ++b) {
          bytes[k * stride + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(point.lon) >> (8 * b));
          bytes[k * stride + 4 + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(point.lat) >> (8 * b));
        }
      }
      std::unique_ptr<bool[]> runCounted(new bool[run.steps + 1]);
      for (std::size_t i = 0; i <= run.steps; ++i) runCounted[i] = counted[run.first + i] != 0;
      const double sum =
          laidOut.SumLaidOut(track[run.first], bytes.data(), stride, run.steps, runCounted.get(), laidLast);
      ASSERT_EQ(sum, run.sum) << "run " << r << " of " << run.steps << " steps";
      ASSERT_EQ(laidLast, run.last) << "run " << r;
    }
    EXPECT_EQ(GeoDistanceLongMode(), exactMode);
  }
  // A run within the reach whose steps cross the threshold (a point 5
  // degrees east at 60 degrees north, 278 km, and back): the great circle,
  // as GeoDistance takes it, and the mode as it leaves it.
  {
    Track t;
    for (int i = 0; i < 40; ++i) t.push_back(GeoPoint{DegreesToGeo(10) + i * 300, DegreesToGeo(60) + i * 5});
    t[20].lon += DegreesToGeo(5);
    for (std::size_t tail : {t.size(), std::size_t{21}}) {  // back on the track; left out there
      ResetGeoDistanceMode();
      double exactSum = 0;
      for (std::size_t i = 1; i < tail; ++i) exactSum += GeoDistance(t[i], t[i - 1]);
      const bool exactMode = GeoDistanceLongMode();
      ResetGeoDistanceMode();
      ShownTrackLength length;
      bool all[40];
      std::fill(std::begin(all), std::end(all), true);
      double last = 0;
      const double shownSum = length.SumRun(std::span<const GeoPoint>(t.data(), tail), all, last);
      EXPECT_NEAR(shownSum, exactSum, 1e-6) << tail;
      EXPECT_EQ(GeoDistanceLongMode(), exactMode) << tail;
    }
  }
  // Nothing counted: no sum, lastStep untouched.
  ShownTrackLength length;
  const GeoPoint two[] = {{0, 0}, {500000000, 0}};
  const bool none[] = {false, false};
  double last = 7;
  EXPECT_EQ(length.SumRun(two, none, last), 0.0);
  EXPECT_EQ(last, 7);
  ResetGeoDistanceMode();
}

}  // namespace
}  // namespace qf
