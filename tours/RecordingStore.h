#pragma once
// The one home of the recording state's registry mirror ("CurTour",
// "TourPoint", "Duration", "Distance"): the running state, the store
// interface documents and the cache list write through, the registry
// default and the settings store's implementation the program installs.

#include <cstdint>

#include "platform/DeviceClock.h"
#include "platform/Text.h"

namespace qf {

class Settings;

// The running state of a recording, mirrored in the registry ("CurTour",
// "TourPoint", "Duration", "Distance").
struct RecordingState {
  std::uint32_t active = 0;      // a recording file is open for the current position
  Seconds1980 startTime = 0;     // stored as "Duration"
  float distance = 0;            // metres; only taken from and given back to "Distance"
  std::uint32_t pointCount = 0;  // points appended; the next point's number; "TourPoint"
  WString path;                  // "CurTour"
};

// The registry mirror of the active recording. The program installs the
// settings store's (SettingsRecordingStore); the default reads and writes
// the values under the product key through Reg().
class RecordingStore {
 public:
  virtual ~RecordingStore() = default;
  // "CurTour" as stored and the three counters; missing values leave an
  // empty path and zeros.
  virtual void Read(WString& path, RecordingState& counters) = 0;
  // "TourPoint", "Duration", "Distance"; zeros when counters is null.
  virtual void SaveCounters(const RecordingState* counters) = 0;
  // "CurTour".
  virtual void SavePath(WStringView path) = 0;
};

// Values under HKEY_LOCAL_MACHINE\SOFTWARE\Morvane\Quillfer. "Distance" is
// kept in whole metres. Without an installed registry nothing is read or
// written.
class RegistryRecordingStore : public RecordingStore {
 public:
  void Read(WString& path, RecordingState& counters) override;
  void SaveCounters(const RecordingState* counters) override;
  void SavePath(WStringView path) override;
};

// The store documents use; null restores the registry default.
RecordingStore& CurrentRecordingStore();
void SetRecordingStore(RecordingStore* store);

// The registry mirror kept by the settings store. Settings::ReadRecording
// hands out "CurTour" without its extension; the documents want the stored
// path. Every path stored here is a recording's file, which always ends in
// ".TUR" (TourDocument adds it), so Read gives the settings' text with
// ".TUR" again. SavePath keeps the stored counters and, like every save of
// the recording in the settings, writes the backup.
class SettingsRecordingStore : public RecordingStore {
 public:
  explicit SettingsRecordingStore(Settings& settings) : settings_(settings) {}
  void Read(WString& path, RecordingState& counters) override;
  void SaveCounters(const RecordingState* counters) override;
  void SavePath(WStringView path) override;

 private:
  Settings& settings_;
};

// Metres as the stored 32-bit word: 0 for no distance (or NaN), saturated
// at 0xFFFFFFFF.
std::uint32_t DistanceWord(float metres);

}  // namespace qf
