// The parser reads cfg5, cfg6 and the clock offset live from the settings
// store through the installed source, and falls back to the built-in
// defaults once the source is gone.
#include "gps/SettingsNmeaSource.h"

#include <gtest/gtest.h>

#include <memory>

#include "gps/GpsPort.h"
#include "platform/Device.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace qf {
namespace {

class SettingsNmeaSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.EnsureDeviceRoot();
    platform.Install(&files, &registry);
  }

  testing::TempDir dir;
  DeviceFileSystem files{dir / "device", kDefaultProgramFolder, dir / "program", dir / "host"};
  Registry registry{RegistryFileIn(dir / "device")};
  testing::FakePlatform platform;
  OptionWords words;
};

TEST_F(SettingsNmeaSourceTest, ParserSettingsFollowTheWords) {
  Settings settings(registry, files, words);

  auto source = std::make_unique<SettingsNmeaSource>(settings);
  words.Set(OptionWord::Cfg5, 0x8203);
  settings.SetGpsSyncHours(1.5f);
  EXPECT_EQ(CurrentNmeaSettings().cfg5, 0x8203u);
  EXPECT_EQ(CurrentNmeaSettings().cfg6, words.cfg6());
  EXPECT_EQ(CurrentNmeaSettings().gpsSyncHours, 1.5f);
  words.Set(OptionWord::Cfg5, 0x8204);  // read live
  EXPECT_EQ(CurrentNmeaSettings().Samples(), 4);
  source.reset();
  EXPECT_EQ(CurrentNmeaSettings().cfg5, kDefaultCfg5);  // uninstalled with the object
  EXPECT_EQ(CurrentNmeaSettings().gpsSyncHours, kGpsSyncOff);
}

TEST_F(SettingsNmeaSourceTest, StaticNavigationStateFromCfg1) {
  for (const std::uint32_t cfg1 : {1u, 0u}) {
    SCOPED_TRACE(cfg1);
    registry.SetDword(RegRoot::LocalMachine, kSettingsKey, u"cfg1", cfg1);
    SetStaticNavigation(cfg1 == 0);
    Settings settings(registry, files, words);
    LoadGpsState(settings);
    EXPECT_EQ(StaticNavigation(), cfg1 == 1);
  }
  SetStaticNavigation(false);
}

}  // namespace
}  // namespace qf
