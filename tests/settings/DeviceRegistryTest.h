// A device folder and its registry, as the settings tests load and reset them.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Device.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace qf {

class DeviceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.EnsureDeviceRoot();
    OpenRegistry();
  }

  void OpenRegistry() {
    registry = std::make_unique<Registry>(RegistryFileIn(dir / "device"));
    platform.Install(&files, registry.get());
  }

  // A hard reset: the registry file is gone, the device's files stay.
  void HardReset() {
    registry.reset();
    std::filesystem::remove(RegistryFileIn(dir / "device"));
    OpenRegistry();
  }

  static std::vector<WString> Folders(const Settings& s) {
    return {s.folders.begin(), s.folders.begin() + s.folderCount};
  }

  testing::TempDir dir;
  DeviceFileSystem files{dir / "device", kDefaultProgramFolder, dir / "program", dir / "host"};
  testing::FakePlatform platform;
  std::unique_ptr<Registry> registry;
};

}  // namespace qf
