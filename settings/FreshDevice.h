#pragma once
// A device the program was never installed on. No installer runs on Linux:
// without this, the first start would find no settings key, follow the
// rules for a lost key (option words at the frame's zeros) and then store
// those zeros, so that every later start had no recording step, no
// backlight levels and no dim delay, and searched other folders than the
// first. Before the settings are first loaded, the start-up therefore
// writes what the installer leaves behind; the first start and every
// later one then see the same defaults, and the first start is one (the
// language dialog, no receiver opened for a person).

#include "platform/Text.h"

namespace qf {

class DeviceFileSystem;
class Registry;

// The settings key as the installer writes it: the option words at their
// defaults, "InsDir" (installFolder, a device path ending in a backslash),
// "Folders" (the default search folders), the language the installation
// chose ("LAN": "" English, "DEU" German; without it the load would take
// German), the "Install" marker, and the set-up request in "cfg3", which
// the load answers with the set-up.
void WriteInstallerSettings(Registry& registry, WStringView installFolder, WStringView language);

// When the registry has no settings key and none can be restored from the
// backup file (missing or damaged): WriteInstallerSettings. True when it
// wrote them. A key restored from the backup is a device that was set up
// before, and is left as restored.
bool InstallOnNewDevice(Registry& registry, DeviceFileSystem& files, WStringView installFolder, WStringView language);

}  // namespace qf
