#pragma once
// The tracking view: a north-up plot around the current position of the
// caches and POIs of the visible lists (each with its symbol, the
// destination ringed), the line to the destination, the track of the open
// list, the position with its heading and a scale bar in the chosen units.
// Zoom with the "+" and "−" buttons in the corner, the plus and minus keys
// or up and down; a tap on a point hands it to onPointTap.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "views/QtView.h"
#include "views/TrackPlot.h"
#include "views/TrackingScene.h"
#include "views/ViewGeometry.h"

class QImage;

namespace qf {

class Tour;

// Virtual-key codes of the plus and minus keys.
inline constexpr int kVkAdd = 0x6B;
inline constexpr int kVkSubtract = 0x6D;

class TrackingView : public QtView {
 public:
  explicit TrackingView(QWidget* owner);
  ~TrackingView() override;

  WString GetName() const override;  // "Tracking View"
  void Paint(const ViewRect& update, QWidget* owner) override;
  bool OnTap(int x, int y) override;
  bool OnKey(int key) override;
  // A position update (erase false) repaints only when the position or the
  // heading moved since the last paint: the view area's paint itself asks
  // for a position update, so an unconditional repaint would never rest.
  void Invalidate(bool erase) override;

  // The list whose track is drawn (null: none); asked at every paint.
  std::function<Tour*()> trackTour;
  // A tap on a drawn point.
  std::function<void(const ScenePoint& point)> onPointTap;

  int scale = 1;  // the frame's screen scale

  const TrackPlot& Plot() const { return plot_; }
  // The zoom buttons, in the view's coordinates (valid after a paint).
  ScreenRect ZoomInButton() const;
  ScreenRect ZoomOutButton() const;
  // What the last paint drew, for taps: the points on screen.
  const std::vector<ScenePoint>& DrawnPoints() const { return drawn_; }

 private:
  void Centre();
  const QImage& SymbolOf(const std::string& name);

  TrackPlot plot_;
  GeoPoint paintedPosition_{-1, -1};
  std::int32_t paintedCourse_ = -1;
  TrackingScene scene_;
  std::vector<ScenePoint> drawn_;
  std::vector<PlotPoint> drawnAt_;
  std::map<std::string, std::unique_ptr<QImage>> symbols_;
};

}  // namespace qf
