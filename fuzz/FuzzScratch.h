// A scratch folder for the fuzz targets that need real files. It lives in
// memory (/dev/shm) when the machine has it, so that creating, truncating
// and syncing the scratch files per input costs no disk I/O; otherwise in
// the temp folder. The folder goes with the process.

#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qf::fuzz {

inline std::filesystem::path ScratchParent() {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK | X_OK) == 0) return shm;
  return std::filesystem::temp_directory_path();
}

// Creates "<parent>/<prefix>XXXXXX" on the first call (later calls return
// the same folder, whatever their prefix) and removes it at exit.
inline const std::filesystem::path& ScratchRoot(const char* prefix) {
  static const std::filesystem::path root = [prefix] {
    std::string pattern = (ScratchParent() / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  static const bool cleanup = std::atexit([] {
                                std::error_code ignored;
                                std::filesystem::remove_all(root, ignored);
                              }) == 0;
  (void)cleanup;
  return root;
}

// Replaces the content of one scratch file with the input; the file is
// reused (truncated), not created anew per input.
inline void WriteScratchFile(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

}  // namespace qf::fuzz
