#pragma once
// Fixed-point positions: conversions between degrees and 1e-8 radian units,
// the integer degree trigonometry used by all drawing, distances and the
// direction to the destination.

#include <cstdint>

#include "geo/GeoPoint.h"

namespace qf {

// pi/180 * 1e8: degrees to units.
inline constexpr double kDegreesToGeo = 1745329.2519943295;
// 180/pi * 1e-8: units to degrees.
inline constexpr double kGeoToDegrees = 5.729577951308232e-07;
// pi/180/60 * 1e8: minutes of arc to units.
inline constexpr double kMinutesToGeo = 29088.820866572158;
// pi/180/3600 * 1e8: seconds of arc to units.
inline constexpr double kSecondsToGeo = 484.8136811095359;
// WGS84 semi-major axis times 1e-8: metres per unit of arc on the equator.
inline constexpr double kGeoToMetres = 0.06378137;

// Longitudes are kept in +-pi, valid latitudes lie in +-pi/2.
inline constexpr std::int32_t kGeoPi = 314159265;
inline constexpr std::int32_t kGeoHalfPi = 157079633;

// Flat estimates at or above this use the great circle.
inline constexpr double kLongDistanceThreshold = 100000.0;

// cos(angle) * 10000 from a table of whole degrees. The angle is taken as a
// signed 16-bit value; callers pass angles >= 0 (a negative one is reduced
// into 0..359 rather than indexing outside the table).
std::int16_t CosDeg(int angle);
// sin(angle) * 10000, i.e. the table at (angle + 270) mod 360.
std::int16_t SinDeg(int angle);

// Degrees to units, truncated toward zero. Values beyond the 32-bit range
// saturate, NaN gives 0.
std::int32_t DegreesToGeo(double degrees);
double GeoToDegrees(std::int32_t units);

// Truncation toward zero into 32 bits, saturating at the ends; NaN gives 0.
std::int32_t TruncateToInt32(double value);

// Whole degrees and minutes (as NMEA and typed text give them) to units:
// each product is truncated on its own, a southern or western hemisphere
// negates the sum.
std::int32_t DegreesMinutesToGeo(int wholeDegrees, double minutes, bool negative);

// One wrap step into +-pi.
std::int32_t NormaliseLon(std::int32_t lon);

// Equirectangular distance around a (cosine at a's latitude only), metres.
double GeoDistanceFlat(const GeoPoint& a, const GeoPoint& b);
// The same with cos(a.lat * 1e-8) given, for a search that meets a many
// times: the result is bit for bit GeoDistanceFlat's.
double GeoDistanceFlatWithCos(const GeoPoint& a, const GeoPoint& b, double cosLatA);
// Spherical law of cosines on a sphere of the WGS84 semi-major axis, metres.
double GeoDistanceSphere(const GeoPoint& a, const GeoPoint& b);
// The distance every other part uses: the flat formula for short distances,
// the great circle for long ones. A process-wide mode remembers which formula
// to try first.
double GeoDistance(const GeoPoint& a, const GeoPoint& b);

// GeoDistance as it answers with the mode clear, leaving the mode alone: the
// flat distance below the threshold, the great circle above it where both
// formulas reach it. Unlike GeoDistance the answer never depends on the
// calls before it (or on another thread's), so a search that compares many
// pairs finds the same nearest point in whatever order it asks.
double GeoDistanceModeClear(const GeoPoint& a, const GeoPoint& b);

// The long-distance mode of GeoDistance (for tests and diagnostics).
bool GeoDistanceLongMode();
void ResetGeoDistanceMode();

struct GeoDirectionResult {
  int angle = 0;               // whole degrees counter-clockwise from east, 0..359
  std::uint32_t distance = 0;  // flat distance in whole metres (truncated)
};

// Direction and flat distance from the current position to the destination.
GeoDirectionResult GeoDirection(const GeoPoint& current, const GeoPoint& destination);

// Course over ground in milliradians to whole degrees (course * 573 / 10000).
int CourseToDegrees(std::int32_t courseMrad);
// The heading shown for a course: 0..359 (6283 mrad shows as 0).
int CourseToHeading(std::int32_t courseMrad);

}  // namespace qf
