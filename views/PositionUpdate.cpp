/*
 * Carries one GPS fix from the receiver to the views, the roadbook and the proximity alarm.
 * OnPositionUpdate copies the fix into the shared CurrentFix, asks for redraws and hands Guide a
 * reduced copy. Guide may pick another waypoint, store it in the Manager and move the roadbook to
 * it. It works out its figures last, from the destination chosen or kept, and leaves them in
 * CurrentGuide.
 */
#include "views/PositionUpdate.h"

#include <algorithm>
#include <limits>

#include "geo/Geo.h"
#include "gps/GpsPort.h"
#include "gps/Nmea.h"
#include "platform/StringTable.h"
#include "pois/Manager.h"
#include "pois/ProximityAlarm.h"
#include "settings/OptionWords.h"

namespace qf {

namespace {

constexpr unsigned kDestPrefixId = 40216;  // "Dest: "

// C remainder: the sign of the dividend.
int Remainder360(int value) { return value % 360; }

std::int32_t HeightDifference(std::int32_t destinationCm, std::int32_t currentCm) {
  // A destination altitude of 0 counts as not known, so no difference is given for it.
  if (destinationCm == kUnknownAltitude || destinationCm == 0) return kHeightUnknown;
  // Wild altitudes must not wrap round, nor land on the "unknown" marker.
  const std::int64_t d = std::int64_t{destinationCm} - currentCm;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(d, std::numeric_limits<std::int32_t>::min(), std::int64_t{kHeightUnknown} - 1));
}

}  // namespace

GuideState& CurrentGuide() {
  static GuideState state;
  return state;
}

GuideFix GuideFixOf(const GpsFix& fix, const GpsPort* port) {
  GuideFix g;
  g.position = fix.smoothed;
  g.altitude = fix.smoothedAltitude;
  g.speed = fix.smoothedSpeed;
  // The raw speed is unsigned; the cap keeps a huge value from turning negative and failing the
  // motion test in Guide.
  g.fixSpeed = static_cast<std::int32_t>(std::min<std::uint32_t>(fix.position.speed, 0x7FFFFFFF));
  g.portExists = port != nullptr;
  g.smoothedCourse = port ? port->SmoothedCourse() : 0;
  return g;
}

std::int16_t ArrowAngleFor(int directionAngle, std::int32_t smoothedCourseMrad) {
  const int c = CourseToDegrees(smoothedCourseMrad);
  // 450 - c turns a compass course into an angle counter-clockwise from east. A destination due
  // east (0) on a northerly course (c = 0) gives 0 - 90 + 450 = 360, a quarter turn to the right
  // of straight ahead. The result is not reduced to one turn: due north on the same course gives
  // 90 - 90 + 450 = 450, the same direction as 90.
  return static_cast<std::int16_t>(Remainder360(directionAngle) - Remainder360(450 - c) + 450);
}

PositionUpdate::PositionUpdate(PositionUpdateHost& host, const OptionWords& words) : host_(host), words_(words) {}

void PositionUpdate::OnPositionUpdate() {
  GpsPort* port = CurrentGpsPort();
  // A silent receiver's last fix is not shown again (the tick cleared it).
  if (port && port->HasData() && !ReceptionWatchdog().Silent()) port->CopyFix(CurrentFix());
  if (port) SyncClockFromGps(port->Receiver());
  host_.InvalidateGeoCachingView();
  host_.InvalidateInfoView();
  host_.InvalidatePlotViews();
  host_.EndInitialising();
  Guide(GuideFixOf(CurrentFix(), port));
}

void PositionUpdate::Guide(const GuideFix& fix) {
  if (!words_.DestinationGuide()) return;
  Manager& manager = Manager::Instance();
  TourPoint d = manager.destinationPoint;

  // Before the receiver has a position there is nothing to measure from,
  // and the next waypoint chosen from (0, 0) would be any.
  const bool located = fix.position.lon != 0 || fix.position.lat != 0;
  int chosen = -1;
  if (located && manager.destinationWaypoints.Count() > 0 && manager.destinationTour &&
      !host_.GeoCachingListPanelOpen()) {
    WString label;
    // d is a copy, so what is written to it here reaches the Manager only where the choice is
    // taken up below.
    chosen = NextWaypoint(manager.destinationWaypoints, fix.position.lon, fix.position.lat, &d, &label,
                          LoadString(kDestPrefixId), true);
    if (chosen >= 0 && label != manager.destinationText[0]) {
      manager.destinationText[0] = label;
      manager.destinationText[1] = label;
    }
  }

  RoadbookFollower* roadbook = host_.Roadbook();
  if (!roadbook) {
    if (chosen >= 0) manager.destinationPoint = d;
  } else {
    const bool refresh = roadbook->RefreshRequested();
    // The list is moved only for another waypoint or on request; otherwise every fix would focus
    // the same row again.
    if ((chosen >= 0 && chosen != roadbook->SelectedIndex()) || refresh) {
      if (chosen >= 0) manager.destinationPoint = d;
      if (!refresh) roadbook->SetSelectedIndex(chosen);
      roadbook->FollowDestination(d, roadbook->SelectedIndex(), refresh);
      roadbook->ClearRefreshRequest();
    }
  }

  GuideState& guide = CurrentGuide();
  guide.known = located && Manager::IsDestination(d);
  if (!guide.known) {
    // Nothing chosen yet or nowhere yet: no distance to show, nothing to approach.
    guide.distance = 0;
    guide.heightDifference = kHeightUnknown;
    // Leaving here also keeps the distance of 0 from the alarm, where it would read as having
    // arrived.
    return;
  }
  guide.heightDifference = HeightDifference(d.altitude, fix.altitude);
  const GeoDirectionResult direction = GeoDirection(fix.position, GeoPoint{d.lon, d.lat});
  if (fix.portExists) {
    const int threshold = words_.MotionThresholdKmh();
    // Both the smoothed and the latest speed must reach the threshold, because a GPS course means
    // little near standstill. With a threshold of 5, speeds of 6 and 4 leave the arrow at its last
    // angle.
    if (SpeedToKmh(fix.speed) >= threshold && SpeedToKmh(fix.fixSpeed) >= threshold)
      guide.arrowAngle = ArrowAngleFor(direction.angle, fix.smoothedCourse);
  }
  guide.distance = direction.distance;
  const int metres = static_cast<int>(std::min<std::uint32_t>(direction.distance, 0x7FFFFFFF));
  ProximityAlarm& alarm = ProximityAlarm::Instance();
  alarm.destinationDistance = metres;
  alarm.CheckAlarm(metres);
}

}  // namespace qf
