/*
 * Turns angles into fixed-point units and unit differences into metres, angles and headings.
 * Conversions from degrees scale the value and pass through TruncateToInt32, which bounds the
 * result. GeoDistance chooses between the flat formula and the great circle and keeps the choice
 * in g_longDistanceMode, the only mutable state here, so one call can change the answer of the
 * next; GeoDistanceModeClear chooses without it. CosDeg and SinDeg share one cosine table.
 */
#include "geo/Geo.h"

#include <atomic>
#include <cmath>

namespace qf {

namespace {

// round(10000 * cos(k degrees)), k = 0..359.
constexpr std::int16_t kCosTable[360] = {
    10000, 9998,  9994,  9986,  9976,   9962,  9945,  9925,  9903,  9877,  9848,  9816,  9781,  9744,  9703,  9659,
    9613,  9563,  9511,  9455,  9397,   9336,  9272,  9205,  9135,  9063,  8988,  8910,  8829,  8746,  8660,  8572,
    8480,  8387,  8290,  8192,  8090,   7986,  7880,  7771,  7660,  7547,  7431,  7314,  7193,  7071,  6947,  6820,
    6691,  6561,  6428,  6293,  6157,   6018,  5878,  5736,  5592,  5446,  5299,  5150,  5000,  4848,  4695,  4540,
    4384,  4226,  4067,  3907,  3746,   3584,  3420,  3256,  3090,  2924,  2756,  2588,  2419,  2250,  2079,  1908,
    1736,  1564,  1392,  1219,  1045,   872,   698,   523,   349,   175,   0,     -175,  -349,  -523,  -698,  -872,
    -1045, -1219, -1392, -1564, -1736,  -1908, -2079, -2250, -2419, -2588, -2756, -2924, -3090, -3256, -3420, -3584,
    -3746, -3907, -4067, -4226, -4384,  -4540, -4695, -4848, -5000, -5150, -5299, -5446, -5592, -5736, -5878, -6018,
    -6157, -6293, -6428, -6561, -6691,  -6820, -6947, -7071, -7193, -7314, -7431, -7547, -7660, -7771, -7880, -7986,
    -8090, -8192, -8290, -8387, -8480,  -8572, -8660, -8746, -8829, -8910, -8988, -9063, -9135, -9205, -9272, -9336,
    -9397, -9455, -9511, -9563, -9613,  -9659, -9703, -9744, -9781, -9816, -9848, -9877, -9903, -9925, -9945, -9962,
    -9976, -9986, -9994, -9998, -10000, -9998, -9994, -9986, -9976, -9962, -9945, -9925, -9903, -9877, -9848, -9816,
    -9781, -9744, -9703, -9659, -9613,  -9563, -9511, -9455, -9397, -9336, -9272, -9205, -9135, -9063, -8988, -8910,
    -8829, -8746, -8660, -8572, -8480,  -8387, -8290, -8192, -8090, -7986, -7880, -7771, -7660, -7547, -7431, -7314,
    -7193, -7071, -6947, -6820, -6691,  -6561, -6428, -6293, -6157, -6018, -5878, -5736, -5592, -5446, -5299, -5150,
    -5000, -4848, -4695, -4540, -4384,  -4226, -4067, -3907, -3746, -3584, -3420, -3256, -3090, -2924, -2756, -2588,
    -2419, -2250, -2079, -1908, -1736,  -1564, -1392, -1219, -1045, -872,  -698,  -523,  -349,  -175,  0,     175,
    349,   523,   698,   872,   1045,   1219,  1392,  1564,  1736,  1908,  2079,  2250,  2419,  2588,  2756,  2924,
    3090,  3256,  3420,  3584,  3746,   3907,  4067,  4226,  4384,  4540,  4695,  4848,  5000,  5150,  5299,  5446,
    5592,  5736,  5878,  6018,  6157,   6293,  6428,  6561,  6691,  6820,  6947,  7071,  7193,  7314,  7431,  7547,
    7660,  7771,  7880,  7986,  8090,   8192,  8290,  8387,  8480,  8572,  8660,  8746,  8829,  8910,  8988,  9063,
    9135,  9205,  9272,  9336,  9397,   9455,  9511,  9563,  9613,  9659,  9703,  9744,  9781,  9816,  9848,  9877,
    9903,  9925,  9945,  9962,  9976,   9986,  9994,  9998,
};

// Which formula GeoDistance tries first. Shared by the user-interface and the
// import threads without a lock: a race only changes the order of the tries.
std::atomic<bool> g_longDistanceMode{false};

// The cast keeps the low 16 bits, so 40000 becomes -25536 and its remainder -336. A C++ remainder
// takes the sign of the dividend, so 360 is added, giving index 24.
int TableIndex(int angle) {
  int a = static_cast<std::int16_t>(angle);
  a %= 360;
  return a < 0 ? a + 360 : a;
}

}  // namespace

std::int32_t TruncateToInt32(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for a value that
  // does not fit.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(value);
}

std::int16_t CosDeg(int angle) { return kCosTable[TableIndex(angle)]; }

// sin(x) equals cos(x - 90), and adding 270 instead avoids a negative index: 30 reads entry 300,
// which is 5000.
std::int16_t SinDeg(int angle) { return kCosTable[(TableIndex(angle) + 270) % 360]; }

std::int32_t DegreesToGeo(double degrees) { return TruncateToInt32(degrees * kDegreesToGeo); }

double GeoToDegrees(std::int32_t units) { return units * kGeoToDegrees; }

std::int32_t DegreesMinutesToGeo(int wholeDegrees, double minutes, bool negative) {
  // In 64 bits neither the sum nor its negation can overflow before the clamp. Truncating each
  // product can lose a unit: 2 degrees 30 minutes gives 3490658 + 872664 = 4363322, while 2.5
  // degrees through DegreesToGeo gives 4363323.
  std::int64_t sum = static_cast<std::int64_t>(TruncateToInt32(wholeDegrees * kDegreesToGeo)) +
                     TruncateToInt32(minutes * kMinutesToGeo);
  if (negative) sum = -sum;
  if (sum > 2147483647) return 2147483647;
  if (sum < -2147483647 - 1) return -2147483647 - 1;
  return static_cast<std::int32_t>(sum);
}

// One step is enough for values within three times kGeoPi. Both ends, kGeoPi and -kGeoPi, are
// returned unchanged.
std::int32_t NormaliseLon(std::int32_t lon) {
  if (lon > kGeoPi) return lon - 2 * kGeoPi;
  if (lon < -kGeoPi) return lon + 2 * kGeoPi;
  return lon;
}

double GeoDistanceFlatWithCos(const GeoPoint& a, const GeoPoint& b, double cosLatA) {
  double dx = (static_cast<double>(a.lon) - b.lon) * cosLatA;
  double dy = static_cast<double>(a.lat) - b.lat;
  return std::sqrt(dy * dy + dx * dx) * kGeoToMetres;
}

double GeoDistanceFlat(const GeoPoint& a, const GeoPoint& b) {
  return GeoDistanceFlatWithCos(a, b, std::cos(a.lat * 1e-8));
}

double GeoDistanceSphere(const GeoPoint& a, const GeoPoint& b) {
  double phiA = a.lat * 1e-8;
  double phiB = b.lat * 1e-8;
  double dLambda = (static_cast<double>(b.lon) - a.lon) * 1e-8;
  double c = std::cos(dLambda) * std::cos(phiB) * std::cos(phiA) + std::sin(phiB) * std::sin(phiA);
  // Rounding can push the cosine just past 1 for (nearly) equal points;
  // acos would then give NaN.
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  return 6378137.0 * std::acos(c);
}

// Near the threshold the answer depends on the mode: with a flat distance of 99990 and a great
// circle of 100020, a clear flag yields 99990 and a set one 100020. A great circle at or below the
// threshold clears the flag and hands the pair back to the flat formula, even if that one is above
// it.
double GeoDistance(const GeoPoint& a, const GeoPoint& b) {
  if (!g_longDistanceMode.load(std::memory_order_relaxed)) {
    double flat = GeoDistanceFlat(a, b);
    if (flat < kLongDistanceThreshold) return flat;
    g_longDistanceMode.store(true, std::memory_order_relaxed);
  }
  double sphere = GeoDistanceSphere(a, b);
  if (sphere <= kLongDistanceThreshold) {
    g_longDistanceMode.store(false, std::memory_order_relaxed);
    return GeoDistanceFlat(a, b);
  }
  return sphere;
}

double GeoDistanceModeClear(const GeoPoint& a, const GeoPoint& b) {
  const double flat = GeoDistanceFlat(a, b);
  if (flat < kLongDistanceThreshold) return flat;
  const double sphere = GeoDistanceSphere(a, b);
  return sphere <= kLongDistanceThreshold ? flat : sphere;
}

bool GeoDistanceLongMode() { return g_longDistanceMode.load(std::memory_order_relaxed); }

void ResetGeoDistanceMode() { g_longDistanceMode.store(false, std::memory_order_relaxed); }

GeoDirectionResult GeoDirection(const GeoPoint& current, const GeoPoint& destination) {
  double c = std::cos(current.lat * 1e-8);
  double dx = (static_cast<double>(destination.lon) - current.lon) * c;
  double dy = static_cast<double>(destination.lat) - current.lat;
  // This multiplier (not -180/pi) is what the guide has always used; it
  // decides the truncation at whole degrees.
  int g = static_cast<int>(std::atan2(dy, dx) * -57.29577957855229);
  GeoDirectionResult result;
  // g runs clockwise from east in -180..180, so due north, g = -90, gives 450 % 360 = 90.
  // Truncation toward zero pulls angles toward east on both sides: 45.9 becomes 45, but 314.1
  // becomes 315.
  result.angle = (360 - g) % 360;
  double metres = std::sqrt(dy * dy + dx * dx) * kGeoToMetres;
  result.distance = static_cast<std::uint32_t>(metres);
  return result;
}

int CourseToDegrees(std::int32_t courseMrad) {
  return static_cast<int>(static_cast<std::int64_t>(courseMrad) * 573 / 10000);
}

int CourseToHeading(std::int32_t courseMrad) {
  // Two added turns cover courses down to -720 degrees; the next line catches lower ones. A course
  // of -100 mrad is -5 degrees and gives 715 % 360 = 355.
  int h = (CourseToDegrees(courseMrad) + 720) % 360;
  return h < 0 ? h + 360 : h;
}

}  // namespace qf
