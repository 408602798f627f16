// What the whole-file tour targets share: the scratch folder installed once
// as the device's file system, and the input written to one tour file in
// it (the files a pass leaves beside it removed first).

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace qf::fuzz {

// Aborts with the failed check's line (the caller's).
inline void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed in line %d\n", line);
  std::abort();
}

struct ScratchTour {
  std::filesystem::path host;  // the file on the host
  WString device;              // its device path
};

// The input as "\t.TUR" on the scratch device; every other file of the
// scratch folder is removed.
inline ScratchTour WriteScratchTour(const char* prefix, const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path& root = [prefix]() -> const std::filesystem::path& {
    const std::filesystem::path& r = ScratchRoot(prefix);
    PlatformServices services;
    services.files = new DeviceFileSystem(r, kDefaultProgramFolder, r / "program");
    InstallServices(services);
    return r;
  }();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) std::filesystem::remove(it->path(), ec);
  ScratchTour tour{root / "t.TUR", u"\\t.TUR"};
  WriteScratchFile(tour.host, data, size);
  return tour;
}

inline std::vector<std::uint8_t> ReadHostFile(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  std::uint8_t piece[4096];
  std::size_t n = 0;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) bytes.insert(bytes.end(), piece, piece + n);
  std::fclose(f);
  return bytes;
}

}  // namespace qf::fuzz
