/*
 * Passes the Manager's notices on to the roadbook and geocaching views, whose pointers are read
 * from the frame at each call, so a view may come or go between calls.
 */
#include "app/QtManagerViews.h"

#include "views/AppFrame.h"
#include "views/GeoCachingView.h"
#include "views/NavigationView.h"

namespace qf {

void FrameManagerViews::RefreshNavigationView() {
  // The cast is unchecked: the frame must keep a NavigationView in this slot. A null pointer stays
  // null through it.
  if (auto* roadbook = static_cast<NavigationView*>(frame_.navigationView)) roadbook->Reload();
}

void FrameManagerViews::ResetNavigationCursor() {
  if (auto* roadbook = static_cast<NavigationView*>(frame_.navigationView)) roadbook->ResetCursor();
}

void FrameManagerViews::LeaveGeocachingTargetMode() {
  if (auto* gc = static_cast<GeoCachingView*>(frame_.geoCachingView)) gc->ToggleListPanel(false, false);
}

bool FrameManagerViews::NavigationViewIsCurrent() {
  // Being current is not enough: the view must exist as well.
  return frame_.navigationView != nullptr && frame_.currentView == kCmdRoadbook;
}

void FrameManagerViews::ShowTourDescription(Tour& tour) {
  if (showDescription) showDescription(tour);
}

void FrameManagerViews::RedrawFrame() { frame_.InvalidateShownViews(true); }

// The roadbook reads every cell when it is drawn: reading the list again
// is all either change needs.
void FrameManagerViews::PointListUnitsChanged() { RefreshNavigationView(); }
void FrameManagerViews::RefreshPointList() { RefreshNavigationView(); }

}  // namespace qf
