#pragma once
// Approaching waypoints and the proximity alarm. After each fix the
// position update asks NextWaypoint for the waypoint being approached and
// then gives CheckAlarm the distance to the destination; the alarm sounds in
// three distance bands, in rounds driven by the main window's timers 200,
// 201 and 202.

#include <cstdint>
#include <string_view>

#include "platform/Text.h"
#include "pois/WaypointList.h"
#include "tours/TourFormat.h"

namespace qf {

// The waypoint being approached: among the entries that came more than 5 m
// closer since the list's reference point was taken, the nearest one. Its
// index (or -1), its point to pointOut and its label to textOut (prefix +
// name, or the coordinates); withSound selects its symbol's sound. Moves the
// reference point along once the position is more than 160 units from it.
int NextWaypoint(WaypointList& list, std::int32_t lon, std::int32_t lat, TourPoint* pointOut, WString* textOut,
                 WStringView prefix, bool withSound);

class ProximityAlarm {
 public:
  static ProximityAlarm& Instance();
  // Drops the instance so that the next Instance() builds a fresh one.
  static void ResetForTests();

  struct Stage {
    int upper;  // metres
    int lower;
    int beeps;
    unsigned intervalMs;  // between the beeps of a round
    unsigned pauseMs;     // after the last beep
    int remaining = 0;    // beeps left in the current round
    bool armed = false;   // the stage's timer runs
  };
  static constexpr int kStages = 3;

  // Arms the first idle stage whose band holds distance (whole metres);
  // with the alarm off (cfg7 bit 4) stops every stage's timer.
  void CheckAlarm(int distance);
  // The main window calls it for timers 200, 201, 202 (stage 0, 1, 2).
  void AlarmTimer(int stage);
  static constexpr unsigned kFirstTimerId = 200;

  // Plays the waypoint sound, else alarmSound, else the system sound; each
  // played to its end.
  void PlayAlarmSound();

  const Stage& StageAt(int stage) const { return stages_[stage]; }

  int destinationDistance = 0;  // whole metres, set by the position update
  WString alarmSound;           // installation folder + "\Sound\GeoCache.wav"
  WString waypointSound;        // installation folder + "\Sound\<symbol>.wav"

 private:
  ProximityAlarm();
  Stage stages_[kStages];
};

// The installation folder: the registry value "InsDir" when present, else
// the program folder; without a trailing backslash.
WString InstallationFolder();
// installation folder + "\Sound\<name>.wav"; separators in the name
// become '_'.
WString SoundPath(std::string_view name);

}  // namespace qf
