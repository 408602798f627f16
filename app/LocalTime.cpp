/*
 * Converts between the dialog's fields and what is stored: LocalTimeFormFor() fills them,
 * ParseSyncHours() reads the offset back, and ApplyLocalTime() sets the clock and saves. The value
 * 255 stands for no synchronisation throughout, so an unusable text and a cleared check box end up
 * the same.
 */
#include "app/LocalTime.h"

#include <ctime>

#include <charconv>
#include <cmath>
#include <string>

#include "settings/Settings.h"

namespace qf {

LocalTimeForm LocalTimeFormFor(float syncHours, float hostZoneHours) {
  if (syncHours < kNoClockSync) return {WFormat("%.2f", static_cast<double>(syncHours)), true};
  if (hostZoneHours == 0.0f || !std::isfinite(hostZoneHours)) return {u"0", false};
  return {WFormat("%.2f", static_cast<double>(hostZoneHours)), false};
}

float HostZoneHours() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0.0f;
  return static_cast<float>(local.tm_gmtoff) / 3600.0f;
}

float ParseSyncHours(bool sync, WStringView offsetText) {
  if (!sync) return kNoClockSync;
  std::string text = ToUtf8(offsetText);
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return kNoClockSync;
  // from_chars takes no leading plus sign, so it is skipped here: " +5,5 " is read as 5.5.
  if (text[begin] == '+') ++begin;
  // The device's keyboard may give a decimal comma.
  for (char& c : text)
    if (c == ',') c = '.';
  float hours = 0;
  const char* first = text.data() + begin;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, hours, std::chars_format::general);
  if (error != std::errc() || end == first) return kNoClockSync;
  // Blanks may follow the number, other text may not: "2 h" gives 255.
  for (const char* p = end; p != last; ++p)
    if (*p != ' ' && *p != '\t') return kNoClockSync;
  // from_chars also reads "inf" and "nan", which are turned down here.
  if (!std::isfinite(hours) || std::fabs(hours) >= kNoClockSync) return kNoClockSync;
  return hours;
}

Seconds1980 ApplyLocalTime(Settings* settings, DeviceClock& clock, const CalendarTime& chosen, bool sync,
                           WStringView offsetText) {
  CalendarTime time = chosen;
  time.milliseconds = 0;
  const Seconds1980 seconds = ToSeconds1980(time);
  // The weekday is worked out from the date, so the caller need not fill it in.
  time.dayOfWeek = FromSeconds1980(seconds).dayOfWeek;
  clock.SetLocalTime(time);
  if (settings != nullptr) {
    settings->SetGpsSyncHours(ParseSyncHours(sync, offsetText));
    settings->SaveAll(true);
  }
  return seconds;
}

bool NeedsLocalTimeDialog(bool firstRun, bool settingsSavedBefore, float syncHours) {
  return firstRun || (!settingsSavedBefore && !(syncHours < kNoClockSync));
}

}  // namespace qf
