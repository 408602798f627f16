#pragma once
// The position update: what the main window does with every WM_GPS_FIX.
// It takes over the receiver's latest fix, sets the clock from GPS time once
// per run, has the views that show live data redrawn and, while the
// destination guide is on, follows the destination tour's waypoints: it
// picks the one being approached, keeps the roadbook list in step, works out
// height difference, distance and arrow angle to the destination and hands
// the distance to the proximity alarm.
//
// The windows and views are reached through PositionUpdateHost, so that the
// logic runs without any of them (tests, no Qt).

#include <cstdint>

#include "geo/GeoPoint.h"
#include "tours/TourFormat.h"
#include "views/ViewGeometry.h"

namespace qf {

class GpsPort;
class OptionWords;

// The roadbook list (navigation view) as far as the guide moves it.
class RoadbookFollower {
 public:
  virtual ~RoadbookFollower() = default;
  virtual int SelectedIndex() const = 0;
  virtual void SetSelectedIndex(int index) = 0;
  // The list asked to be brought back to the destination (Manager changes).
  virtual bool RefreshRequested() const = 0;
  virtual void ClearRefreshRequest() = 0;
  // The destination is now entry selected with point destination: a list
  // that shows the destination tour takes it as its current point, focuses
  // and, when it is off the visible rows or refresh is set, scrolls to it.
  virtual void FollowDestination(const TourPoint& destination, int selected, bool refresh) = 0;
};

class PositionUpdateHost {
 public:
  virtual ~PositionUpdateHost() = default;
  // The geocaching view, when it is shown, and the info rows.
  virtual void InvalidateGeoCachingView() {}
  virtual void InvalidateInfoView() {}
  // The views that plot the position (tracking, profile), when shown.
  virtual void InvalidatePlotViews() {}
  // The first update ends the start-up's initialising phase.
  virtual void EndInitialising() {}
  // The geocaching view exists and its destination is chosen by hand.
  virtual bool GeoCachingListPanelOpen() const { return false; }
  // Null while there is no roadbook list.
  virtual RoadbookFollower* Roadbook() { return nullptr; }
};

// What the guide worked out for the views; kept for the run.
struct GuideState {
  std::uint32_t distance = 0;                      // whole metres
  std::int32_t heightDifference = kHeightUnknown;  // destination - current, cm
  std::int16_t arrowAngle = 0;                     // screen degrees, 90 = straight ahead
  // False while there is no destination or no position to measure from:
  // distance and height difference mean nothing then.
  bool known = true;
};
GuideState& CurrentGuide();

// The parts of the fix the guide works with.
struct GuideFix {
  GeoPoint position;          // the current (smoothed) point
  std::int32_t altitude = 0;  // cm
  std::int32_t speed = 0;     // current speed, cm/s
  std::int32_t fixSpeed = 0;  // the last RMC's speed, cm/s
  bool portExists = false;
  std::int32_t smoothedCourse = 0;  // the port's mean course, mrad
};

GuideFix GuideFixOf(const GpsFix& fix, const GpsPort* port);

// Direction angle (counter-clockwise from east) turned into the screen
// angle relative to the smoothed course: 90 when the destination lies dead
// ahead.
std::int16_t ArrowAngleFor(int directionAngle, std::int32_t smoothedCourseMrad);

class PositionUpdate {
 public:
  PositionUpdate(PositionUpdateHost& host, const OptionWords& words);

  // The WM_GPS_FIX handler: takes the current port's fix into the current
  // fix, the clock, the redraws, then Guide.
  void OnPositionUpdate();

  // The destination guide for one fix (nothing while it is off).
  void Guide(const GuideFix& fix);

 private:
  PositionUpdateHost& host_;
  const OptionWords& words_;
};

}  // namespace qf
