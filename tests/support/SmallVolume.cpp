/*
 * Mounts a size-limited tmpfs under dir_ and offers a partial fill, a read-only switch and a
 * listing of its top level. The options string built in the constructor is kept because
 * SetReadOnly passes it again when remounting.
 */
#include "support/SmallVolume.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace qf::testing {

SmallVolume::SmallVolume(std::size_t bytes) : path_(dir_ / "volume") {
  std::filesystem::create_directories(path_);
  options_ = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options_.c_str()) == 0) {
    mounted_ = true;
  } else {
    reason_ = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
  }
}

SmallVolume::~SmallVolume() {
  // Detaching lazily succeeds even if a file on the volume is still open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallVolume::FillLeaving(std::size_t leave) {
  struct statvfs st {};
  if (::statvfs(path_.c_str(), &st) != 0) return;
  // Available blocks are counted in units of f_frsize: 100 blocks of 4096 bytes are 409600 bytes,
  // so leaving 8192 means writing 401408.
  const std::size_t free = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
  // Also keeps the unsigned subtraction below from wrapping.
  if (free <= leave) return;
  std::ofstream filler(path_ / "filler", std::ios::binary | std::ios::app);
  const std::vector<char> zeros(free - leave, '\0');
  filler.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

bool SmallVolume::SetReadOnly(bool readOnly) {
  if (!mounted_) return false;
  const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  return ::mount("tmpfs", path_.c_str(), "tmpfs", flags, options_.c_str()) == 0;
}

std::string SmallVolume::Listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so sorting makes listings comparable: files b and a
  // give "a\nb\n".
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

}  // namespace qf::testing
