#pragma once
// Storage cards on Linux: the mount table (/proc/self/mounts) read and
// compared with the previous reading, so that a card's mount becomes an
// arrival and its unmount a removal, as the handheld's device-change
// messages report them.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

inline constexpr std::size_t kMaxMountTableBytes = 4u << 20;

// The mount points (second field) of a mount table, octal escapes (\040
// for a blank ...) decoded; lines with fewer than two fields are skipped.
std::vector<std::string> ParseMountPoints(std::string_view table);

// Whether a mount point is where removable media are mounted: below
// /media/, /run/media/ or /mnt/.
bool IsStorageMount(std::string_view mountPoint);

struct MountChange {
  std::string mountPoint;
  bool arrival = false;  // false: removal
};

class MountWatcher {
 public:
  // Reads the table once; later polls report what changed since.
  explicit MountWatcher(std::filesystem::path table = "/proc/self/mounts");

  // The storage mounts that appeared (arrivals) or went (removals) since
  // the last reading, removals first. A table that cannot be read changes
  // nothing.
  std::vector<MountChange> Poll();

  const std::filesystem::path& Table() const { return table_; }
  const std::set<std::string>& Mounted() const { return mounted_; }

 private:
  std::optional<std::set<std::string>> Read() const;

  std::filesystem::path table_;
  std::set<std::string> mounted_;
};

}  // namespace qf
