/*
 * Feeds the NMEA parser from the settings store at each request, so changed option words count
 * from the next read; static navigation is instead copied when LoadGpsState runs.
 */
#include "gps/SettingsNmeaSource.h"

#include "gps/GpsPort.h"
#include "settings/Settings.h"

namespace qf {

SettingsNmeaSource::SettingsNmeaSource(const Settings& settings) : settings_(settings) { SetNmeaSettingsSource(this); }

SettingsNmeaSource::~SettingsNmeaSource() { SetNmeaSettingsSource(nullptr); }

NmeaSettings SettingsNmeaSource::GetNmeaSettings() const {
  NmeaSettings nmea;
  nmea.cfg5 = settings_.Words().cfg5();
  nmea.cfg6 = settings_.Words().cfg6();
  nmea.gpsSyncHours = settings_.GpsSyncHours();
  return nmea;
}

void LoadGpsState(const Settings& settings) { SetStaticNavigation(settings.Words().StaticNavigation()); }

void InstallProgramGpsSettings() {
  Settings& settings = Settings::Instance();
  // A repeated call keeps the first source and only reloads the GPS state.
  static SettingsNmeaSource* const source = new SettingsNmeaSource(settings);
  (void)source;
  LoadGpsState(settings);
}

}  // namespace qf
