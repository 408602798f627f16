#pragma once
// The profile view: the altitude along the open list's track against the
// distance travelled, the current position marked at the nearest track
// point, and the lowest and highest altitude and the total ascent in the
// chosen units.

#include <functional>

#include "views/QtView.h"
#include "views/TrackingScene.h"
#include "views/ViewGeometry.h"

namespace qf {

class Tour;

class ProfileView : public QtView {
 public:
  explicit ProfileView(QWidget* owner);
  ~ProfileView() override;

  WString GetName() const override;  // "Profile View"
  void Paint(const ViewRect& update, QWidget* owner) override;
  // A position update (erase false) repaints only after the position moved.
  void Invalidate(bool erase) override;

  // The list whose track is shown (null: none); asked at every paint.
  std::function<Tour*()> trackTour;
  int scale = 1;

  // The plot area of the last paint and where a sample lies in it.
  ScreenRect PlotArea() const { return plotArea_; }
  int XOfDistance(double metres) const;
  int YOfAltitude(std::int32_t cm) const;
  const TrackProfileStats& Stats() const { return stats_; }
  // The figures line of the last paint ("min 12m  max 340m  ascent 520m").
  const WString& FiguresText() const { return figures_; }

 private:
  TrackingScene scene_;
  TrackProfileStats stats_;
  ScreenRect plotArea_;
  std::int32_t low_ = 0, high_ = 1;  // cm at the bottom and the top of the plot
  WString figures_;
  GeoPoint paintedPosition_{-1, -1};
};

}  // namespace qf
