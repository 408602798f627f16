// The tool's writers under faults: a full disk (a small tmpfs filled up)
// and a read-only folder or file. Whatever fails, the previous file is
// intact, the exit code is 1 and the message says what failed.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Device.h"
#include "support/SmallVolume.h"
#include "support/TempDir.h"
#include "tools/ToolRunner.h"
#include "tours/TourFormat.h"

namespace qf {
namespace {

using testing::RunTool;
using testing::SmallVolume;

// A version-6 file without property header: one block, n 8-word points.
std::vector<std::uint8_t> SixFile(std::uint32_t points, std::uint32_t blockLength = 0) {
  // The block starts at byte 16, after four words, and its own six words end with the length word,
  // so points begin at byte 40. A point is 8 words of 4 bytes: three points take 96 bytes, the
  // value a correct blockLength would have.
  std::vector<std::uint8_t> b;
  for (std::int32_t w : {-3, 1000, -5, 6, -6, 0, 116355, 116355, 0}) AppendWord(b, Word(w));
  AppendWord(b, blockLength);
  for (std::uint32_t i = 0; i < points; ++i)
    for (std::uint32_t w : {i, 1000 + i % 100, 1000u, 450 + i, 12u, 500000u, 5300000u, 32u | 0x55u << 16})
      AppendWord(b, w);
  return b;
}

void Put(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  // The unnamed stream is closed at the end of this statement, so the bytes are in the file before
  // the tool runs.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Get(const std::filesystem::path& file) {
  const std::string s = testing::ReadFileBytes(file);
  return {s.begin(), s.end()};
}

std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A folder whose files cannot be written or created: a plain folder without
// write permissions, or for root (whom permissions do not stop) a small
// disk mounted read-only.
class ReadOnlyPlace {
 public:
  ReadOnlyPlace() {
    // The effective user decides, since that is whose rights count on file access. If the mount is
    // refused, path_ stays empty and Usable() tells the test to skip.
    if (::geteuid() != 0) {
      path_ = temp_ / "ro";
      std::filesystem::create_directory(path_);
    } else {
      disk_ = std::make_unique<SmallVolume>(1 << 20);
      if (disk_->Mounted()) path_ = disk_->path();
    }
  }
  ~ReadOnlyPlace() {
    // Write permission has to come back before temp_ is destroyed, or an ordinary user could not
    // delete the files inside. This body runs before the members go, so the order holds.
    if (!path_.empty() && !disk_) ::chmod(path_.c_str(), 0755);
  }
  bool Usable() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // Files put there before stay readable.
  bool Lock() {
    if (disk_) return disk_->SetReadOnly(true);
    // The folder's mode stops files from being created, renamed or removed, but not an existing
    // file from being written in place. That takes the mode of each file, which the repair test
    // relies on.
    for (const auto& e : std::filesystem::directory_iterator(path_)) ::chmod(e.path().c_str(), 0444);
    return ::chmod(path_.c_str(), 0555) == 0;
  }

 private:
  testing::TempDir temp_;
  std::unique_ptr<SmallVolume> disk_;
  std::filesystem::path path_;
};

class Faults : public ::testing::Test {
 protected:
  // dir is already constructed when this body runs, and still exists when the destructor clears
  // the variable. The variable belongs to the whole process, so it must not outlive the test;
  // setenv copies the text, so the temporary path may go.
  Faults() { ::setenv("QUILLFER_DEVICE_ROOT", (dir / "device").c_str(), 1); }
  ~Faults() override { ::unsetenv("QUILLFER_DEVICE_ROOT"); }
  testing::TempDir dir;
};

TEST_F(Faults, ConvertInAReadOnlyFolderSaysWhatFailed) {
  ReadOnlyPlace place;
  if (!place.Usable()) GTEST_SKIP() << "no read-only folder can be made here";
  const auto file = place.path() / "six.TUR";
  Put(file, SixFile(3));
  ASSERT_TRUE(place.Lock());
  const auto r = RunTool({"convert", file.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("access denied"), std::string::npos) << r.err;
  // A refused write must not be reported as a clash with an earlier _old file.
  EXPECT_EQ(r.err.find("_old exists"), std::string::npos) << r.err;
  EXPECT_EQ(Get(file), SixFile(3));
  EXPECT_EQ(Entries(place.path()), std::vector<std::string>{"six.TUR"});
}

TEST_F(Faults, RepairOfAReadOnlyFileSaysWhatFailed) {
  ReadOnlyPlace place;
  if (!place.Usable()) GTEST_SKIP() << "no read-only file can be made here";
  const auto file = place.path() / "cut.TUR";
  std::vector<std::uint8_t> bytes = SixFile(3, 999);  // its length word should be 96
  // A second block without points follows. The first block's points run from byte 40 to this
  // block's start at byte 136, which is where 96 comes from. The report below gives the block's
  // offset 16, the 999 found and the 96 wanted.
  for (std::int32_t w : {-6, 116356, 116355, 232711, 0, 0}) AppendWord(bytes, Word(w));
  Put(file, bytes);
  ASSERT_TRUE(place.Lock());
  const auto r = RunTool({"repair", file.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cut.TUR: cannot write: access denied"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("repaired\t0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not repaired\t1\nblock not set\t16\t999\t96\n"), std::string::npos) << r.out;
  EXPECT_EQ(Get(file), bytes);
}

TEST_F(Faults, ConvertOnAFullDiskKeepsTheOriginal) {
  SmallVolume disk(256 << 10);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  const auto file = disk / "big.TUR";
  const std::vector<std::uint8_t> bytes = SixFile(2000);  // 64 KB, 72 KB converted
  Put(file, bytes);
  disk.FillLeaving(0);
  // Without the filler the disk would not be full and the failure below would prove nothing.
  ASSERT_TRUE(std::filesystem::exists(disk / "filler"));
  const auto r = RunTool({"convert", file.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("disk full"), std::string::npos) << r.err;
  EXPECT_EQ(Get(file), bytes);
  // No partly written output may stay behind, and no big.TUR_old either.
  EXPECT_EQ(Entries(disk.path()), (std::vector<std::string>{"big.TUR", "filler"}));

  std::filesystem::remove(disk / "filler");  // with room again it converts
  const auto ok = RunTool({"convert", file.string()});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(Get(disk / "big.TUR_old"), bytes);
}

TEST_F(Faults, RepairOnAFullDiskStillRepairsInPlace) {
  SmallVolume disk(64 << 10);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  const auto file = disk / "cut.TUR";
  std::vector<std::uint8_t> bytes = SixFile(3, 999);
  // The last two words begin a point of 32 bytes but supply only 8, so repair drops those 8 and
  // corrects the first block's length from 999 to 96.
  for (std::int32_t w : {-6, 116356, 116355, 232711, 0, 0, 7, 200000}) AppendWord(bytes, Word(w));  // cut point
  Put(file, bytes);
  disk.FillLeaving(0);
  ASSERT_TRUE(std::filesystem::exists(disk / "filler"));
  // Length words are rewritten in place and the cut entry cut off: nothing
  // needs new space.
  const auto r = RunTool({"repair", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("block\t16\t999\t96\ntail cut\t8\n"), std::string::npos) << r.out;
  EXPECT_EQ(std::filesystem::file_size(file), bytes.size() - 8);
}

TEST_F(Faults, SettingsOnAFullDiskKeepTheRegistryAndTheLastBackup) {
  SmallVolume disk(64 << 10);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  const auto root = disk / "device";
  auto settings = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"settings", "--device-root", root.string()});
    return RunTool(args);
  };
  auto import = [&](const std::string& text) {
    // The import text goes to dir, outside the small disk, so it can still be written once that
    // disk is full and only the tool's own writes fail.
    Put(dir / "in.reg", std::vector<std::uint8_t>(text.begin(), text.end()));
    return settings({"import", (dir / "in.reg").string()});
  };
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvane\\Quillfer]\r\n";
  ASSERT_EQ(import(key + "\"COM Port\"=\"COM7:\"\r\n").exitCode, 0);
  ASSERT_EQ(settings({"backup"}).exitCode, 0);
  const auto backup = Get(root / "Quillfer");
  ASSERT_FALSE(backup.empty());
  // A long value makes the next backup larger than what is left.
  ASSERT_EQ(import(key + "\"Folders\"=\"" + std::string(12000, 'f') + "\"\r\n").exitCode, 0);
  // Taken after the long import and before the disk fills up: this is the state the failed import
  // must leave byte for byte.
  const auto registry = Get(RegistryFileIn(root));
  disk.FillLeaving(0);
  ASSERT_TRUE(std::filesystem::exists(disk / "filler"));

  const auto b = settings({"backup"});
  EXPECT_EQ(b.exitCode, 1);
  EXPECT_NE(b.err.find("cannot write the backup"), std::string::npos) << b.err;
  EXPECT_NE(b.err.find("disk full"), std::string::npos) << b.err;
  EXPECT_EQ(Get(root / "Quillfer"), backup);

  const auto i = import(key + "\"LAN\"=\"SWE\"\r\n");
  EXPECT_EQ(i.exitCode, 1);
  EXPECT_NE(i.err.find("No space left on device"), std::string::npos) << i.err;
  EXPECT_EQ(Get(RegistryFileIn(root)), registry);
  // Nothing half-written is left beside them.
  for (const std::string& name : Entries(root))
    EXPECT_TRUE(name == "Quillfer" || name == "registry.dat" || name == "registry.dat.lock") << name;
}

}  // namespace
}  // namespace qf
