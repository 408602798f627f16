#pragma once
// The local-time dialog's logic: what it shows for the stored UTC offset
// ("GPSSyncTime"), what OK does with the chosen date, time and offset, and
// when the first start has to ask.

#include "platform/DeviceClock.h"
#include "platform/Text.h"

namespace qf {

class Settings;

// The offset value that means "no synchronisation".
inline constexpr float kNoClockSync = 255.0f;

struct LocalTimeForm {
  WString offsetText;  // edit 172
  bool sync = false;   // check box 173 "Sync with GPS"
};

// "%.2f" and checked for a valid offset (below 255). Without one, the
// host's own zone offset unchecked ("%.2f", "0" for UTC): a guess to start
// from that is right for most users.
LocalTimeForm LocalTimeFormFor(float syncHours, float hostZoneHours = 0.0f);

// The host's offset of local time to UTC now, in hours (its TZ setting).
float HostZoneHours();

// The offset an OK stores: the text read as hours when sync is on; 255
// when it is off, and also when the text is no number or not below 255 in
// size (no nonsense offset reaches the clock synchronisation).
float ParseSyncHours(bool sync, WStringView offsetText);

// OK: sets the device's local time to the chosen date and time, stores the
// offset and saves the settings (settings may be null). The set time as
// seconds since 1980.
Seconds1980 ApplyLocalTime(Settings* settings, DeviceClock& clock, const CalendarTime& chosen, bool sync,
                           WStringView offsetText);

// The start shows the dialog on the first run, or when no settings were
// ever saved and no valid offset is stored.
bool NeedsLocalTimeDialog(bool firstRun, bool settingsSavedBefore, float syncHours);

}  // namespace qf
