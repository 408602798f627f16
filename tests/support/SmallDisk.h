#pragma once
// A small file system of its own for fault tests: a tmpfs of a given size
// mounted on a fresh folder, so that a test can fill it up (writes then
// fail with "no space") or make it read-only. Mounting needs the right to
// mount (root in a container that allows it); where it is missing,
// Mounted() is false and the test skips.

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace qf::testing {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes);
  ~SmallDisk();  // unmounts
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  // Why it is not mounted.
  const std::string& Why() const { return why_; }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

  // Writes a filler file until the disk is full; returns its size.
  std::size_t Fill();
  // Removes the filler file again.
  void Unfill();
  // Remounts read-only or writable again; false when that failed.
  bool SetReadOnly(bool readOnly);

 private:
  TempDir dir_;
  std::filesystem::path path_;
  std::string options_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace qf::testing
