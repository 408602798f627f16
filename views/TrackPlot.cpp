/*
 * Maps geographic points to pixels around a centre and chooses a scale bar to match. The centre,
 * viewport and zoom step set the frame that Project works in, and its pixel results are what
 * Inside and NearestWithin test. ChooseScaleBar keeps no state and works from the metres per pixel
 * it is given.
 */
#include "views/TrackPlot.h"

#include <algorithm>
#include <cmath>

#include "geo/Geo.h"

namespace qf {

void TrackPlot::SetCentre(GeoPoint centre) {
  centre_ = centre;
  // Coordinates are in units of 1e-8 radians. The cosine is kept with the centre so that Project
  // needn't compute it for each point; the two must change together.
  cosLat_ = std::cos(centre.lat * 1e-8);
}

void TrackPlot::SetViewport(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
}

void TrackPlot::SetZoom(int step) { zoom_ = std::clamp(step, 0, kZoomSteps - 1); }

bool TrackPlot::ZoomIn() {
  if (zoom_ == 0) return false;
  --zoom_;
  return true;
}

bool TrackPlot::ZoomOut() {
  if (zoom_ == kZoomSteps - 1) return false;
  ++zoom_;
  return true;
}

PlotPoint TrackPlot::Project(GeoPoint p) const {
  // The longitude difference wraps into +-pi so that a plot near the date
  // line shows both sides.
  double dLon = static_cast<double>(p.lon) - centre_.lon;
  // With the centre at 3.1 radians and a point at -3.1, the difference of -6.2 becomes about 0.08,
  // a short way east.
  if (dLon > kGeoPi) dLon -= 2.0 * kGeoPi;
  if (dLon < -kGeoPi) dLon += 2.0 * kGeoPi;
  const double east = dLon * cosLat_ * kGeoToMetres;
  const double north = (static_cast<double>(p.lat) - centre_.lat) * kGeoToMetres;
  constexpr double kLimit = 1 << 28;  // far outside any screen, far inside int
  const double x = std::clamp(width_ / 2 + east / MetresPerPixel(), -kLimit, kLimit);
  // Pixel rows grow downwards, so north is subtracted. Clamping comes before the rounding to keep
  // the conversion to int in range.
  const double y = std::clamp(height_ / 2 - north / MetresPerPixel(), -kLimit, kLimit);
  return PlotPoint{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

bool TrackPlot::Inside(PlotPoint p, int margin) const {
  return p.x >= -margin && p.y >= -margin && p.x < width_ + margin && p.y < height_ + margin;
}

namespace {

struct UnitPair {
  double shortMetres;  // metres of one short unit
  const char* shortName;
  double longMetres;
  const char* longName;
};

UnitPair PairOf(DistanceUnits units) {
  switch (units) {
    case DistanceUnits::kImperial: return {0.3048, "ft", 1609.344, "mi"};
    case DistanceUnits::kNautical: return {0.3048, "ft", 1852.0, "nm"};
    case DistanceUnits::kMetric: break;
  }
  return {1.0, "m", 1000.0, "km"};
}

// The largest 1-2-5 step not above value (value > 0).
double RoundDown125(double value) {
  // For 350 the power is 100; 5 x 100 is too large, so the result is 200.
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (double step : {5.0, 2.0, 1.0})
    if (step * power <= value) return step * power;
  return power;
}

}  // namespace

ScaleBar ChooseScaleBar(double metresPerPixel, int maxPixels, DistanceUnits units) {
  ScaleBar bar;
  if (metresPerPixel <= 0 || maxPixels <= 0) return bar;
  const UnitPair pair = PairOf(units);
  const double maxMetres = metresPerPixel * maxPixels;
  double length = 0;
  const char* name = pair.shortName;
  // The long unit is used once a whole one fits. At 20 m per pixel and 150 pixels there is room
  // for 3000 m, which gives a 2 km bar of 100 pixels.
  if (maxMetres >= pair.longMetres) {
    length = RoundDown125(maxMetres / pair.longMetres);
    name = pair.longName;
    bar.pixels = static_cast<int>(length * pair.longMetres / metresPerPixel);
  } else {
    length = RoundDown125(maxMetres / pair.shortMetres);
    bar.pixels = static_cast<int>(length * pair.shortMetres / metresPerPixel);
  }
  bar.label = length < 1 ? WFormat("%.2g %s", length, name) : WFormat("%.0f %s", length, name);
  return bar;
}

int NearestWithin(const std::vector<PlotPoint>& points, int x, int y, int radius) {
  int best = -1;
  // The extra 1 makes the radius inclusive under the strict comparison: for radius 5 the limit is
  // 26, so a point 3 and 4 pixels away (25) still counts. Of equally near points the first wins,
  // and -1 means none was in reach.
  long long bestSquare = static_cast<long long>(radius) * radius + 1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const long long dx = points[i].x - x, dy = points[i].y - y;
    const long long square = dx * dx + dy * dy;
    if (square < bestSquare) {
      best = static_cast<int>(i);
      bestSquare = square;
    }
  }
  return best;
}

}  // namespace qf
