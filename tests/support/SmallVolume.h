#pragma once
// A small file system of its own (tmpfs) mounted on a fresh folder, for
// tests of what writers do when the disk is full. Mounting needs the
// privilege to mount; where the machine refuses, Mounted() is false and
// the test skips.

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace qf::testing {

class SmallVolume {
 public:
  explicit SmallVolume(std::size_t bytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool Mounted() const { return mounted_; }
  // Why it is not mounted.
  const std::string& Reason() const { return reason_; }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

  // Fills the free space with one file ("filler") but for about leave
  // bytes; the filler can be removed to make room again.
  void FillLeaving(std::size_t leave);
  // Names in the folder (not recursive), sorted.
  std::string Listing() const;
  // Remounts it read-only (or writable again), for tests of writers in a
  // read-only folder also where permissions do not stop the user (root).
  bool SetReadOnly(bool readOnly);

 private:
  TempDir dir_;
  std::filesystem::path path_;
  std::string options_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace qf::testing
