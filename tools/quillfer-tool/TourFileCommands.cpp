#include "tools/quillfer-tool/TourFileCommands.h"

#include <cstdio>
#include <filesystem>

namespace qf::tool {

namespace {

PlatformServices WithFiles(DeviceFileSystem& fs) {
  PlatformServices services;
  services.files = &fs;
  return services;
}

}  // namespace

std::optional<int> ReadPathArguments(int argc, char** argv, const char* help,
                                     std::vector<const char*>* paths) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(help, stdout);
      return 0;
    }
    paths->push_back(argv[i]);
  }
  if (paths->empty()) {
    std::fputs(help, stderr);
    return 2;
  }
  return std::nullopt;
}

TourFileSession::TourFileSession() : fs_(DeviceFileSystem::WithDefaults()), scope_(WithFiles(fs_)) {}

WString TourFileSession::DevicePath(const char* nativePath) const {
  return fs_.ToDevicePath(std::filesystem::absolute(nativePath));
}

std::string TourFileSession::NativePath(WStringView devicePath) const {
  const std::optional<std::filesystem::path> host = fs_.ToHostPath(devicePath);
  return host ? host->string() : ToUtf8(devicePath);
}

}  // namespace qf::tool
