/*
 * Translates between what a user types or reads and what the navigator's core works with.
 * ReadPathArguments sorts a command's arguments into options and paths. A TourFileSession owns the
 * one DeviceFileSystem that both the installed services and its own path conversions use:
 * DevicePath maps typed paths inward, NativePath and NativePathsIn map device paths outward again.
 * IsoDateText does the same for stored dates.
 */
#include "tools/quillfer-tool/TourFileCommands.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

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
    // Help wins at once, even after paths were collected, so the caller must check the returned
    // code before using the vector.
    if (arg == "-h" || arg == "--help") {
      std::fputs(help, stdout);
      return 0;
    }
    // A lone "-" has size 1 and is therefore taken as a path.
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
  // The closing %c must find nothing: a count of 6 means the text ended after the seconds, 7 that
  // something followed.
  if (std::sscanf(text.c_str(), "%4d/%2d/%2d %2d:%2d:%2d%c", &a, &b, &c, &hour, &minute, &second, &end) == 6 &&
      b >= 1 && b <= 12 && c >= 1 && c <= 31 && hour < 24 && minute < 60 && second < 61)
    return Format("%04d-%02d-%02dT%02d:%02d:%02d", a, b, c, hour, minute, second);
  // Here the day comes first, so "18/12/2026" gives a = 18, b = 12, c = 2026 and prints as
  // "2026-12-18".
  if (text.size() == 10 && std::sscanf(text.c_str(), "%2d/%2d/%4d%c", &a, &b, &c, &end) == 3 && a >= 1 && a <= 31 &&
      b >= 1 && b <= 12)
    return Format("%04d-%02d-%02d", c, b, a);
  return text;
}

// WithFiles keeps the address of fs_, so fs_ must stay declared before scope_: it is then built
// first and destroyed last.
TourFileSession::TourFileSession() : fs_(DeviceFileSystem::WithDefaults()), scope_(WithFiles(fs_)) {}

WString TourFileSession::DevicePath(const char* nativePath) const {
  return fs_.ToDevicePath(std::filesystem::absolute(nativePath));
}

std::string TourFileSession::NativePath(WStringView devicePath) const {
  const std::optional<std::filesystem::path> host = fs_.ToHostPath(devicePath);
  return host ? host->string() : ToUtf8(devicePath);
}

std::string TourFileSession::NativePathsIn(const std::string& text) const {
  constexpr std::string_view kEnds = " !,;:\r\n";
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // Only a backslash at the start or after a blank opens a path; one inside a word is copied
    // through.
    const bool starts = text[at] == '\\' && (at == 0 || text[at - 1] == ' ');
    if (!starts) {
      out += text[at++];
      continue;
    }
    // The places a path may end: before each blank or mark, and the end.
    std::vector<std::size_t> ends;
    for (std::size_t i = at + 1; i <= text.size(); ++i) {
      if (i == text.size() || kEnds.find(text[i]) != std::string_view::npos) ends.push_back(i);
    }
    // Longest first: an existing file or folder; failing that, a file yet
    // to be written (its folder exists, its name has no blank); failing
    // that, the path up to the first end.
    std::optional<std::filesystem::path> chosen, unwritten;
    std::size_t chosenEnd = 0, unwrittenEnd = 0;
    // Going from the longest end lets a name with blanks win over its first word. In
    // "\Host\home\a.TUR is still being written!" the longer candidates fail until the one ending
    // at ".TUR" exists.
    for (auto end = ends.rbegin(); end != ends.rend() && !chosen; ++end) {
      const std::string candidate = text.substr(at, *end - at);
      std::optional<std::filesystem::path> host = fs_.ToHostPath(FromUtf8(candidate));
      if (!host) continue;
      std::error_code ec;
      if (std::filesystem::exists(*host, ec)) {
        chosen = std::move(host);
        chosenEnd = *end;
      } else if (!unwritten && candidate.find(' ', candidate.rfind('\\')) == std::string::npos &&
                 std::filesystem::is_directory(host->parent_path(), ec)) {
        unwritten = std::move(host);
        unwrittenEnd = *end;
      }
    }
    if (!chosen && unwritten) {
      chosen = std::move(unwritten);
      chosenEnd = unwrittenEnd;
    }
    if (!chosen) {
      chosenEnd = ends.front();
      chosen = fs_.ToHostPath(FromUtf8(text.substr(at, chosenEnd - at)));
    }
    if (chosen) {
      out += chosen->string();
      at = chosenEnd;
    } else {
      // No candidate maps to a host path, so the backslash is copied and the scan moves on by one
      // character.
      out += text[at++];
    }
  }
  return out;
}

}  // namespace qf::tool
