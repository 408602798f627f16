#include "pois/PoiSettings.h"

#include <mutex>

#include "settings/Settings.h"

namespace qf {
namespace {

std::mutex& SettingsMutex() {
  static std::mutex m;
  return m;
}

PoiSettings& Installed() {
  static PoiSettings settings;
  return settings;
}

}  // namespace

void SetPoiSettings(const PoiSettings& settings) {
  std::lock_guard lock(SettingsMutex());
  Installed() = settings;
}

OptionWords& PoiOptionWords() {
  {
    std::lock_guard lock(SettingsMutex());
    if (Installed().words) return *Installed().words;
  }
  return Settings::Instance().Words();
}

WString PoiDataFolder() {
  {
    std::lock_guard lock(SettingsMutex());
    if (Installed().dataFolder) return *Installed().dataFolder;
  }
  return Settings::Instance().dataFolder;
}

WString PoiProgramFolder() {
  WString folder;
  {
    std::lock_guard lock(SettingsMutex());
    if (Installed().programFolder) folder = *Installed().programFolder;
  }
  if (folder.empty()) folder = Settings::Instance().ProgramFolder();
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  return folder;
}

}  // namespace qf
