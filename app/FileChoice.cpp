/*
 * Holds the decisions of the file dialog that need no widget: splitting a filter list, matching
 * names, joining folder and name, and judging what may be touched. The functions keep no state.
 * ProtectionOf and IsReachable ask the DeviceFileSystem to resolve a path, and ProtectionOf also
 * compares the host path behind it with the host's mount points.
 */
#include "app/FileChoice.h"

#include <system_error>

#include "platform/DeviceFileSystem.h"
#include "platform/MountTable.h"

namespace qf {

// "TUR files\n*.tur\n\n" gives one type: the first part opens it, the second fills its patterns,
// and the empty part ends the loop. A list without the closing empty part is read to its end.
std::vector<FileType> ParseFileTypes(WStringView filter) {
  std::vector<FileType> types;
  std::size_t start = 0;
  while (start < filter.size()) {
    std::size_t end = filter.find(u'\n', start);
    if (end == WStringView::npos) end = filter.size();
    if (end == start) break;  // the empty part ends the list
    const WStringView part = filter.substr(start, end - start);
    if (part.front() == u'*') {
      // Only the first pattern part after a description counts. One without a description before
      // it, or a second one in a row, is dropped.
      if (!types.empty() && types.back().patterns.empty()) types.back().patterns = WString(part);
    } else {
      types.push_back(FileType{WString(part), WString()});
    }
    start = end + 1;
  }
  return types;
}

bool MatchesFileType(WStringView name, WStringView patterns) {
  std::size_t start = 0;
  while (start < patterns.size()) {
    std::size_t end = patterns.find(u';', start);
    if (end == WStringView::npos) end = patterns.size();
    const WStringView one = patterns.substr(start, end - start);
    // Empty parts, as in "*.jgw;;*.pgw", are skipped.
    if (!one.empty() && MatchesDevicePattern(name, one)) return true;
    start = end + 1;
  }
  return false;
}

WString ComposeChoice(WStringView folder, WStringView name) {
  // A name typed as a whole device path stands for itself.
  if (!name.empty() && name.front() == u'\\') return WString(name.substr(0, kFileDialogEditChars));
  // Folder and name are cut separately, so the answer can reach 259 + 1 + 259 = 519 characters.
  WString out(folder.substr(0, kFileDialogEditChars));
  if (out.empty() || out.back() != u'\\') out += u'\\';
  out.append(name.substr(0, kFileDialogEditChars));
  return out;
}

WString WithoutTrailingSeparator(WStringView folder) {
  WString out(folder);
  if (out.size() > 1 && (out.back() == u'\\' || out.back() == u'/')) out.pop_back();
  return out;
}

std::vector<std::filesystem::path> HostMountPoints(std::string_view mountTable) {
  std::vector<std::filesystem::path> out;
  for (const std::string& point : ParseMountPoints(mountTable)) out.emplace_back(point);
  return out;
}

namespace {

// Whether inner is outer or lies below it (both absolute host paths).
bool AtOrBelow(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // "/mnt/a" relative to "/mnt" is "a", and equal paths give "."; "/home" gives "../home" and
  // fails. Whole components are compared, so "/mnt2" is not below "/mnt".
  const std::filesystem::path rel = inner.lexically_normal().lexically_relative(outer.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

Protection ProtectionOf(const DeviceFileSystem& files, WStringView path,
                        const std::vector<std::filesystem::path>& hostMounts) {
  const WString bare = WithoutTrailingSeparator(path);
  if (bare.empty() || bare == u"\\" || bare == u"/") return Protection::Root;
  const ResolvedPath resolved = files.Resolve(bare);
  if (!resolved) return Protection::Unreachable;
  if (resolved.device == u"\\") return Protection::Root;
  // Tested on the resolved device path as well, so a mount point reached through another spelling
  // is still recognised.
  if (resolved.isMountPoint || resolved.isVirtualFolder || files.IsMountPoint(resolved.device))
    return Protection::MountPoint;
  // What the host path really is: links along the way resolved, the last
  // component kept as it is (a link is deleted as a link).
  std::error_code ec;
  std::filesystem::path host = std::filesystem::weakly_canonical(resolved.host.parent_path(), ec);
  if (ec) host = resolved.host.parent_path();
  host /= resolved.host.filename();
  std::filesystem::path deviceRoot = std::filesystem::weakly_canonical(files.DeviceRoot(), ec);
  if (ec) deviceRoot = files.DeviceRoot();
  // Catches a device path that leads back to the device root by another way, such as a link in a
  // parent folder.
  if (host.lexically_normal() == deviceRoot.lexically_normal()) return Protection::Root;
  // With a mount at /mnt/card, both /mnt and /mnt/card are refused, but /mnt/card/x is not.
  // Deleting /mnt would otherwise reach into the mounted file system.
  for (const std::filesystem::path& mount : hostMounts)
    if (AtOrBelow(mount, host)) return Protection::HostMount;
  return Protection::None;
}

bool IsReachable(const DeviceFileSystem& files, WStringView path) {
  return static_cast<bool>(files.Resolve(path.empty() ? WStringView(u"\\") : path));
}

}  // namespace qf
