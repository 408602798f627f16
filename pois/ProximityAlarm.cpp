/*
 * Picks the waypoint being approached and sounds staged alarms as the destination gets near.
 * NextWaypoint compares the distances from the current position and from a trailing reference
 * point, and may set the sound for the chosen waypoint. CheckAlarm arms the stage whose distance
 * band is entered and starts its timer; AlarmTimer then plays that stage's beeps in rounds until a
 * round ends outside the band. The two share the stage's armed flag and remaining count, and
 * AlarmTimer reads destinationDistance, which has to be kept current for the alarm to stop.
 */
#include "pois/ProximityAlarm.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include "geo/Formats.h"
#include "geo/Geo.h"
#include "geo/Utm.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "pois/PoiSettings.h"
#include "settings/OptionWords.h"
#include "settings/RegistryText.h"

namespace qf {
namespace {

// How far the position must have come closer to a waypoint (metres) before
// it counts as approached, and how far (GeoPoint units) it must have moved
// before the reference point follows it.
constexpr int kApproachMetres = 5;
constexpr std::int32_t kReferenceStep = 160;

std::mutex& InstanceMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<ProximityAlarm>& InstanceSlot() {
  static std::unique_ptr<ProximityAlarm> alarm;
  return alarm;
}

int WholeMetres(const TourPoint& a, std::int32_t lon, std::int32_t lat) {
  // Truncation drops fractions: 94.9 metres counts as 94.
  return TruncateToInt32(GeoDistance(GeoPoint{a.lon, a.lat}, GeoPoint{lon, lat}));
}

WString EntryLabel(const WaypointEntry& entry, WStringView prefix) {
  WString text(prefix);
  const OptionWords& words = PoiOptionWords();
  // A name is shown unless the option asks for coordinates; entries without a name fall through to
  // coordinates as well.
  if (entry.name && !words.Has(OptionWord::Cfg7, kCfg7CacheCoordinates)) {
    text += *entry.name;
  } else if (words.Has(OptionWord::Cfg1, kCfg1InfoRowUtm)) {
    text += FormatUtm(cUTM(entry.point.lat, entry.point.lon));
  } else {
    text += FormatLatitude(entry.point.lat, 3);
    text += u' ';
    text += FormatLongitude(entry.point.lon, 3);
  }
  return text;
}

bool InBand(const ProximityAlarm::Stage& s, int distance) { return s.lower <= distance && distance <= s.upper; }

bool PlaySync(WStringView devicePath) {
  if (devicePath.empty() || !Services().files) return false;
  const std::optional<std::filesystem::path> host = Files().ToHostPath(devicePath);
  return host && Services().sound->PlayFileSync(*host);
}

}  // namespace

WString InstallationFolder() {
  WString folder;
  if (Services().registry) {
    const RegStatus status = Reg().GetString(RegRoot::LocalMachine, kSettingsKey, u"InsDir", &folder, kMaxPath);
    if (status != RegStatus::Ok) folder.clear();
  }
  if (folder.empty()) folder = PoiProgramFolder();
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
  return folder;
}

WString SoundPath(std::string_view name) {
  // Symbol names come from imported files: keep them inside the folder.
  WString file = FromCodePage(name);
  for (char16_t& c : file)
    if (c == u'\\' || c == u'/' || c == u':') c = u'_';
  return InstallationFolder() + u"\\Sound\\" + file + u".wav";
}

int NextWaypoint(WaypointList& list, std::int32_t lon, std::int32_t lat, TourPoint* pointOut, WString* textOut,
                 WStringView prefix, bool withSound) {
  TourPoint& reference = list.reference;
  // A reference longitude of zero counts as no reference yet; the list is left untouched.
  if (list.entries.empty() || reference.lon == 0) return -1;
  int result = -1;
  int nearest = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const WaypointEntry& entry = list.entries[i];
    const int d = WholeMetres(entry.point, lon, lat);
    const int e = WholeMetres(entry.point, reference.lon, reference.lat);
    const long long change = static_cast<long long>(d) - e;
    // With 100 metres from the reference, 95 now is not enough but 94 is. Among qualifying
    // waypoints the nearest wins, and on a tie the earlier entry.
    if ((change > kApproachMetres || change < -kApproachMetres) && d < e && d < nearest) {
      nearest = d;
      result = static_cast<int>(i);
      // Outputs are overwritten at each better match, so they end up describing the result;
      // without a match they keep their old values.
      if (pointOut) *pointOut = entry.point;
      if (withSound) ProximityAlarm::Instance().waypointSound = SoundPath(entry.ref.symbol);
      if (textOut) *textOut = EntryLabel(entry, prefix);
    }
  }
  const long long dLon = static_cast<long long>(lon) - reference.lon;
  const long long dLat = static_cast<long long>(lat) - reference.lat;
  // The reference lags behind on purpose: if it followed every small move, a slow approach would
  // never add up to the required metres.
  if (std::llabs(dLon) > kReferenceStep || std::llabs(dLat) > kReferenceStep) {
    reference.lon = lon;
    reference.lat = lat;
  }
  list.current = result;
  return result;
}

ProximityAlarm::ProximityAlarm()
    : stages_{{105, 95, 1, 10000, 10000}, {55, 45, 2, 1000, 9000}, {20, 10, 3, 1000, 8000}} {
  // Runs while Instance() holds its mutex, so nothing called from here may call Instance() again.
  if (Services().files && Services().registry) alarmSound = SoundPath("GeoCache");
}

ProximityAlarm& ProximityAlarm::Instance() {
  std::lock_guard lock(InstanceMutex());
  std::unique_ptr<ProximityAlarm>& slot = InstanceSlot();
  if (!slot) slot.reset(new ProximityAlarm());
  return *slot;
}

void ProximityAlarm::ResetForTests() {
  std::lock_guard lock(InstanceMutex());
  InstanceSlot().reset();
}

void ProximityAlarm::CheckAlarm(int distance) {
  if (!PoiOptionWords().Has(OptionWord::Cfg7, kCfg7NavigationSound)) {
    // Idle again, so that the alarm sounds when it is turned back on.
    for (int i = 0; i < kStages; ++i) {
      Services().timers->KillTimer(kFirstTimerId + static_cast<unsigned>(i));
      stages_[i].armed = false;
      stages_[i].remaining = 0;
    }
    return;
  }
  for (int i = 0; i < kStages; ++i) {
    Stage& s = stages_[i];
    // An armed stage is left alone, so repeated calls within a band do not restart its round.
    if (!InBand(s, distance) || s.armed) continue;
    s.armed = true;
    s.remaining = s.beeps;
    // The shortest delay hands the first beep to the timer, so this call does not wait for the
    // sound.
    Services().timers->SetTimer(kFirstTimerId + static_cast<unsigned>(i), 1);
    return;
  }
}

void ProximityAlarm::AlarmTimer(int stage) {
  if (stage < 0 || stage >= kStages) return;
  Stage& s = stages_[stage];
  const unsigned id = kFirstTimerId + static_cast<unsigned>(stage);
  // Zero means a round has just ended. For two beeps the count runs 2, 1, 0, and the band is
  // checked again only at the next tick.
  if (s.remaining == 0) {
    if (!InBand(s, destinationDistance)) {
      s.armed = false;
      Services().timers->KillTimer(id);
      return;
    }
    s.remaining = s.beeps;
  }
  --s.remaining;
  // Set before playing, because playback blocks until the sound ends and would otherwise lengthen
  // the interval.
  Services().timers->SetTimer(id, s.remaining > 0 ? s.intervalMs : s.pauseMs);
  PlayAlarmSound();
}

void ProximityAlarm::PlayAlarmSound() {
  // An empty path, a missing file system or failed playback each lead on to the next choice,
  // ending with the plain beep.
  if (PlaySync(waypointSound)) return;
  if (PlaySync(alarmSound)) return;
  Services().sound->Beep();
}

}  // namespace qf
