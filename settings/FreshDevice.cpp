/*
 * Seeds the settings key on a device that has none, before the settings are first loaded.
 * InstallOnNewDevice accepts an existing key, then one brought back from the backup, and only
 * after both calls WriteInstallerSettings, which takes the defaults from the loader's own rules so
 * that the two cannot drift apart.
 */
#include "settings/FreshDevice.h"

#include "platform/Registry.h"
#include "settings/OptionWords.h"
#include "settings/RegistryText.h"
#include "settings/Settings.h"

namespace qf {

void WriteInstallerSettings(Registry& registry, WStringView installFolder, WStringView language) {
  // The words a key without them loads as: the load's own default rules
  // over the frame's initial values.
  OptionWords defaults;
  ApplyOptionWordRules(defaults, [](OptionWord) -> std::optional<std::uint32_t> { return std::nullopt; });

  constexpr RegRoot kHklm = RegRoot::LocalMachine;
  Registry::Batch batch(registry);
  for (OptionWord word : {OptionWord::Cfg1, OptionWord::Cfg4, OptionWord::Cfg5, OptionWord::Cfg6, OptionWord::Cfg7,
                          OptionWord::Cfg8, OptionWord::Cfg10, OptionWord::Cfg11, OptionWord::Cfg12, OptionWord::Cfg13,
                          OptionWord::Cfg14, OptionWord::Cfg15})
    registry.SetDword(kHklm, kSettingsKey, OptionWordName(word), defaults.Get(word));
  // The stored folder ends in exactly one added backslash when it had none: "\App" becomes
  // "\App\", and an empty folder becomes "\".
  WString folder(installFolder);
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  registry.SetString(kHklm, kSettingsKey, u"InsDir", folder);
  registry.SetString(kHklm, kSettingsKey, u"Folders", kDefaultFolders);
  registry.SetString(kHklm, kSettingsKey, u"LAN", language);
  registry.SetDword(kHklm, kSettingsKey, u"Install", 1);
  registry.SetDword(kHklm, kSettingsKey, u"cfg3", kSetupRequestValue);
}

bool InstallOnNewDevice(Registry& registry, DeviceFileSystem& files, WStringView installFolder, WStringView language) {
  if (registry.KeyExists(RegRoot::LocalMachine, kSettingsKey)) return false;
  // Restored only says that the backup text was intact and imported. That text need not contain
  // the settings key, so the key is looked up again before the defaults are skipped.
  if (RestoreBackup(registry, files, kBackupPath) == BackupRestore::Restored &&
      registry.KeyExists(RegRoot::LocalMachine, kSettingsKey))
    return false;
  WriteInstallerSettings(registry, installFolder, language);
  return true;
}

}  // namespace qf
