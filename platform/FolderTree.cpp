#include "platform/FolderTree.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/DeviceFileSystem.h"

namespace qf {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

WString WithSeparator(WStringView path) {
  WString out(path);
  if (out.empty() || !IsSeparator(out.back())) out += u'\\';
  return out;
}

void DeleteTree(DeviceFileSystem& files, const WString& folder) {
  // Tested at every level of the recursion, so a mount point met inside the tree is left alone
  // too.
  if (files.IsMountPoint(folder)) return;
  const WString base = WithSeparator(folder);
  std::vector<FileInfo> entries;
  files.FindFiles(base + u"*.*", entries);
  for (const FileInfo& e : entries) {
    WString child = base + e.name;
    if (child.size() > kMaxFolderTreePathChars) continue;
    // A link to a folder takes the DeleteFile branch; recursing into it would delete the files it
    // leads to.
    if (e.isFolder && !e.isLink) {
      DeleteTree(files, child);
    } else {
      files.DeleteFile(child);
    }
  }
  files.RemoveFolder(folder);
}

void CopyTree(DeviceFileSystem& files, const WString& source, const WString& target) {
  const WString base = WithSeparator(source);
  std::vector<FileInfo> entries;
  // Leaves before the target is created, at every level of the recursion.
  if (!files.FindFiles(base + u"*.*", entries)) return;
  CreateFolderPath(files, target);
  const WString targetBase = WithSeparator(target);
  for (const FileInfo& e : entries) {
    WString from = base + e.name;
    WString to = targetBase + e.name;
    if (from.size() > kMaxFolderTreePathChars || to.size() > kMaxFolderTreePathChars) continue;
    if (!e.isFolder) {
      files.CopyFile(from, to, false);
    } else if (!e.isLink && !files.IsMountPoint(from) && !files.Resolve(from).isVirtualFolder) {
      // Other mounts, and the folders that only lead to them, are not part
      // of the source.
      CopyTree(files, from, to);
    }
  }
}

bool StartsWithComponents(WStringView path, WStringView prefix) {
  // Both in normal form: "\" or "\A\B".
  if (prefix == u"\\") return true;
  // The match must end at a component boundary: "\AB" starts with "\A", but its character at 2 is
  // "B", so it does not lie below it.
  return path.size() >= prefix.size() && EqualsNoCase(path.substr(0, prefix.size()), prefix) &&
         (path.size() == prefix.size() || path[prefix.size()] == u'\\');
}

// Compares the real host folders, with links resolved; weakly_canonical also accepts a path whose
// last parts do not exist yet. Equal folders give "." and count as within, while a leading ".."
// means outside.
bool HostWithin(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  std::error_code ec;
  std::filesystem::path a = std::filesystem::weakly_canonical(inner, ec);
  if (ec) return false;
  std::filesystem::path b = std::filesystem::weakly_canonical(outer, ec);
  if (ec) return false;
  std::filesystem::path rel = a.lexically_relative(b);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

bool CreateFolderPath(DeviceFileSystem& files, WStringView path) {
  if (path.size() > kMaxCreateFolderPathChars) return false;
  bool firstSeen = false;
  bool result = false;
  // For "\A\B\C" the ends found are 2, 4 and 6: "\A" is skipped as the first element, then "\A\B"
  // and "\A\B\C" are created.
  for (std::size_t i = 1; i < path.size(); ++i) {
    std::size_t end;
    if (IsSeparator(path[i])) {
      end = i;
    } else if (i + 1 == path.size()) {
      end = path.size();
    } else {
      continue;
    }
    WStringView folder = path.substr(0, end);
    // Leading separators alone name the root, not the first element.
    if (folder.find_first_not_of(u"\\/") == WStringView::npos) continue;
    if (!firstSeen) {
      firstSeen = true;
      continue;
    }
    // Overwritten on each pass, so only the deepest folder decides the result; a folder that
    // exists already on the way does no harm.
    result = static_cast<bool>(files.CreateFolder(folder));
  }
  return result;
}

void DeleteFolderTree(DeviceFileSystem& files, WStringView path) {
  if (!files.Resolve(path)) return;
  // A link to a folder goes as a link: what it points at is not below it.
  WString bare(path);
  while (bare.size() > 1 && IsSeparator(bare.back())) bare.pop_back();
  if (const std::optional<FileInfo> info = files.Stat(bare); info && info->isLink) {
    files.DeleteFile(bare);
    return;
  }
  DeleteTree(files, WString(path));
}

void CopyFolderTree(DeviceFileSystem& files, WStringView source, WStringView target) {
  ResolvedPath s = files.Resolve(source);
  ResolvedPath t = files.Resolve(target);
  if (!s || !t) return;
  // Into itself or below itself: the copy would feed on its own output.
  // Another mount is not part of the source, unless its host folder is.
  if ((s.mount == t.mount && StartsWithComponents(t.device, s.device)) || HostWithin(t.host, s.host)) return;
  CopyTree(files, WString(source), WString(target));
}

}  // namespace qf
