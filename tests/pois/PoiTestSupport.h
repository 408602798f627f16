#pragma once
// The environment of the POI tests: a device file system in a temporary
// folder (program folder included), an in-memory registry, the fake
// platform, the option words and a tour list, all installed; the
// process-wide POI singletons start fresh.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "pois/PoiSettings.h"
#include "pois/PoiStore.h"
#include "pois/ProximityAlarm.h"
#include "settings/OptionWords.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace qf::testing {

inline constexpr char16_t kTestDataFolder[] = u"\\My Documents\\Tessory";

class PoiTestEnv {
 public:
  PoiTestEnv() {
    std::filesystem::create_directories(dir / "device");
    std::filesystem::create_directories(dir / "program");
    platform.Install(&fs, &registry);
    PoiSettings settings;
    settings.words = &words;
    settings.dataFolder = kTestDataFolder;
    settings.programFolder = WString(kDefaultProgramFolder) + u"\\";
    SetPoiSettings(settings);
    PoiStore::ResetForTests();
    ProximityAlarm::ResetForTests();
    InstallTourMapList(&list);
  }
  ~PoiTestEnv() {
    InstallTourMapList(nullptr);
    PoiStore::ResetForTests();
    ProximityAlarm::ResetForTests();
    SetPoiSettings({});
  }
  PoiTestEnv(const PoiTestEnv&) = delete;
  PoiTestEnv& operator=(const PoiTestEnv&) = delete;

  // The host folder behind the program folder.
  std::filesystem::path Program() const { return dir / "program"; }
  std::filesystem::path Host(WStringView devicePath) const { return *fs.ToHostPath(devicePath); }

  // A copy of a shipped sound file into the program folder's Sound folder.
  void InstallSound(const std::string& name) {
    std::filesystem::create_directories(Program() / "Sound");
    std::filesystem::copy_file(std::filesystem::path(QUILLFER_SOURCE_DATA_DIR) / "Sound" / (name + ".wav"),
                               Program() / "Sound" / (name + ".wav"));
  }

  TempDir dir;
  DeviceFileSystem fs{dir / "device", kDefaultProgramFolder, dir / "program", dir / "host"};
  Registry registry;
  FakePlatform platform;
  OptionWords words;
  TourMapList list;
};

// Metres along a meridian in GeoPoint units (1e-8 rad on the WGS84
// semi-major axis).
inline std::int32_t MetresNorth(double metres) {
  return static_cast<std::int32_t>(metres / 6378137.0 * 1e8 + (metres < 0 ? -0.5 : 0.5));
}

}  // namespace qf::testing
