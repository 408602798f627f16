/*
 * Converts positions between latitude and longitude in degrees and UTM zone, band, easting and
 * northing. A cUTM holds both forms: SetGeo and SetUtm store one and at once recompute the other.
 * Both directions rest on MeridianArc and on the constants of the ellipsoid the object owns. The
 * band letter is derived from the latitude at the end of either conversion, so a band passed in
 * serves just to tell the hemisphere.
 */
#include "geo/Utm.h"

#include <cmath>

#include "geo/Geo.h"
#include "platform/Debug.h"

namespace qf {

namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr double kDegrees = 57.29577951308232;
constexpr char kBands[] = "CDEFGHJKLMNPQRSTUVWX";

}  // namespace

// Members are initialised in the order the class declares them, and each derived value reads
// earlier ones, so that order must stay. The expression for b_ equals a * (1 - f).
Wgs84Ellipsoid::Wgs84Ellipsoid()
    : a_(6378137.0),
      f_(0.0033528106647474805),
      b_(a_ * (1.0 / f_ - 1.0) * f_),
      e2_((a_ * a_ - b_ * b_) / (a_ * a_)),
      ep2_((a_ * a_ - b_ * b_) / (b_ * b_)) {}

// The conversions dereference ellipsoid_ without a test, so a null argument has to be replaced
// here.
cUTM::cUTM(std::unique_ptr<Ellipsoid> ellipsoid) : ellipsoid_(std::move(ellipsoid)) {
  if (!ellipsoid_) ellipsoid_ = std::make_unique<Wgs84Ellipsoid>();
}

// Delegates first so that the ellipsoid is in place when SetGeo starts converting.
cUTM::cUTM(std::int32_t latUnits, std::int32_t lonUnits, int zone, std::unique_ptr<Ellipsoid> ellipsoid)
    : cUTM(std::move(ellipsoid)) {
  SetGeo(latUnits, lonUnits, zone);
}

void cUTM::SetGeo(std::int32_t latUnits, std::int32_t lonUnits, int zone) {
  latitude_ = GeoToDegrees(latUnits);
  longitude_ = GeoToDegrees(lonUnits);
  LatLonToUtm(zone);
}

void cUTM::SetUtm(double easting, int zone, double northing, char band) {
  easting_ = easting;
  northing_ = northing;
  zone_ = static_cast<std::uint8_t>(zone);
  band_ = band;
  UtmToLatLon();
}

// Latitude 48.1 gives 128.1 / 8 = 16.01, index 16, letter U. Band X is decided beforehand because
// it spans 12 degrees: from 80 upward the division would give 20, one past the last letter.
char cUTM::BandLetter(double lat) {
  if (lat > 84) return '*';
  if (lat >= 72) return 'X';
  if (!(lat >= -80)) return '*';  // also NaN
  return kBands[-static_cast<int>((lat + 80) * -0.125)];
}

// Distance along the meridian from the equator to phi, as a series in n = (a - b) / (a + b). It is
// negative for southern latitudes.
double cUTM::MeridianArc(double phi) const {
  double a = ellipsoid_->SemiMajorAxis();
  double b = ellipsoid_->SemiMinorAxis();
  double n = (a - b) / (a + b);
  double n2 = n * n;
  double n3 = n2 * n;
  double n4 = n3 * n;
  double n5 = n4 * n;
  double a0 = a * (1 - n + 5.0 / 4.0 * (n2 - n3) + 81.0 / 64.0 * (n4 - n5));
  double a2 = 3.0 / 2.0 * a * (n - n2 + 7.0 / 8.0 * (n3 - n4) + 55.0 / 64.0 * n5);
  double a4 = 15.0 / 16.0 * a * (n2 - n3 + 3.0 / 4.0 * (n4 - n5));
  double a6 = 35.0 / 48.0 * a * (n3 - n4 + 11.0 / 16.0 * n5);
  double a8 = 315.0 / 512.0 * a * (n4 - n5);
  return a0 * phi - a2 * std::sin(2 * phi) + a4 * std::sin(4 * phi) - a6 * std::sin(6 * phi) + a8 * std::sin(8 * phi);
}

// Wraps the longitude first, since the zone is computed from it: 11.5 degrees gives 1 + 1 + 30 =
// 32, and -3 gives 0 - 0 + 30 = 30. A zone passed by the caller replaces the computed one, and the
// series then measures from that zone's central meridian.
void cUTM::LatLonToUtm(int zone) {
  if (longitude_ > 180) {
    longitude_ -= 360;
  } else if (longitude_ <= -180) {
    longitude_ += 360;
  }
  // Exact negative multiples of 6 degrees fall into the western zone.
  int autoZone = (longitude_ >= 0 ? 1 : 0) - static_cast<int>(longitude_ * (-1.0 / 6.0)) + 30;
  band_ = BandLetter(latitude_);
  zone_ = static_cast<std::uint8_t>(zone == kUtmAutoZone ? autoZone : zone);

  double e2 = ellipsoid_->EccentricitySquared();
  double ep2 = ellipsoid_->SecondEccentricitySquared();
  double a = ellipsoid_->SemiMajorAxis();
  double phi = latitude_ * kRadians;
  double lambda = longitude_ * kRadians;
  // The central meridian of the zone: zone 32 gives 32 * 6 - 183 = 9 degrees east.
  double lambda0 = (zone_ * 6 - 183) * kRadians;
  double p = lambda - lambda0;

  double s = std::sin(phi);
  double c = std::cos(phi);
  double t = std::tan(phi);
  double t2 = t * t;
  double eta2 = ep2 * c * c;
  double nu = a / std::sqrt(1 - e2 * s * s);
  double c3 = c * c * c;

  // k1, k2 and k3 go with even powers of p and build the northing; k4 and k5 go with odd powers
  // and build the easting. On the central meridian p is 0, which leaves the arc length and the
  // false easting.
  double k1 = kUtmScale * MeridianArc(phi);
  double k2 = kUtmScale * nu * s * c / 2;
  double k3 = kUtmScale * nu * s * c3 / 24 * (5 - t2 + 9 * eta2 + 4 * eta2 * eta2);
  double k4 = kUtmScale * nu * c;
  double k5 = kUtmScale * nu * c3 / 6 * (1 - t2 + eta2);

  double p2 = p * p;
  // The equator counts as south here although its band is N, which is why UtmToLatLon treats that
  // pair specially.
  northing_ = k1 + k2 * p2 + k3 * p2 * p2 + (latitude_ <= 0 ? kUtmFalseNorthingSouth : 0.0) + 0.5;
  easting_ = kUtmFalseEasting + k4 * p + k5 * p2 * p + 0.5;
  // Keeps the equator and the southern hemisphere below 10000000.
  if (northing_ >= 9999999.0) northing_ = 9999999.0;
  DebugPrint("cUTM::LatLonToUtm easting=%lf northing=%lf\r\n", easting_, northing_);
}

// Runs the series backwards: it removes the false origins, finds the latitude on the central
// meridian with the same arc length, then corrects for the distance x from that meridian.
void cUTM::UtmToLatLon() {
  double a = ellipsoid_->SemiMajorAxis();
  double e2 = ellipsoid_->EccentricitySquared();
  double ep2 = ellipsoid_->SecondEccentricitySquared();
  // Radius of curvature along the meridian, which is the slope of MeridianArc and so the divisor
  // in the iteration below.
  auto rho = [&](double phi) {
    double w = std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    return a * (1 - e2) / (w * w * w);
  };

  double northing = northing_;
  bool south = (band_ >= 'C' && band_ <= 'M') || (band_ >= 'c' && band_ <= 'm');
  // The equator is written with band N and the southern false northing
  // (9999999); read that back as the equator, not as the pole.
  if ((band_ == 'N' || band_ == 'n') && northing >= 9999999.0) south = true;
  if (south) northing -= kUtmFalseNorthingSouth;
  double m = northing / kUtmScale;

  // Footpoint latitude: the latitude whose meridian arc is m.
  double phi = m / rho(0);
  // Newton's method with a fixed five rounds: each divides the remaining arc error by the local
  // slope.
  for (int i = 0; i < 5; ++i) phi += (m - MeridianArc(phi)) / rho(phi);

  double r = rho(phi);
  double s = std::sin(phi);
  double c = std::cos(phi);
  double nu = a / std::sqrt(1 - e2 * s * s);
  double t = std::tan(phi);
  double t2 = t * t;
  double eta2 = ep2 * c * c;
  double x = easting_ - kUtmFalseEasting;
  double x2 = x * x;
  double k0 = kUtmScale;
  double nu3 = nu * nu * nu;

  // The latitude correction uses even powers of x and the longitude one odd powers, so points
  // equally far east and west of the central meridian share a latitude.
  double lat = phi - t / (2 * r * nu * k0 * k0) * x2 +
               t / (24 * r * nu3 * k0 * k0 * k0 * k0) * (5 + 3 * t2 + eta2 - 4 * eta2 * eta2 - 9 * t2 * eta2) * x2 * x2;
  double lambda0 = (zone_ * 6 - 183) * kRadians;
  double lon = lambda0 + x / (k0 * nu * c) - (1 + 2 * t2 + eta2) / (6 * k0 * k0 * k0 * nu3 * c) * x2 * x;

  latitude_ = lat * kDegrees;
  longitude_ = lon * kDegrees;
  band_ = BandLetter(latitude_);
}

// Dropping the fraction completes the rounding that the added half metre began.
WString FormatUtm(const cUTM& utm) {
  return WFormat("%d%c, %d, %d", utm.Zone(), utm.Band(), TruncateToInt32(utm.Easting()),
                 TruncateToInt32(utm.Northing()));
}

}  // namespace qf
