#pragma once
// What the Manager and the active cache list tell the views, carried out on
// the frame's views. A view that does not exist is passed over.

#include <functional>

#include "pois/ManagerViews.h"

namespace qf {

class AppFrame;

class FrameManagerViews final : public ManagerViews {
 public:
  explicit FrameManagerViews(AppFrame& frame) : frame_(frame) {}
  void RefreshNavigationView() override;
  void ResetNavigationCursor() override;
  void LeaveGeocachingTargetMode() override;
  bool NavigationViewIsCurrent() override;
  void ShowTourDescription(Tour& tour) override;
  void RedrawFrame() override;
  void PointListUnitsChanged() override;
  void RefreshPointList() override;

  // The tour's "Description" dialog (null: none is shown).
  std::function<void(Tour& tour)> showDescription;

 private:
  AppFrame& frame_;
};

}  // namespace qf
