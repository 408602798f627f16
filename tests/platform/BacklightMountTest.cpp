// The backlight over a fake sysfs class folder, and storage-card changes
// from an injected mount table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Backlight.h"
#include "platform/MountTable.h"
#include "support/TempDir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders, so a test can name a nested file directly, and replaces what the
// file held. The stream is a temporary that closes at the end of its statement, so the text is in
// the file before the next call reads it.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A raw value is level * max / 6 rounded to the nearest whole number: level 1 of 1000 is 166.7, so
// 167. Levels outside 0 to 6 are clamped, and a nonzero level must not round down to dark: 1 of 2
// is 0.33 but has to give 1.
TEST(Backlight, LevelsSpreadOverTheDeviceRange) {
  struct Case {
    int level;
    std::uint32_t max, raw;
  };
  for (const Case& c : {Case{0, 1000, 0}, Case{1, 1000, 167}, Case{3, 1000, 500}, Case{6, 1000, 1000},
                        Case{9, 1000, 1000}, Case{-2, 1000, 0}, Case{1, 2, 1}, Case{5, 7, 6}}) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(BacklightRawForLevel(c.level, c.max), c.raw);
    // The way back is tested where the device has at least six steps above zero. With a maximum of
    // 2, level 1 becomes raw 1, which is half the range and no longer tells which level was meant.
    if (c.level >= 0 && c.level <= 6 && c.max >= 6) {
      EXPECT_EQ(BacklightLevelForRaw(c.raw, c.max), c.level);
    }
  }
  EXPECT_EQ(BacklightLevelForRaw(5000, 1000), 6);
  // With a zero range there is nothing to divide by, so the answer is -1, no level.
  EXPECT_EQ(BacklightLevelForRaw(1, 0), -1);
}

TEST(Backlight, FirstUsableDeviceIsWrittenAndRead) {
  testing::TempDir dir;
  const fs::path cls = dir / "backlight";
  Write(cls / "acpi_video0" / "max_brightness", "0\n");  // no range: skipped
  Write(cls / "acpi_video0" / "brightness", "0\n");
  // A number with text after it does not parse, so this device is passed over as well.
  Write(cls / "broken" / "max_brightness", "12x\n");
  Write(cls / "broken" / "brightness", "1\n");
  Write(cls / "intel_backlight" / "max_brightness", "1000\n");
  Write(cls / "intel_backlight" / "brightness", "250\n");
  auto light = SysfsBacklight::Find(cls);
  ASSERT_TRUE(light);
  EXPECT_EQ(light->Name(), "intel_backlight");
  EXPECT_EQ(light->MaxBrightness(), 1000u);
  // 250 * 6 / 1000 is 1.5, which rounds up to 2.
  EXPECT_EQ(light->Level(), 2);
  EXPECT_TRUE(light->SetLevel(5));
  EXPECT_EQ(Read(cls / "intel_backlight" / "brightness"), "833\n");
  EXPECT_EQ(light->Level(), 5);
}

TEST(Backlight, NoDeviceOrARefusedWrite) {
  testing::TempDir dir;
  EXPECT_FALSE(SysfsBacklight::Find(dir / "missing"));
  fs::create_directories(dir / "empty");
  EXPECT_FALSE(SysfsBacklight::Find(dir / "empty"));

  // A brightness the program may not write: the privileged writer serves.
  const fs::path device = dir / "cls" / "panel";
  Write(device / "max_brightness", "60");
  // A folder in the file's place fails to open even for root, which a read-only permission would
  // not ensure.
  fs::create_directories(device / "brightness");  // cannot be opened for writing
  std::vector<std::pair<std::string, std::uint32_t>> calls;
  bool grant = true;
  // The lambda captures by reference, so changing grant after Find changes the result that
  // SetLevel passes on.
  auto light = SysfsBacklight::Find(dir / "cls", [&](const std::string& name, std::uint32_t raw) {
    calls.emplace_back(name, raw);
    return grant;
  });
  ASSERT_TRUE(light);
  EXPECT_TRUE(light->SetLevel(3));
  grant = false;
  EXPECT_FALSE(light->SetLevel(6));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::pair<std::string, std::uint32_t>{"panel", 30}));
  EXPECT_EQ(calls[1].second, 60u);
  EXPECT_EQ(light->Level(), -1);
}

TEST(SysfsNumber, OnlyPlainDigits) {
  testing::TempDir dir;
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  // 4294967296 is one more than 32 bits can hold. The long row of zeros ends in 1 and is still
  // refused, so the number of digits is limited as well as the value.
  for (const Case& c : {Case{"42\n", 42u}, Case{"7", 7u}, Case{"", std::nullopt}, Case{"-1\n", std::nullopt},
                        Case{"4294967296\n", std::nullopt}, Case{"12 3", std::nullopt},
                        Case{"000000000000000000000000000000001", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    Write(dir / "n", c.text);
    EXPECT_EQ(ReadSysfsNumber(dir / "n"), c.value);
  }
}

// The second field is the mount point, with octal escapes for characters that would break the
// columns: 040 is a space, 134 a backslash, 011 a tab. Lines without a second field give nothing.
TEST(MountTable, MountPointsWithEscapes) {
  const auto points = ParseMountPoints(
      "proc /proc proc rw 0 0\n"
      "/dev/sdb1 /media/anna/SD\\040Card vfat rw 0 0\r\n"
      "\n"
      "lonely\n"
      "/dev/sdc1 /mnt/a\\134b\\011c ext4 rw 0 0");
  EXPECT_EQ(points, (std::vector<std::string>{"/proc", "/media/anna/SD Card", "/mnt/a\\b\tc"}));
  // An escape short of three octal digits stays as it was written.
  EXPECT_EQ(ParseMountPoints("x /bad\\04 y"), std::vector<std::string>{"/bad\\04"});
}

TEST(MountTable, OnlyRemovableMediaCount) {
  for (const char* yes : {"/media/anna/CARD", "/run/media/anna/CARD", "/mnt/sd"})
    EXPECT_TRUE(IsStorageMount(yes)) << yes;
  // The bare parent folders do not count, and the prefix has to end at a separator, or "/mntx/sd"
  // would pass as "/mnt".
  for (const char* no : {"/", "/media", "/media/", "/home", "/mntx/sd", "/proc"})
    EXPECT_FALSE(IsStorageMount(no)) << no;
}

TEST(MountTable, WatcherReportsArrivalsAndRemovals) {
  testing::TempDir dir;
  const fs::path table = dir / "mounts";
  Write(table, "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/a/OLD vfat rw 0 0\n");
  MountWatcher watcher(table);
  EXPECT_TRUE(watcher.Poll().empty());  // the start is no change
  Write(table, "/dev/sda1 / ext4 rw 0 0\n/dev/sdc1 /media/a/NEW vfat rw 0 0\ntmpfs /run/lock tmpfs rw 0 0\n");
  // Removals come before arrivals. The root and "/run/lock" are in the table but are not storage
  // mounts, so they are not reported.
  const auto changes = watcher.Poll();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].mountPoint, "/media/a/OLD");
  EXPECT_FALSE(changes[0].arrival);
  EXPECT_EQ(changes[1].mountPoint, "/media/a/NEW");
  EXPECT_TRUE(changes[1].arrival);
  // An unreadable table changes nothing: the card is still known.
  fs::remove(table);
  EXPECT_TRUE(watcher.Poll().empty());
  EXPECT_EQ(watcher.Mounted().count("/media/a/NEW"), 1u);
}

}  // namespace
}  // namespace qf
