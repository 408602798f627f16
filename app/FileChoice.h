#pragma once
// The rules of the program's file and folder dialog, apart from its
// widgets: the file types of a filter list, which names a type shows, the
// path the dialog answers with, and what it may touch. Paths are device
// paths.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace qf {

class DeviceFileSystem;

// The longest text the dialog takes from its folder and file-name edits.
inline constexpr std::size_t kFileDialogEditChars = 259;

struct FileType {
  WString description;
  WString patterns;  // "*.tur" or "*.bpw;*.jgw;*.pgw"
};

// The types of a filter list of description/pattern pairs, each part ended
// by '\n' and the list by an empty part ("TUR files\n*.tur\n\n"). A part that
// begins with "*" is a pattern list: it belongs to the description before
// it and is no type of its own. A description without patterns shows no
// file.
std::vector<FileType> ParseFileTypes(WStringView filter);

// Whether name matches one of the ";"-separated patterns (the device's
// match: "*", "?", ignoring case). Empty patterns match nothing.
bool MatchesFileType(WStringView name, WStringView patterns);

// The answer of OK: the folder (at most kFileDialogEditChars of it), a
// backslash unless it ends with one, then the name when there is one.
// ("\Tours", "x.gpx") -> "\Tours\x.gpx"; ("\Tours", "") -> "\Tours\";
// ("", "x.gpx") -> "\x.gpx". A name that begins with a backslash is a
// whole path typed into the name edit and is the answer by itself:
// ("\Tours", "\My Documents\x.gpx") -> "\My Documents\x.gpx".
WString ComposeChoice(WStringView folder, WStringView name);

// The folder with one trailing backslash less (none for "\").
WString WithoutTrailingSeparator(WStringView folder);

// The host folders where file systems are mounted, from a mount table's
// text (/proc/self/mounts).
std::vector<std::filesystem::path> HostMountPoints(std::string_view mountTable);

// Why a folder or file may not be deleted (or copied as a whole).
enum class Protection {
  None,
  Root,         // empty, "\" or the device root by another name
  MountPoint,   // "\Host", the program folder, a storage card, a folder that only leads to a mount
  HostMount,    // is a host mount point, or holds one below it
  Unreachable,  // outside the device (".." out of a mount, a link leaving it), too long, invalid
};

// Whether the dialog's Delete (and whole-folder Copy) must refuse path.
// hostMounts: HostMountPoints of the host's table.
Protection ProtectionOf(const DeviceFileSystem& files, WStringView path,
                        const std::vector<std::filesystem::path>& hostMounts);

// Whether a typed path can be reached at all: it resolves on the device
// (no ".." out of a mount, no link leaving one, not too long).
bool IsReachable(const DeviceFileSystem& files, WStringView path);

}  // namespace qf
