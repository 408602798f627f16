#pragma once
// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.

#include <filesystem>
#include <string>

namespace qf::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// The folder of shared third-party sample files, or empty when absent.
std::filesystem::path SharedTestData();

// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace qf::testing
