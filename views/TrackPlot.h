#pragma once
// The geometry of the tracking view's plot: a north-up local projection
// around a centre (equirectangular, east metres scaled by the cosine of the
// centre's latitude — exact enough for the few kilometres a screen shows),
// the zoom steps, the scale bar in the chosen units and the point nearest
// to a tap. Plain C++: the view draws what this computes, tests check it.
#include <cstdint>
#include <vector>

#include "geo/Formats.h"
#include "geo/GeoPoint.h"
#include "platform/Text.h"

namespace qf {

struct PlotPoint {
  int x = 0, y = 0;
  friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

class TrackPlot {
 public:
  // Metres one pixel spans, finest first; a step up shows more ground.
  static constexpr double kZoomMetresPerPixel[] = {0.25, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
  static constexpr int kZoomSteps = sizeof(kZoomMetresPerPixel) / sizeof(kZoomMetresPerPixel[0]);
  static constexpr int kDefaultZoom = 3;  // 2 m per pixel: about 500 m across a handheld screen

  void SetCentre(GeoPoint centre);
  GeoPoint Centre() const { return centre_; }
  // The centre lands on the middle of a plot of this size (pixels).
  void SetViewport(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  int Zoom() const { return zoom_; }
  void SetZoom(int step);
  // False (nothing changes) at the finest or the coarsest step.
  bool ZoomIn();
  bool ZoomOut();
  double MetresPerPixel() const { return kZoomMetresPerPixel[zoom_]; }

  // Pixel of a position; far-away points are clamped into the int range
  // well outside the plot, so a line towards them still points the right way.
  PlotPoint Project(GeoPoint p) const;
  // Inside the plot, widened by margin pixels on each side.
  bool Inside(PlotPoint p, int margin) const;

 private:
  GeoPoint centre_;
  double cosLat_ = 1;
  int width_ = 0, height_ = 0;
  int zoom_ = kDefaultZoom;
};

struct ScaleBar {
  int pixels = 0;
  WString label;  // "200 m", "1 km", "500 ft", "2 mi", "1 nm"
};
// The longest round length (1, 2 or 5 times a power of ten, in the short
// unit below the long unit and in the long unit above it) that fits into
// maxPixels.
ScaleBar ChooseScaleBar(double metresPerPixel, int maxPixels, DistanceUnits units);

// Index of the point nearest to (x, y) within radius pixels; -1 when none.
// The first of equally near points wins.
int NearestWithin(const std::vector<PlotPoint>& points, int x, int y, int radius);

}  // namespace qf
