/*
 * Turns the guide's state into events by comparing it with what was seen last time.
 * AfterPositionUpdate() looks for a new destination, a new distance step and newly armed stages,
 * while AlarmTimer() runs a stage's timer and reports a beep or the end of the alarm. Both send
 * their events through Emit(), and both keep armed_ current so that one arming is not reported
 * twice.
 */
#include "app/GuideLog.h"

#include "platform/Debug.h"
#include "pois/Manager.h"
#include "pois/ProximityAlarm.h"
#include "settings/OptionWords.h"
#include "views/PositionUpdate.h"

namespace qf {

void GuideLog::Emit(const GuideEvent& e) {
  const std::string where = ToUtf8(e.destination);
  switch (e.kind) {
    case GuideEvent::Kind::Destination:
      DebugPrint("guide: destination \"%s\" at %u m", where.c_str(), e.distance);
      break;
    case GuideEvent::Kind::Distance: DebugPrint("guide: %u m to \"%s\"", e.distance, where.c_str()); break;
    case GuideEvent::Kind::AlarmArmed:
      DebugPrint("alarm: stage %d armed at %u m to \"%s\"", e.stage, e.distance, where.c_str());
      break;
    case GuideEvent::Kind::AlarmBeep:
      DebugPrint("alarm: stage %d beep at %u m to \"%s\", %d left in the round", e.stage, e.distance, where.c_str(),
                 e.remaining);
      break;
    case GuideEvent::Kind::AlarmIdle: DebugPrint("alarm: stage %d idle at %u m", e.stage, e.distance); break;
  }
  if (onEvent) onEvent(e);
}

void GuideLog::AfterPositionUpdate() {
  if (!words_.DestinationGuide()) return;
  const Manager& manager = Manager::Instance();
  const WString& destination = manager.destinationText[0];
  const std::uint32_t distance = CurrentGuide().distance;
  GuideEvent e;
  e.destination = destination;
  e.distance = distance;
  if (destination.empty()) return;
  if (destination != lastDestination_) {
    lastDestination_ = destination;
    e.kind = GuideEvent::Kind::Destination;
    Emit(e);
  }
  // With a step of 5, 23 m and 21 m both give 4 and log one line; 19 m gives 3 and logs the next.
  // A step of 0 logs each change in metres.
  const std::int64_t step = distanceStep > 0 ? distance / distanceStep : distance;
  if (step != lastStep_) {
    lastStep_ = step;
    e.kind = GuideEvent::Kind::Distance;
    Emit(e);
  }
  // A set, so lingering near a waypoint counts it once.
  if (distance <= reachedWithin) reached_.insert(destination);
  const ProximityAlarm& alarm = ProximityAlarm::Instance();
  for (int i = 0; i < ProximityAlarm::kStages; ++i) {
    const bool armed = alarm.StageAt(i).armed;
    if (armed && !armed_[i]) {
      e.kind = GuideEvent::Kind::AlarmArmed;
      e.stage = i;
      Emit(e);
    }
    armed_[i] = armed;
  }
}

void GuideLog::AlarmTimer(int stage) {
  if (stage < 0 || stage >= ProximityAlarm::kStages) return;
  ProximityAlarm& alarm = ProximityAlarm::Instance();
  // Read before the timer runs, because the call can disarm the stage; Idle is reported for that
  // change and not for a stage that was idle already.
  const bool wasArmed = alarm.StageAt(stage).armed;
  alarm.AlarmTimer(stage);
  const ProximityAlarm::Stage& now = alarm.StageAt(stage);
  GuideEvent e;
  e.destination = Manager::Instance().destinationText[0];
  e.distance = static_cast<std::uint32_t>(alarm.destinationDistance < 0 ? 0 : alarm.destinationDistance);
  e.stage = stage;
  armed_[stage] = now.armed;
  if (!now.armed) {
    if (wasArmed) {
      e.kind = GuideEvent::Kind::AlarmIdle;
      Emit(e);
    }
    return;
  }
  e.kind = GuideEvent::Kind::AlarmBeep;
  e.remaining = now.remaining;
  Emit(e);
}

bool GuideLog::AllReached() const {
  const std::size_t count = Manager::Instance().destinationWaypoints.Count();
  // An empty destination list does not count as finished.
  return count > 0 && reached_.size() >= count;
}

}  // namespace qf
