/*
 * Converts between the seven levels and a device's raw range, and reads and writes the raw value
 * through sysfs attribute files. Find picks the device and stores its maximum, on which the later
 * conversions rest. SetLevel tries the file first and the privileged writer second, while Level
 * reads the file anew on each call.
 */
#include "platform/Backlight.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/Debug.h"

namespace qf {

namespace fs = std::filesystem;

std::uint32_t BacklightRawForLevel(int level, std::uint32_t maxBrightness) {
  level = std::clamp(level, 0, kBacklightLevels - 1);
  if (level == 0 || maxBrightness == 0) return 0;
  // Adding 3, half the divisor, rounds to nearest: with a maximum of 255, level 3 gives (765 + 3)
  // / 6 = 128.
  const std::uint64_t raw = (static_cast<std::uint64_t>(maxBrightness) * static_cast<std::uint64_t>(level) + 3) / 6;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(raw, 1));
}

int BacklightLevelForRaw(std::uint32_t raw, std::uint32_t maxBrightness) {
  if (maxBrightness == 0) return -1;
  raw = std::min(raw, maxBrightness);
  // 128 of 255 gives (768 + 127) / 255 = 3. On a coarse device a level may read back differently:
  // with a maximum of 2, level 1 writes 1, which reads as 3.
  return static_cast<int>((static_cast<std::uint64_t>(raw) * 6 + maxBrightness / 2) / maxBrightness);
}

std::optional<std::uint32_t> ReadSysfsNumber(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than is accepted, so that a full buffer reveals a file that is too long.
  char buffer[33];
  in.read(buffer, sizeof buffer);
  const std::streamsize n = in.gcount();
  if (n <= 0 || n >= static_cast<std::streamsize>(sizeof buffer)) return std::nullopt;
  std::uint64_t value = 0;
  std::streamsize i = 0;
  for (; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i) {
    value = value * 10 + static_cast<unsigned>(buffer[i] - '0');
    // Tested after each digit, so the 64-bit value cannot overflow.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  for (; i < n; ++i)
    if (buffer[i] != '\n' && buffer[i] != '\r') return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

SysfsBacklight::SysfsBacklight(fs::path folder, std::string name, std::uint32_t max, PrivilegedWrite privileged)
    : folder_(std::move(folder)), name_(std::move(name)), max_(max), privileged_(std::move(privileged)) {}

std::unique_ptr<SysfsBacklight> SysfsBacklight::Find(const fs::path& classFolder, PrivilegedWrite privileged) {
  std::error_code ec;
  std::vector<fs::path> devices;
  for (fs::directory_iterator it(classFolder, ec), end; !ec && it != end; it.increment(ec))
    devices.push_back(it->path());
  std::sort(devices.begin(), devices.end());
  for (const fs::path& device : devices) {
    const auto max = ReadSysfsNumber(device / "max_brightness");
    if (!max || *max == 0 || !fs::exists(device / "brightness", ec)) continue;
    DebugPrint("backlight: %s, max_brightness %u", device.filename().string().c_str(), *max);
    return std::unique_ptr<SysfsBacklight>(
        new SysfsBacklight(device, device.filename().string(), *max, std::move(privileged)));
  }
  return nullptr;
}

bool SysfsBacklight::SetLevel(int level) {
  const std::uint32_t raw = BacklightRawForLevel(level, max_);
  {
    std::ofstream out(folder_ / "brightness", std::ios::binary | std::ios::trunc);
    if (out) {
      out << raw << '\n';
      // The flush makes a refused write show in the stream state before success is reported.
      out.flush();
      if (out) return true;
    }
  }
  if (privileged_ && privileged_(name_, raw)) return true;
  DebugPrint("backlight: %s refused brightness %u", name_.c_str(), raw);
  return false;
}

int SysfsBacklight::Level() const {
  const auto raw = ReadSysfsNumber(folder_ / "brightness");
  return raw ? BacklightLevelForRaw(*raw, max_) : -1;
}

}  // namespace qf
