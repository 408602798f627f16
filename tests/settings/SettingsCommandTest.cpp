// quillfer-tool settings, run as a user runs it, on a temporary device root.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Device.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "settings/OptionWords.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/Program.h"
#include "support/TempDir.h"

namespace qf {
namespace {

// Standard error goes into the output, so that an expected output also
// says that nothing went wrong on the way.
testing::ProgramResult RunSettings(const std::filesystem::path& root, const std::vector<std::string>& arguments) {
#ifdef QUILLFER_TOOL_PATH
  std::vector<std::string> args{"settings", "--device-root", root.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  testing::ProgramOptions options;
  options.errorsToOutput = true;
  return testing::RunProgram(QUILLFER_TOOL_PATH, args, options);
#else
  (void)root;
  (void)arguments;
  return {};
#endif
}

TEST(SettingsCommand, ImportExportBackupRestoreAndShow) {
#ifndef QUILLFER_TOOL_PATH
  GTEST_SKIP() << "quillfer-tool is not built";
#endif
  testing::TempDir dir;
  const auto root = dir / "device";
  {
    // LF line ends and no break after the last line.
    std::ofstream(dir / "in.reg", std::ios::binary)
        << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvane\\Quillfer]\n"
           "\"COM Port\"=\"COM7:\"\n\"Folders\"=\"\\A;\\B\"\n\"cfg1\"=dword:00040001";
  }
  ASSERT_EQ(RunSettings(root, {"import", (dir / "in.reg").string()}).exitCode, 0);
  const std::string expected =
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvane\\Quillfer]\r\n"
      "\"COM Port\"=\"COM7:\"\r\n\"Folders\"=\"\\A;\\B\"\r\n\"cfg1\"=dword:00040001\r\n";
  testing::ProgramResult exported = RunSettings(root, {"export"});
  EXPECT_EQ(exported.exitCode, 0);
  EXPECT_EQ(exported.out, expected);

  EXPECT_EQ(RunSettings(root, {"restore"}).exitCode, 1);  // no backup yet
  ASSERT_EQ(RunSettings(root, {"backup"}).exitCode, 0);
  ASSERT_TRUE(std::filesystem::remove(RegistryFileIn(root)));  // a hard reset
  EXPECT_EQ(RunSettings(root, {"export"}).out, "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvane\\Quillfer]\r\n");
  ASSERT_EQ(RunSettings(root, {"restore"}).exitCode, 0);
  EXPECT_EQ(RunSettings(root, {"export"}).out, expected);

  const testing::ProgramResult shown = RunSettings(root, {"show"});
  EXPECT_EQ(shown.exitCode, 0);
  for (const char* line : {"GPS port        COM7:", "                2. \\B", "Language        DEU (German)",
                           "  cfg1   0x00070001  stored 0x00040001", "upper info row                           on",
                           "static navigation                        on", "  cfg6   0x28000284  not stored"})
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
  // Showing changes nothing.
  EXPECT_EQ(RunSettings(root, {"export"}).out, expected);

  EXPECT_EQ(RunSettings(root, {"frobnicate"}).exitCode, 2);
  EXPECT_EQ(RunSettings(root, {"import"}).exitCode, 2);
}

// A file that holds no registry key (an empty file, a GPX file given by
// mistake, a folder) imports nothing and says so, naming the file; the
// registry is left as it was.
TEST(SettingsCommand, ImportRefusesWhatIsNoRegistryText) {
#ifndef QUILLFER_TOOL_PATH
  GTEST_SKIP() << "quillfer-tool is not built";
#endif
  testing::TempDir dir;
  const auto root = dir / "device";
  std::ofstream(dir / "empty.reg", std::ios::binary);
  std::ofstream(dir / "caches.gpx", std::ios::binary)
      << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"/></gpx>\n";
  std::ofstream(dir / "values.reg", std::ios::binary) << "\"COM Port\"=\"COM7:\"\r\n";
  std::filesystem::create_directories(dir / "folder.reg");
  for (const char* name : {"empty.reg", "caches.gpx", "values.reg", "folder.reg"}) {
    SCOPED_TRACE(name);
    const std::string file = (dir / name).string();
    const testing::ProgramResult r = RunSettings(root, {"import", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("quillfer-tool settings: " + file + ": "), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(RegistryFileIn(root)));
  }
}

// The navigator keeps its registry from start to exit while the tool
// imports settings on the same device root: the navigator's next saves
// keep the imported values it did not change itself.
TEST(SettingsCommand, ImportIsNotRevertedByTheNavigatorsNextSave) {
#ifndef QUILLFER_TOOL_PATH
  GTEST_SKIP() << "quillfer-tool is not built";
#endif
  testing::TempDir dir;
  const auto root = dir / "device";
  DeviceFileSystem files{root, kDefaultProgramFolder, dir / "program", dir / "host"};
  files.EnsureDeviceRoot();
  Registry registry(RegistryFileIn(root));
  testing::FakePlatform platform;
  platform.Install(&files, &registry);
  OptionWords words;
  Settings navigator(registry, files, words, {});
  navigator.SaveAll(true);
  navigator.SaveGpsPort();

  std::ofstream(dir / "in.reg", std::ios::binary)
      << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvane\\Quillfer]\r\n"
         "\"LAN\"=\"SWE\"\r\n\"COM Port\"=\"COM7:\"\r\n\"TPath\"=\"\\Tours\"\r\n";
  ASSERT_EQ(RunSettings(root, {"import", (dir / "in.reg").string()}).exitCode, 0);

  words.Set(OptionWord::Cfg7, words.cfg7() ^ 0x200u);  // something the navigator changes
  navigator.SaveAll(true);
  navigator.SaveGpsPort();
  navigator.SaveFolders();

  Registry after(RegistryFileIn(root));
  WString text;
  std::uint32_t cfg7 = 0;
  EXPECT_EQ(after.GetString(RegRoot::LocalMachine, kSettingsKey, u"LAN", &text), RegStatus::Ok);
  EXPECT_EQ(text, u"SWE");
  EXPECT_EQ(after.GetString(RegRoot::LocalMachine, kSettingsKey, u"COM Port", &text), RegStatus::Ok);
  EXPECT_EQ(text, u"COM7:");
  EXPECT_EQ(after.GetString(RegRoot::LocalMachine, kSettingsKey, u"TPath", &text), RegStatus::Ok);
  EXPECT_EQ(text, u"\\Tours");
  EXPECT_EQ(after.GetDword(RegRoot::LocalMachine, kSettingsKey, u"cfg7", &cfg7), RegStatus::Ok);
  EXPECT_EQ(cfg7, words.cfg7());
  // The navigator's backup holds the imported values too.
  Registry restored;
  ASSERT_EQ(RestoreBackup(restored, files, kBackupPath), BackupRestore::Restored);
  EXPECT_EQ(restored.GetString(RegRoot::LocalMachine, kSettingsKey, u"LAN", &text), RegStatus::Ok);
  EXPECT_EQ(text, u"SWE");
  EXPECT_EQ(restored.GetDword(RegRoot::LocalMachine, kSettingsKey, u"cfg7", &cfg7), RegStatus::Ok);
  EXPECT_EQ(cfg7, words.cfg7());
}

}  // namespace
}  // namespace qf
