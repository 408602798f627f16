#pragma once
// A device of its own for a benchmark: a fresh folder in the system's
// temporary folder as the device root, its file system installed as the
// platform's files and an empty tour list installed as the program's.
// Removed again, folder and all, when the benchmark ends.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace qf::bench {

struct BenchDevice {
  std::filesystem::path root;
  std::unique_ptr<DeviceFileSystem> fs;
  TourMapList list;

  // name: the folder's prefix, so that a left-over folder tells whose it is.
  explicit BenchDevice(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    fs = std::make_unique<DeviceFileSystem>(root, kDefaultProgramFolder, root / "program");
    PlatformServices services;
    services.files = fs.get();
    InstallServices(services);
    InstallTourMapList(&list);
  }
  ~BenchDevice() {
    InstallTourMapList(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  BenchDevice(const BenchDevice&) = delete;
  BenchDevice& operator=(const BenchDevice&) = delete;
};

}  // namespace qf::bench
