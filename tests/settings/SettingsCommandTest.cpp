// quillfer-tool settings, run as a user runs it, on a temporary device root.

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/Device.h"
#include "support/TempDir.h"

namespace qf {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun RunSettings(const std::filesystem::path& root, const std::string& arguments) {
#ifdef QUILLFER_TOOL_PATH
  const std::string command =
      "'" QUILLFER_TOOL_PATH "' settings --device-root '" + root.string() + "' " + arguments + " 2>&1";
  ToolRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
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
  ASSERT_EQ(RunSettings(root, "import '" + (dir / "in.reg").string() + "'").status, 0);
  const std::string expected =
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvane\\Quillfer]\r\n"
      "\"COM Port\"=\"COM7:\"\r\n\"Folders\"=\"\\A;\\B\"\r\n\"cfg1\"=dword:00040001\r\n";
  ToolRun exported = RunSettings(root, "export");
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(exported.out, expected);

  EXPECT_EQ(RunSettings(root, "restore").status, 1);  // no backup yet
  ASSERT_EQ(RunSettings(root, "backup").status, 0);
  ASSERT_TRUE(std::filesystem::remove(RegistryFileIn(root)));  // a hard reset
  EXPECT_EQ(RunSettings(root, "export").out, "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvane\\Quillfer]\r\n");
  ASSERT_EQ(RunSettings(root, "restore").status, 0);
  EXPECT_EQ(RunSettings(root, "export").out, expected);

  const ToolRun shown = RunSettings(root, "show");
  EXPECT_EQ(shown.status, 0);
  for (const char* line : {"GPS port        COM7:", "                2. \\B", "Language        DEU (German)",
                           "  cfg1   0x00070001  stored 0x00040001", "upper info row                           on",
                           "static navigation                        on", "  cfg6   0x28000284  not stored"})
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
  // Showing changes nothing.
  EXPECT_EQ(RunSettings(root, "export").out, expected);

  EXPECT_EQ(RunSettings(root, "frobnicate").status, 2);
  EXPECT_EQ(RunSettings(root, "import").status, 2);
}

}  // namespace
}  // namespace qf
