/*
 * Answers each query from the installed PoiSettings when that field is given and from the
 * process-wide Settings otherwise, deciding anew at every call.
 */
#include "pois/PoiSettings.h"

#include "platform/Installed.h"
#include "settings/Settings.h"

namespace qf {
namespace {

InstalledValue<PoiSettings>& Given() {
  static InstalledValue<PoiSettings> settings;
  return settings;
}

}  // namespace

void SetPoiSettings(const PoiSettings& settings) { Given().Set(settings); }

OptionWords& PoiOptionWords() {
  if (OptionWords* words = Given().Get().words) return *words;
  return Settings::Instance().Words();
}

WString PoiDataFolder() {
  if (const PoiSettings given = Given().Get(); given.dataFolder) return *given.dataFolder;
  return Settings::Instance().dataFolder;
}

WString PoiProgramFolder() {
  WString folder;
  if (const PoiSettings given = Given().Get(); given.programFolder) folder = *given.programFolder;
  // An installed but empty program folder also falls back to Settings, whereas PoiDataFolder
  // returns an installed empty folder as it is.
  if (folder.empty()) folder = Settings::Instance().ProgramFolder();
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  return folder;
}

}  // namespace qf
