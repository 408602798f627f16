/*
 * Keeps the path and counters of the active recording in persistent storage, either directly in
 * the registry or through the settings. Callers obtain the store from CurrentRecordingStore, which
 * falls back to the registry one while none is installed. Both stores pass the distance through
 * DistanceWord, so fractions of a metre are lost on saving.
 */
#include "tours/RecordingStore.h"

#include "platform/Installed.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "settings/Settings.h"

namespace qf {

namespace {

constexpr char16_t kProductKey[] = u"SOFTWARE\\Morvane\\Quillfer";

// Built on first use and kept until the program ends, so the reference stays valid.
RegistryRecordingStore& DefaultStore() {
  static RegistryRecordingStore store;
  return store;
}

Installed<RecordingStore>& InstalledStore() {
  static Installed<RecordingStore> store;
  return store;
}

}  // namespace

// 1234.9 is stored as 1234. The limit below rounds to 4294967296 as a float, so whatever passes it
// fits the word; converting a larger value would be undefined.
std::uint32_t DistanceWord(float metres) {
  if (!(metres > 0)) return 0;  // also NaN
  if (metres >= 4294967295.0f) return 0xFFFFFFFF;
  return static_cast<std::uint32_t>(metres);
}

// --- the registry default -------------------------------------------------------------

void RegistryRecordingStore::Read(WString& path, RecordingState& counters) {
  // Each argument is assigned only when its value was read; otherwise the caller's own content
  // stays.
  if (!Services().registry) return;
  Registry& reg = Reg();
  WString text;
  if (reg.GetString(RegRoot::LocalMachine, kProductKey, u"CurTour", &text, kMaxPath) == RegStatus::Ok) path = text;
  std::uint32_t v = 0;
  if (reg.GetDword(RegRoot::LocalMachine, kProductKey, u"TourPoint", &v) == RegStatus::Ok) counters.pointCount = v;
  if (reg.GetDword(RegRoot::LocalMachine, kProductKey, u"Duration", &v) == RegStatus::Ok) counters.startTime = v;
  if (reg.GetDword(RegRoot::LocalMachine, kProductKey, u"Distance", &v) == RegStatus::Ok)
    counters.distance = static_cast<float>(v);
}

void RegistryRecordingStore::SaveCounters(const RecordingState* counters) {
  if (!Services().registry) return;
  Registry& reg = Reg();
  Registry::Batch batch(reg);  // one write of the registry file for the three values
  reg.SetDword(RegRoot::LocalMachine, kProductKey, u"TourPoint", counters ? counters->pointCount : 0);
  reg.SetDword(RegRoot::LocalMachine, kProductKey, u"Duration", counters ? counters->startTime : 0);
  reg.SetDword(RegRoot::LocalMachine, kProductKey, u"Distance", counters ? DistanceWord(counters->distance) : 0);
}

void RegistryRecordingStore::SavePath(WStringView path) {
  if (!Services().registry) return;
  Reg().SetString(RegRoot::LocalMachine, kProductKey, u"CurTour", path);
}

RecordingStore& CurrentRecordingStore() { return InstalledStore().Or(DefaultStore()); }

void SetRecordingStore(RecordingStore* store) { InstalledStore().Set(store); }

// --- the settings' mirror ------------------------------------------------------------

void SettingsRecordingStore::Read(WString& path, RecordingState& counters) {
  const RecordingInfo info = settings_.ReadRecording();
  // No recording must stay an empty path and not become a bare ".TUR".
  path = info.file.empty() ? WString() : info.file + u".TUR";
  counters.pointCount = info.counters.points;
  counters.startTime = info.counters.duration;
  counters.distance = static_cast<float>(info.counters.distance);
}

void SettingsRecordingStore::SaveCounters(const RecordingState* counters) {
  if (!counters) {
    settings_.SaveRecordingCounters(nullptr);
    return;
  }
  // A local copy in the settings' own type, with the distance already cut to whole metres.
  const RecordingCounters c{counters->pointCount, counters->startTime, DistanceWord(counters->distance)};
  settings_.SaveRecordingCounters(&c);
}

void SettingsRecordingStore::SavePath(WStringView path) {
  // SaveRecording takes path and counters together, so the stored counters are read first and
  // handed back unchanged.
  const RecordingCounters kept = settings_.ReadRecording().counters;
  settings_.SaveRecording(path, &kept);
}

}  // namespace qf
