#pragma once
// The NMEA parser's settings taken live from the settings store: cfg5 and
// cfg6 from its option words, the clock offset from "GPSSyncTime". The
// settings layer knows nothing of the parser; the program installs this
// source once the settings are loaded.

#include "gps/Nmea.h"

namespace qf {

class Settings;

class SettingsNmeaSource final : public NmeaSettingsSource {
 public:
  // Installs itself as the parser's settings source.
  explicit SettingsNmeaSource(const Settings& settings);
  // Back to the built-in defaults.
  ~SettingsNmeaSource() override;
  SettingsNmeaSource(const SettingsNmeaSource&) = delete;
  SettingsNmeaSource& operator=(const SettingsNmeaSource&) = delete;

  NmeaSettings GetNmeaSettings() const override;

 private:
  const Settings& settings_;
};

// The process-wide GPS state from freshly loaded settings: the receiver's
// static-navigation filter from bit 0 of cfg1.
void LoadGpsState(const Settings& settings);

// The program's settings (Settings::Instance()) for the GPS layer: the
// parser's source for the rest of the process (never uninstalled, since
// the GPS reader thread may still parse while the process ends) and
// LoadGpsState. Call once, right after the settings are loaded.
void InstallProgramGpsSettings();

}  // namespace qf
