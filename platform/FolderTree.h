#pragma once
// Folder helpers of the file dialog, also used by recording, the Manager and
// the importers: create a folder path, delete a folder tree, copy a folder
// tree. Device paths, "\"-separated ("/" is accepted as well).
//
// Mount points are never deleted, and the tree helpers do not step from one
// mount into another: deleting or copying "\" leaves "\Host", the program
// folder and the storage cards alone. Symbolic links to folders are deleted
// as links and not copied; the device has no links.

#include <cstddef>

#include "platform/Text.h"

namespace qf {

class DeviceFileSystem;

// Longest path CreateFolderPath works on; a longer one creates nothing.
inline constexpr std::size_t kMaxCreateFolderPathChars = 255;
// Longest path the tree helpers build (the device's 259); entries whose
// path would be longer are skipped.
inline constexpr std::size_t kMaxFolderTreePathChars = 259;

// Creates every folder along path except its first element, which is taken
// to exist (a storage card or a top-level folder). True only when the
// deepest folder did not exist and was created now; a path of one element
// creates nothing and gives false. Failures on the way are not reported.
bool CreateFolderPath(DeviceFileSystem& files, WStringView path);

// Deletes the folder with every file and folder below it. Failures are not
// reported; a mount point is left as it is. A path that is a symbolic link
// to a folder deletes the link only.
void DeleteFolderTree(DeviceFileSystem& files, WStringView path);

// Copies the contents of source into target, replacing files of the same
// name; target is created with CreateFolderPath. Nothing happens when source
// is missing or empty, and nothing when target is source or lies below it
// (which would copy without end). Failures are not reported.
void CopyFolderTree(DeviceFileSystem& files, WStringView source, WStringView target);

}  // namespace qf
