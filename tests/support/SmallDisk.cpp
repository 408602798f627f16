/*
 * Mounts a size-limited tmpfs on a folder inside dir_ and lets a test exhaust it, free it again or
 * switch it to read-only. The constructor records either mounted_ or the reason for failure, and
 * SetReadOnly and the destructor act only on a successful mount.
 */
#include "support/SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace qf::testing {

SmallDisk::SmallDisk(std::size_t bytes) : path_(dir_ / "disk") {
  std::filesystem::create_directory(path_);
  options_ = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options_.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  // The lazy detach works even while files on the disk are open, and it runs before dir_ is
  // destroyed.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

std::size_t SmallDisk::Fill() {
  const std::filesystem::path filler = path_ / ".filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  // When a 4096-byte write no longer fits, single bytes use up any remainder. Each size is
  // repeated until write returns zero or an error.
  std::vector<char> block(4096, 'f');
  std::size_t total = 0;
  // Whole blocks first, then single bytes for what is left of the last one.
  for (std::size_t piece : {block.size(), std::size_t{1}}) {
    while (true) {
      const ssize_t n = ::write(fd, block.data(), piece);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
  }
  ::fsync(fd);
  ::close(fd);
  return total;
}

void SmallDisk::Unfill() {
  std::error_code ignored;
  std::filesystem::remove(path_ / ".filler", ignored);
}

bool SmallDisk::SetReadOnly(bool readOnly) {
  if (!mounted_) return false;
  // A remount sets the flags afresh, so the original ones are passed again along with the size
  // options.
  const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  return ::mount("tmpfs", path_.c_str(), "tmpfs", flags, options_.c_str()) == 0;
}

}  // namespace qf::testing
