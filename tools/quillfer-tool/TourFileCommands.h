#pragma once
// What the tour-file subcommands (convert, repair, scan) share: the device
// file system they work through and the translation of their arguments.

#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"

namespace qf::tool {

// The file or folder arguments of a command that takes one or more of
// them and "-h"/"--help". Returns the exit code when the command is done
// already: 0 after printing the help, 2 (usage on standard error) when no
// argument was given.
// An argument that begins with '-' and is no option of the command is a
// usage error too (2, named on standard error).
std::optional<int> ReadPathArguments(int argc, char** argv, const char* help, std::vector<const char*>* paths);

// A date as the tool prints it: ISO 8601 ("2026-12-18T22:42:26", or
// "2026-12-18" for a date without a time). Tour dates are stored as text
// ("2026/12/18 22:42:26", or "18/12/2026" for a file without a header); a
// text in neither form is printed as stored.
std::string IsoDateText(WStringView stored);

// The device file system with the default mounts, installed for the
// lifetime of the object. Native paths given on the command line become
// device paths ("\Host\..." outside the device's own folders).
class TourFileSession {
 public:
  TourFileSession();
  WString DevicePath(const char* nativePath) const;
  std::string NativePath(WStringView devicePath) const;
  // A message of the navigator's code (UTF-8) with each device path in it
  // ("\Host\home\a.TUR is still being written!") as the host path the
  // user knows. A path runs to the longest end that names an existing
  // file or folder, else to the first blank or punctuation mark.
  std::string NativePathsIn(const std::string& text) const;
  DeviceFileSystem& files() { return fs_; }

 private:
  DeviceFileSystem fs_;
  ScopedServices scope_;
};

}  // namespace qf::tool
