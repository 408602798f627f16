#pragma once
// A running account of the destination guide: destination changes, the
// distance in steps, and the proximity alarm's stages (armed, each beep,
// idle again). Each event becomes one debug line; an unattended run also
// takes pictures on them and ends once every waypoint of the destination
// list has been reached: came within reachedWithin metres while it was the
// destination. (The alarm's rounds keep real time, so on a walk replayed
// faster than real time a stage may still be pausing for the last cache
// when the next one comes near: the alarm alone cannot tell.)
//
// User-interface thread only.

#include <cstdint>
#include <functional>
#include <set>

#include "platform/Text.h"

namespace qf {

class OptionWords;

struct GuideEvent {
  enum class Kind { Destination, Distance, AlarmArmed, AlarmBeep, AlarmIdle };
  Kind kind = Kind::Distance;
  WString destination;         // the destination label at the time
  std::uint32_t distance = 0;  // whole metres
  int stage = -1;              // alarm events
  int remaining = 0;           // beeps left in the round (AlarmBeep)
};

class GuideLog {
 public:
  explicit GuideLog(const OptionWords& words) : words_(words) {}

  // After every position update.
  void AfterPositionUpdate();
  // Runs the alarm timer of a stage (ProximityAlarm::AlarmTimer) and
  // records what it did.
  void AlarmTimer(int stage);

  // Every waypoint of the destination list has been reached.
  bool AllReached() const;
  std::size_t ReachedCount() const { return reached_.size(); }

  std::function<void(const GuideEvent&)> onEvent;
  // The distance is logged each time it enters another step of this many
  // metres.
  std::uint32_t distanceStep = 5;
  // The last alarm stage's upper bound.
  std::uint32_t reachedWithin = 20;

 private:
  void Emit(const GuideEvent& event);

  const OptionWords& words_;
  WString lastDestination_;
  std::int64_t lastStep_ = -1;
  bool armed_[3] = {false, false, false};
  std::set<WString> reached_;
};

}  // namespace qf
