#pragma once
// What the Manager and the active cache list tell the views: the program's
// window installs its own; the defaults do nothing (no views exist, as in
// the command-line tool and the tests).

namespace qf {

class Tour;

class ManagerViews {
 public:
  virtual ~ManagerViews() = default;
  // The roadbook list shows the destination's waypoints again.
  virtual void RefreshNavigationView() {}
  // The roadbook list's cursor goes back to its first row.
  virtual void ResetNavigationCursor() {}
  // The geocaching view gives up its own (manually chosen) target.
  virtual void LeaveGeocachingTargetMode() {}
  // Whether the roadbook list is the view shown now.
  virtual bool NavigationViewIsCurrent() { return false; }
  // The tour's "Description" dialog.
  virtual void ShowTourDescription(Tour& tour) { (void)tour; }
  // Redraws the frame with all its views.
  virtual void RedrawFrame() {}
  // The distance unit changed: the Manager's point list computes its
  // distance column again before it is next drawn.
  virtual void PointListUnitsChanged() {}
  // The "Cache coordinates" option changed: the point list is filled again.
  virtual void RefreshPointList() {}
};

// The installed views (never null); null restores the do-nothing default.
ManagerViews& CurrentManagerViews();
void SetManagerViews(ManagerViews* views);

}  // namespace qf
