// A device the program was never installed on gets the settings an
// installation leaves before they are first loaded: the first start is a
// first start (the install marker, the set-up), and it and every later
// start see the same option words and search folders.
#include "settings/FreshDevice.h"

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "platform/Device.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "settings/DeviceRegistryTest.h"
#include "settings/Settings.h"

namespace qf {
namespace {

constexpr RegRoot kLM = RegRoot::LocalMachine;
constexpr char16_t kInstallFolder[] = u"\\Program Files\\Quillfer\\";

class FreshDeviceTest : public DeviceRegistryTest {
 protected:
  std::vector<std::uint32_t> AllWords(const OptionWords& w) {
    std::vector<std::uint32_t> all;
    for (OptionWord word : kAllOptionWords) all.push_back(w.Get(word));
    return all;
  }
};

TEST_F(FreshDeviceTest, FirstStartIsAnInstalledOneAndEveryLaterStartAgrees) {
  ASSERT_TRUE(InstallOnNewDevice(*registry, files, kInstallFolder, u""));
  WString text;
  ASSERT_EQ(registry->GetString(kLM, kSettingsKey, u"InsDir", &text), RegStatus::Ok);
  EXPECT_EQ(text, kInstallFolder);

  std::vector<std::uint32_t> firstWords;
  {
    OptionWords words;
    Settings first(*registry, files, words, {});
    EXPECT_TRUE(first.KeyFoundAtLoad());
    EXPECT_TRUE(first.HasInstallMarker());  // the language dialog's cue
    EXPECT_EQ(first.language, u"");         // as the installation chose
    EXPECT_TRUE(first.HasSetupTime());      // the set-up request was answered
    EXPECT_EQ(Folders(first), (std::vector<WString>{u"\\My Documents\\Tessory", u"\\SD-Card"}));
    EXPECT_EQ(words.RecordingStep(), 100u);
    EXPECT_EQ(words.NormalLevel(), 6u);
    EXPECT_EQ(words.DimmedLevel(), 5u);
    EXPECT_EQ(words.DimDelaySeconds(), 30u);
    EXPECT_EQ(words.cfg5() & 0xFFFF, kDefaultCfg5);  // averaging on
    EXPECT_FALSE(words.Has(OptionWord::Cfg1, kCfg1SetupPending));
    firstWords = AllWords(words);
    // The start ends: the marker goes, everything is saved.
    first.ClearInstallMarker();
    first.SaveAll(true);
  }
  EXPECT_FALSE(InstallOnNewDevice(*registry, files, kInstallFolder, u""));

  for (int start = 2; start <= 3; ++start) {
    SCOPED_TRACE(start);
    OptionWords words;
    Settings later(*registry, files, words, {});
    EXPECT_FALSE(later.HasInstallMarker());
    EXPECT_EQ(AllWords(words), firstWords);
    EXPECT_EQ(words.RecordingStep(), 100u);
    EXPECT_EQ(Folders(later), (std::vector<WString>{u"\\My Documents\\Tessory", u"\\SD-Card"}));
    later.SaveAll(true);
  }
}

TEST_F(FreshDeviceTest, DeviceWithABackupIsRestoredNotInstalledAgain) {
  {
    ASSERT_TRUE(InstallOnNewDevice(*registry, files, kInstallFolder, u""));
    OptionWords words;
    Settings s(*registry, files, words, {});
    s.portName = u"COM7:";
    s.SaveGpsPort();
    s.ClearInstallMarker();
    s.SaveAll(true);
  }
  HardReset();
  EXPECT_FALSE(InstallOnNewDevice(*registry, files, kInstallFolder, u""));
  WString port;
  EXPECT_EQ(registry->GetString(kLM, kSettingsKey, u"COM Port", &port), RegStatus::Ok);
  EXPECT_EQ(port, u"COM7:");
  EXPECT_FALSE(registry->HasValue(kLM, kSettingsKey, u"Install"));
}

TEST_F(FreshDeviceTest, DamagedBackupCountsAsANewDevice) {
  std::ofstream(dir / "device" / "Quillfer", std::ios::binary) << "not a backup";
  EXPECT_TRUE(InstallOnNewDevice(*registry, files, u"\\Program Files\\Quillfer", u"DEU"));
  WString text;
  ASSERT_EQ(registry->GetString(kLM, kSettingsKey, u"InsDir", &text), RegStatus::Ok);
  EXPECT_EQ(text, kInstallFolder);  // always with its backslash
  EXPECT_TRUE(registry->HasValue(kLM, kSettingsKey, u"Install"));
  OptionWords words;
  EXPECT_EQ(Settings(*registry, files, words, {}).language, u"DEU");
}

}  // namespace
}  // namespace qf
