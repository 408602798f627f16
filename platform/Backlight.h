#pragma once
// The display backlight, in the handheld's seven levels 0 (off) ... 6
// (brightest). On Linux the first device of the backlight class folder
// (/sys/class/backlight) that has a "brightness" and a positive
// "max_brightness" serves; writing its "brightness" usually needs root, so
// a privileged writer (logind's brightness call) may stand behind it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qf {

inline constexpr int kBacklightLevels = 7;  // 0 ... 6

class BacklightDevice {
 public:
  virtual ~BacklightDevice() = default;
  // False when the device refused the level.
  virtual bool SetLevel(int level) = 0;
  // The level the device is at now; -1 when it cannot be read.
  virtual int Level() const = 0;
};

// The device brightness of a level (clamped to 0 ... 6), rounded; levels
// above 0 never give 0, so that only level 0 switches the light off.
std::uint32_t BacklightRawForLevel(int level, std::uint32_t maxBrightness);
// The nearest level of a device brightness.
int BacklightLevelForRaw(std::uint32_t raw, std::uint32_t maxBrightness);

class SysfsBacklight final : public BacklightDevice {
 public:
  // Writes the device's brightness by other means when the file refuses
  // (device name as in the class folder, raw value); true when done.
  using PrivilegedWrite = std::function<bool(const std::string& device, std::uint32_t raw)>;

  // The first usable device of classFolder in name order; nothing when the
  // folder is missing or holds none.
  static std::unique_ptr<SysfsBacklight> Find(const std::filesystem::path& classFolder,
                                              PrivilegedWrite privileged = {});

  bool SetLevel(int level) override;
  int Level() const override;

  const std::string& Name() const { return name_; }
  std::uint32_t MaxBrightness() const { return max_; }

 private:
  SysfsBacklight(std::filesystem::path folder, std::string name, std::uint32_t max, PrivilegedWrite privileged);

  std::filesystem::path folder_;
  std::string name_;
  std::uint32_t max_;
  PrivilegedWrite privileged_;
};

// A small unsigned number from a sysfs attribute file (at most 32 bytes,
// digits with an optional line end); nothing otherwise.
std::optional<std::uint32_t> ReadSysfsNumber(const std::filesystem::path& file);

}  // namespace qf
