#pragma once
// Universal Transverse Mercator grid: zone, latitude band, easting and
// northing, converted in both directions with the transverse Mercator series
// of DMA TM 8358.2 on an ellipsoid.

#include <cstdint>
#include <memory>

#include "platform/Text.h"

namespace qf {

class Ellipsoid {
 public:
  virtual ~Ellipsoid() = default;
  virtual double SemiMajorAxis() const = 0;              // a, metres
  virtual double SemiMinorAxis() const = 0;              // b, metres
  virtual double Flattening() const = 0;                 // f
  virtual double EccentricitySquared() const = 0;        // (a^2 - b^2) / a^2
  virtual double SecondEccentricitySquared() const = 0;  // (a^2 - b^2) / b^2
};

class Wgs84Ellipsoid final : public Ellipsoid {
 public:
  Wgs84Ellipsoid();
  double SemiMajorAxis() const override { return a_; }
  double SemiMinorAxis() const override { return b_; }
  double Flattening() const override { return f_; }
  double EccentricitySquared() const override { return e2_; }
  double SecondEccentricitySquared() const override { return ep2_; }

 private:
  double a_;
  double f_;
  double b_;
  double e2_;
  double ep2_;
};

inline constexpr int kUtmAutoZone = 100;
inline constexpr double kUtmScale = 0.9996;
inline constexpr double kUtmFalseEasting = 500000.0;
inline constexpr double kUtmFalseNorthingSouth = 10000000.0;

class cUTM {
 public:
  // Zero position; a WGS84 ellipsoid when none is given.
  explicit cUTM(std::unique_ptr<Ellipsoid> ellipsoid = nullptr);
  // A position in GeoPoint units, converted to UTM in `zone` (kUtmAutoZone
  // picks the zone from the longitude).
  cUTM(std::int32_t latUnits, std::int32_t lonUnits, int zone = kUtmAutoZone,
       std::unique_ptr<Ellipsoid> ellipsoid = nullptr);

  void SetGeo(std::int32_t latUnits, std::int32_t lonUnits, int zone = kUtmAutoZone);
  // Easting and northing are whole metres as the user enters them.
  void SetUtm(double easting, int zone, double northing, char band);

  void LatLonToUtm(int zone);
  void UtmToLatLon();

  // The latitude band letter, '*' outside 80°S ... 84°N.
  static char BandLetter(double latitudeDegrees);

  double Latitude() const { return latitude_; }    // degrees
  double Longitude() const { return longitude_; }  // degrees
  int Zone() const { return zone_; }
  char Band() const { return band_; }
  // Half a metre is already added, so truncation rounds.
  double Easting() const { return easting_; }
  double Northing() const { return northing_; }
  const Ellipsoid& GetEllipsoid() const { return *ellipsoid_; }

 private:
  double MeridianArc(double phi) const;

  double latitude_ = 0;
  double longitude_ = 0;
  std::uint8_t zone_ = 0;
  char band_ = '*';
  double easting_ = 0;
  double northing_ = 0;
  std::unique_ptr<Ellipsoid> ellipsoid_;
};

// "%d%c, %d, %d": zone and band, easting, northing (truncated), e.g.
// "32U, 686122, 5330438".
WString FormatUtm(const cUTM& utm);

}  // namespace qf
