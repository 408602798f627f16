#include "app/QtManagerViews.h"

#include <QApplication>

#include "app/DescriptionDialog.h"
#include "views/AppFrame.h"
#include "views/GeoCachingView.h"

namespace qf {

void FrameManagerViews::RefreshNavigationView() {
  if (frame_.navigationView != nullptr) frame_.InvalidateView(frame_.navigationView, true);
}

void FrameManagerViews::LeaveGeocachingTargetMode() {
  if (auto* gc = static_cast<GeoCachingView*>(frame_.geoCachingView)) gc->ToggleListPanel(false, false);
}

bool FrameManagerViews::NavigationViewIsCurrent() {
  return frame_.navigationView != nullptr && frame_.currentView == kCmdRoadbook;
}

void FrameManagerViews::ShowTourDescription(Tour& tour) { qf::ShowTourDescription(tour, QApplication::activeWindow()); }

void FrameManagerViews::RedrawFrame() { frame_.InvalidateShownViews(true); }

}  // namespace qf
