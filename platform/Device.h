#pragma once
// Where the device's own stores live inside the device root, so that the
// program and the command-line tool open the same files.

#include <filesystem>

namespace qf {

// The registry file, a host file in the device root folder. Deleting it is
// the "hard reset" after which the settings come back from their backup.
inline constexpr char kRegistryFileName[] = "registry.dat";

inline std::filesystem::path RegistryFileIn(const std::filesystem::path& deviceRoot) {
  return deviceRoot / kRegistryFileName;
}

}  // namespace qf
