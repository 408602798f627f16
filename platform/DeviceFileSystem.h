#pragma once
// The device's file system on the host. Device paths keep the device's form
// ("\My Documents\Tessory\a.TUR", UTF-16); they are mapped onto host folders
// by mounts:
//
//   "\"                      the device root, a host folder; every path that
//                            no other mount claims lives here
//   program folder           e.g. "\Program Files\Quillfer" -> the data folder
//   "\Host"                  the host's "/", so that host files can be reached
//   further mounts           e.g. "\Storage Card" -> a host folder
//
// Input paths accept "\" and "/" as separators; a path without a leading
// separator is taken from the root, as the device does. "." and ".." are
// applied to the text; a ".." that would climb out of the mount the path
// starts in is refused (OutsideMount). Each component resolves to the host
// entry of exactly that name, or, when there is none, to an entry whose name
// equals it ignoring case (EqualsNoCase); among several such entries the one
// whose host name sorts first wins. Components that exist nowhere are kept
// as given (a file or folder about to be created).
//
// Mounts other than "\Host" are confined: a symbolic link in them whose
// target lies outside the mount is refused, not followed. Links that stay
// inside are followed. "\Host" is the host itself and follows every link.
//
// Every device path given to an operation, a search text included, may hold
// at most kMaxDevicePathChars characters (the device's MAX_PATH less its
// terminator); longer ones fail with PathTooLong. Host names that are not
// valid UTF-8 cannot be named exactly from the device side.
//
// Attributes: folder and read-only (the owner's write permission) are real;
// hidden and system have no place on Linux and always read false.
//
// Thread-safe: mounts may be added and removed while other threads use the
// file system (an operation uses the mounts as they were when it started).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/DeviceFile.h"
#include "platform/Text.h"

namespace qf {

namespace detail {
struct DeviceMount;
}

// Longest device path, in characters.
inline constexpr std::size_t kMaxDevicePathChars = kMaxPath - 1;

inline constexpr char16_t kHostMountPath[] = u"\\Host";
inline constexpr char16_t kDefaultProgramFolder[] = u"\\Program Files\\Quillfer";

// The device root: $QUILLFER_DEVICE_ROOT when set, else
// $XDG_DATA_HOME/quillfer/device, else ~/.local/share/quillfer/device.
std::filesystem::path DefaultDeviceRoot();

// The host folder behind the program folder: $QUILLFER_DATA_DIR when set;
// for a program running from a build tree (a CMakeCache.txt above the
// executable) the source tree's data folder; else the installed data folder
// next to the executable (<prefix>/bin/.. /share/quillfer) or the configured
// install location.
std::filesystem::path DefaultProgramDataFolder();

struct MountInfo {
  WString devicePath;  // "\" for the device root, "\Host", "\Program Files\Quillfer", ...
  std::filesystem::path hostRoot;
  bool confined = true;  // links leaving hostRoot are refused
};

// A device path resolved to its host path.
struct ResolvedPath {
  FileError error = FileError::None;  // None when the rest is valid
  std::filesystem::path host;
  // The device path in normal form: leading "\", no trailing "\", no "."
  // or "..", mount names as mounted and existing components in their host
  // case. "\" for the root.
  WString device;
  WString mount;              // device path of the mount that holds it
  bool isMountPoint = false;  // the path is a mount point itself
  // The path is a folder that exists only because a mount lies below it
  // ("\Program Files" above "\Program Files\Quillfer"), with no host folder.
  bool isVirtualFolder = false;

  explicit operator bool() const { return error == FileError::None; }
};

class DeviceFileSystem {
 public:
  // deviceRoot backs "\"; programFolder (a device path) backs onto
  // programHost; "\Host" backs onto hostRoot, the host's "/" except in
  // tests. The host folders need not exist yet.
  DeviceFileSystem(std::filesystem::path deviceRoot, WStringView programFolder, std::filesystem::path programHost,
                   std::filesystem::path hostRoot = "/");
  // The defaults above, with the program folder at kDefaultProgramFolder.
  static DeviceFileSystem WithDefaults();

  DeviceFileSystem(const DeviceFileSystem&) = delete;
  DeviceFileSystem& operator=(const DeviceFileSystem&) = delete;
  DeviceFileSystem(DeviceFileSystem&& other) noexcept;

  // --- mounts ---

  // Mounts hostRoot at devicePath (a storage card). Fails for the root, for
  // a path that is already a mount (ignoring case), for a path inside
  // "\Host", and for an empty host root.
  bool AddMount(WStringView devicePath, const std::filesystem::path& hostRoot, bool confined = true);
  // Removes a mount added by AddMount; the root, the program folder and
  // "\Host" stay.
  bool RemoveMount(WStringView devicePath);
  std::vector<MountInfo> Mounts() const;
  const std::filesystem::path& DeviceRoot() const { return deviceRoot_; }
  // The program folder as a device path, without a trailing backslash.
  WString ProgramFolder() const;
  // Creates the host folder of the device root when missing.
  bool EnsureDeviceRoot() const;

  // --- paths ---

  ResolvedPath Resolve(WStringView devicePath) const;
  // Whether the path names a mount point: the root, "\Host", the program
  // folder, an added mount, or a path that reaches one of their host folders
  // by another route.
  bool IsMountPoint(WStringView path) const;
  // The host path of a device path, or nothing when it is refused.
  std::optional<std::filesystem::path> ToHostPath(WStringView devicePath) const;
  // A native path (from a command line) as a device path: below a mount's
  // host folder -> that mount's path (the deepest such folder wins),
  // otherwise "\Host" + the path. A relative path is taken from the current
  // folder. Empty only when "\Host" is not the host's "/" and the path lies
  // outside it.
  WString ToDevicePath(const std::filesystem::path& hostPath) const;

  // --- queries ---

  bool Exists(WStringView path) const;
  bool IsFolder(WStringView path) const;
  bool IsFile(WStringView path) const;
  // Folder, size, times, attributes; nothing when the path does not exist.
  std::optional<FileInfo> Stat(WStringView path) const;
  // The FILE_ATTRIBUTE_* word, or 0xFFFFFFFF when it does not exist, as
  // GetFileAttributes.
  std::uint32_t Attributes(WStringView path) const;
  std::optional<std::uint64_t> FileSize(WStringView path) const;
  std::optional<std::int64_t> ModifiedTime(WStringView path) const;

  struct Space {
    std::uint64_t total = 0;
    std::uint64_t free = 0;  // available to this user
  };
  // Size and free space of the volume that holds the path.
  std::optional<Space> DiskSpace(WStringView path) const;

  // --- changes ---

  // Deletes a file (not a folder). A read-only file is refused, as on the
  // device. A symbolic link is deleted itself.
  FileStatus DeleteFile(WStringView path);
  // Creates one folder; its parent must exist.
  FileStatus CreateFolder(WStringView path);
  // Removes an empty folder. Mount points are refused.
  FileStatus RemoveFolder(WStringView path);
  // Copies a file with its contents, modification time and read-only
  // flag. With failIfExists an existing target fails (AlreadyExists);
  // without, a target file is replaced. Copying a file onto itself fails
  // (SameFile) instead of emptying it.
  FileStatus CopyFile(WStringView source, WStringView target, bool failIfExists);
  // Moves or renames a file or folder; fails when the target exists. A
  // change of case only ("a.tur" -> "A.TUR") renames in place. Files move
  // between host file systems by copying; folders do not.
  FileStatus MoveFile(WStringView source, WStringView target);
  // Sets the read-only flag (hidden and system are ignored on Linux).
  FileStatus SetAttributes(WStringView path, std::uint32_t attributes);

  // --- replacing a file whole ---

  // Creates a new, empty part file beside target (".<name>.part-XXXXXX" in
  // target's folder, name as target resolves), opened for reading and
  // writing, in which a replacement of target is written; ReplaceFile then
  // puts it in target's place. While this handle is open the part file is
  // locked, so that RemoveLeftoverParts can tell it from one a killed
  // writer left. *partPath receives the part file's device path.
  DeviceFile CreatePartFile(WStringView target, WString* partPath, FileError* error = nullptr);
  // Renames source over target in one step: a reader sees either the old
  // file or the new one, never a mixture. An existing target (found
  // ignoring case) is replaced under its own name.
  FileStatus ReplaceFile(WStringView source, WStringView target);
  // Deletes the part files of target that no open handle holds (left by a
  // writer that was killed). Returns how many were deleted.
  int RemoveLeftoverParts(WStringView target);

  // Opens a file for the DeviceFile operations.
  DeviceFile Open(WStringView path, FileOpen mode, FileError* error = nullptr) const;

  // --- enumeration ---

  // FindFirstFile/FindNextFile: search is a folder path followed by a name
  // pattern ("\Tours\*.TUR", "\*.*", "Storage Card\Tours\*.*"). Fills
  // entries (never "." or "..") sorted by name ignoring case. Mount points
  // appear in their parent folder as folders (so "\*.*" lists the root's
  // entries plus "Host" and the storage cards). Symbolic links leaving a
  // confined mount and dangling links are left out. Returns PathNotFound
  // when the folder does not exist, NoMoreFiles when nothing matched.
  FileStatus FindFiles(WStringView search, std::vector<FileInfo>& entries) const;
  // The same with folder and pattern apart.
  FileStatus ListFolder(WStringView folder, WStringView pattern, std::vector<FileInfo>& entries) const;

 private:
  using MountTable = std::vector<detail::DeviceMount>;
  std::shared_ptr<const MountTable> Snapshot() const;

  std::filesystem::path deviceRoot_;
  mutable std::mutex mutex_;
  // [0] root, [1] "\Host", [2] program folder, then added mounts. Replaced
  // as a whole, never changed in place, so that a snapshot stays valid.
  std::shared_ptr<const MountTable> mounts_;
};

// The device's name match for searches: "*" any run of characters, "?" any
// one character, compared ignoring case (EqualsNoCase rules). A pattern
// ending in ".*" also matches names without that dot ("*.*" matches
// "README"), and one ending in "." matches names without an extension, as
// on the device.
bool MatchesDevicePattern(WStringView name, WStringView pattern);

}  // namespace qf
