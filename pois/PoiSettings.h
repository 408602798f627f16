#pragma once
// What the POI code reads from the settings: the option words (cfg1, cfg4,
// cfg7), the data folder that POI files go below and the program folder.
// By default these come from the process-wide Settings; tests and tools
// install their own values.

#include <optional>

#include "platform/Text.h"

namespace qf {

class OptionWords;

struct PoiSettings {
  OptionWords* words = nullptr;          // null: Settings::Instance().Words()
  std::optional<WString> dataFolder;     // none: Settings::Instance().dataFolder
  std::optional<WString> programFolder;  // none: Settings::Instance().ProgramFolder()
};

// Replaces the installed values (a default PoiSettings restores the
// settings' own).
void SetPoiSettings(const PoiSettings& settings);

OptionWords& PoiOptionWords();
WString PoiDataFolder();
// Device path, ending in a backslash.
WString PoiProgramFolder();

}  // namespace qf
