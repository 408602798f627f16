/*
 * Collects the path arguments of a command, rewrites stored dates as ISO text, and translates
 * between native and device paths. ReadPathArguments comes first, and a returned exit code ends
 * the command. A TourFileSession then installs its own file system and must outlive the work done
 * through it.
 */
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

std::optional<int> ReadPathArguments(int argc, char** argv, const char* help, std::vector<const char*>* paths) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(help, stdout);
      return 0;
    }
    // A lone "-" has size 1 and is taken as a path.
    if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "quillfer-tool %s: unknown option %s\n\n", argv[0], arg.c_str());
      std::fputs(help, stderr);
      return 2;
    }
    paths->push_back(argv[i]);
  }
  if (paths->empty()) {
    std::fputs(help, stderr);
    return 2;
  }
  return std::nullopt;
}

std::string IsoDateText(WStringView stored) {
  const std::string text = ToUtf8(stored);
  int a = 0, b = 0, c = 0, hour = 0, minute = 0, second = 0;
  char end = 0;
  // The final %c converts only if text follows the seconds, so exactly 6 means nothing was left
  // over.
  if (std::sscanf(text.c_str(), "%4d/%2d/%2d %2d:%2d:%2d%c", &a, &b, &c, &hour, &minute, &second, &end) == 6 &&
      b >= 1 && b <= 12 && c >= 1 && c <= 31 && hour < 24 && minute < 60 && second < 61)
    return Format("%04d-%02d-%02dT%02d:%02d:%02d", a, b, c, hour, minute, second);
  // Day first here: "18/12/2026" gives a = 18, b = 12, c = 2026 and returns "2026-12-18".
  if (text.size() == 10 && std::sscanf(text.c_str(), "%2d/%2d/%4d%c", &a, &b, &c, &end) == 3 && a >= 1 && a <= 31 &&
      b >= 1 && b <= 12)
    return Format("%04d-%02d-%02d", c, b, a);
  return text;
}

// The services handed to scope_ point at fs_, so fs_ must stay declared before it.
TourFileSession::TourFileSession() : fs_(DeviceFileSystem::WithDefaults()), scope_(WithFiles(fs_)) {}

WString TourFileSession::DevicePath(const char* nativePath) const {
  return fs_.ToDevicePath(std::filesystem::absolute(nativePath));
}

std::string TourFileSession::NativePath(WStringView devicePath) const {
  const std::optional<std::filesystem::path> host = fs_.ToHostPath(devicePath);
  return host ? host->string() : ToUtf8(devicePath);
}

}  // namespace qf::tool
