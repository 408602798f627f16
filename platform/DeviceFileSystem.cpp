/*
 * Maps device paths with backslashes and case-insensitive names onto host folders through a table
 * of mounts, and carries out file operations on the result. An operation takes a snapshot of the
 * table, resolves its path to a host path with flags for mount points and virtual folders, deals
 * with those flags, and then makes the POSIX call. Changing the mounts replaces the whole table
 * under the mutex, so an operation keeps one consistent view. Finished files are written in three
 * steps: create a part file beside the target, rename it over the target, and sweep up parts that
 * nobody holds any longer.
 */
#include "platform/DeviceFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <tuple>

namespace qf {

namespace detail {

// One row of the mount table. Row 0 is the root and row 1 is "\Host"; code below relies on these
// two positions. A confined mount refuses symbolic links that lead out of hostRoot, and removable
// marks the rows that AddMount made.
struct DeviceMount {
  std::vector<WString> components;  // empty for the root
  WString devicePath;
  std::filesystem::path hostRoot;
  bool confined = true;
  bool removable = false;
};

}  // namespace detail

namespace {

namespace fs = std::filesystem;
using detail::DeviceMount;
using MountTable = std::vector<DeviceMount>;

// Bounds the walk along a chain of links, so that links pointing at each other end it.
constexpr int kMaxLinkHops = 40;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Components of a device path, without empty ones and ".".
std::vector<WString> SplitComponents(WStringView text) {
  // Both kinds of separator count and runs of them collapse: "\A//.\B" gives A and B. A ".." is
  // kept, since only the caller knows how far it may climb.
  std::vector<WString> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    if (i > start) {
      WStringView c = text.substr(start, i - start);
      if (c != u".") out.emplace_back(c);
    }
  }
  return out;
}

WString JoinDevice(const std::vector<WString>& components) {
  // The root has no components and still needs its single backslash.
  if (components.empty()) return u"\\";
  WString out;
  for (const WString& c : components) {
    out += u'\\';
    out += c;
  }
  return out;
}

// Compares whole components, so "\Stor" is no prefix of "\Storage". Callers that need equality
// compare the sizes as well.
bool StartsWithNoCase(const std::vector<WString>& components, const std::vector<WString>& prefix) {
  if (prefix.size() > components.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!EqualsNoCase(components[i], prefix[i])) return false;
  }
  return true;
}

// The mount with the longest device path that is a prefix of components;
// the root (index 0) always matches.
const DeviceMount& MatchMount(const MountTable& mounts, const std::vector<WString>& components) {
  const DeviceMount* best = &mounts[0];
  for (const DeviceMount& m : mounts) {
    if (m.components.size() > best->components.size() && StartsWithNoCase(components, m.components)) best = &m;
  }
  return *best;
}

bool IsWithin(const fs::path& p, const fs::path& root) {
  // A comparison of path elements as written, without touching the disk: "/data/ab" is not within
  // "/data/a". Both paths must be in the same form, either both canonical or both merely
  // normalised.
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty()) continue;  // trailing separator of root
    if (q == p.end() || *q != *r) return false;
  }
  return true;
}

bool IsSymlink(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether the symbolic link at `link` ends inside realRoot, following a
// chain of links by hand where its end does not exist yet (a link to a
// file about to be created must not let it be created elsewhere).
bool LinkStaysInside(const fs::path& link, const fs::path& realRoot) {
  std::error_code ec;
  // Succeeds when the whole chain exists, and the real end then decides. The walk below is for
  // links whose end is missing.
  fs::path target = fs::canonical(link, ec);
  if (!ec) return IsWithin(target, realRoot);
  fs::path at = link;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return false;
    // A relative link counts from the folder that holds the link, not from the working directory.
    if (next.is_relative()) next = at.parent_path() / next;
    next = fs::weakly_canonical(next, ec);
    // Every hop has to stay inside, not just the last: a chain that leaves the mount and comes
    // back is refused.
    if (ec || !IsWithin(next, realRoot)) return false;
    // The chain ends at a name that is no link, existing or not; a file created through the link
    // would land there.
    if (!IsSymlink(next)) return true;
    at = next;
  }
  // Too many hops, as with a cycle, count as leaving the mount.
  return false;
}

// The host name in dir for the component: the exact name when it exists,
// else the first (in byte order) whose name equals it ignoring case.
std::optional<std::string> FindEntry(const fs::path& dir, WStringView component, const std::string& exact) {
  struct stat st {};
  // lstat rather than stat, so that a dangling link counts as an entry and the caller can check
  // where it leads.
  if (lstat((dir / exact).c_str(), &st) == 0) return exact;
  // Only a missing name is worth a search of the folder. Other failures, such as a file in place
  // of the folder, give no entry.
  if (errno != ENOENT) return std::nullopt;
  DIR* d = opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // readdir has no fixed order, so the smallest match is kept to make the choice repeatable.
    // With "README" and "Readme" on the host, "readme" finds "README", as "E" sorts before "e".
    if (best && name >= *best) continue;
    if (EqualsNoCase(FromUtf8(name), component)) best = std::move(name);
  }
  closedir(d);
  return best;
}

// What ResolveIn found out, beyond the part that callers outside see. The mount pointer leads into
// the table that was passed in, so the snapshot must outlive it; it stays null when the path was
// refused before a mount was chosen.
struct Resolution {
  ResolvedPath path;
  const DeviceMount* mount = nullptr;
  std::vector<WString> components;  // normalised, full path
  WString lastGiven;                // the last component as the caller wrote it
  bool exists = false;              // the host entry exists (lstat)
};

// Turns device text into a host path in four steps: check the text, apply "..", choose the mount,
// then look up each component on the host. A missing component is no error, because callers create
// files through the same path; errors are for text that is malformed or leads out of its mount.
Resolution ResolveIn(const MountTable& mounts, WStringView text) {
  Resolution res;
  ResolvedPath& r = res.path;
  // Measured on the text as given, before "." and ".." are taken out.
  if (text.size() > kMaxDevicePathChars) {
    r.error = FileError::PathTooLong;
    return res;
  }
  if (text.find(u'\0') != WStringView::npos) {
    r.error = FileError::InvalidName;
    return res;
  }
  std::vector<WString> raw = SplitComponents(text);

  // A ".." may not climb above the mount that the text before it names.
  std::vector<WString> beforeDots;
  for (const WString& c : raw) {
    if (c == u"..") break;
    beforeDots.push_back(c);
  }
  // The number of components that ".." may not remove. With a mount "\Storage", the text
  // "\Storage\A\..\.." has floor 1: the first ".." removes A, the second finds one component left
  // and is refused.
  const std::size_t floor = MatchMount(mounts, beforeDots).components.size();
  std::vector<WString>& stack = res.components;
  for (WString& c : raw) {
    if (c == u"..") {
      if (stack.size() <= floor) {
        r.error = FileError::OutsideMount;
        return res;
      }
      stack.pop_back();
    } else {
      stack.push_back(std::move(c));
    }
  }
  // Kept before the lookup below puts the host's spelling into the stack; MoveFile needs the
  // caller's spelling to change the case of a name.
  if (!stack.empty()) res.lastGiven = stack.back();

  // Chosen again after the dots are gone, since the remaining path can belong to another mount:
  // "\A\..\Storage\x" starts in the root and ends in "\Storage".
  const DeviceMount& mount = MatchMount(mounts, stack);
  res.mount = &mount;
  r.mount = mount.devicePath;
  // Nothing is left beyond the mount's own components, so the lookup loop does not run and the
  // host path is the mount's folder.
  r.isMountPoint = stack.size() == mount.components.size();
  r.host = mount.hostRoot;
  std::vector<WString> deviceNames(mount.components);

  bool exists = true;
  std::optional<fs::path> realRoot;
  for (std::size_t i = mount.components.size(); i < stack.size(); ++i) {
    const WString& c = stack[i];
    std::string exact = ToUtf8(c);
    std::optional<std::string> found;
    // Once one component is missing, nothing below it can exist, so the rest is appended as
    // written without searching folders.
    if (exists) found = FindEntry(r.host, c, exact);
    if (!found) {
      exists = false;
      r.host /= exact;
      deviceNames.push_back(c);
      continue;
    }
    r.host /= *found;
    deviceNames.push_back(FromUtf8(*found));
    // From here on the path carries the host's spelling, which is also what the resulting device
    // path shows.
    stack[i] = deviceNames.back();
    // Checked at each component before the next lookup goes through it, so a link in the middle of
    // a path is caught as well as one at its end.
    if (mount.confined && IsSymlink(r.host)) {
      // Worked out at the first link and then reused; paths without links skip the cost.
      if (!realRoot) {
        std::error_code ec;
        realRoot = fs::canonical(mount.hostRoot, ec);
        if (ec) realRoot = mount.hostRoot.lexically_normal();
      }
      if (!LinkStaysInside(r.host, *realRoot)) {
        r.error = FileError::OutsideMount;
        return res;
      }
    }
  }
  res.exists = exists && !r.isMountPoint;
  r.device = JoinDevice(deviceNames);

  // A folder that exists only because a mount lies deeper: with a mount "\Storage\Card" and no
  // host folder "Storage", the path "\Storage" is virtual.
  if (!r.isMountPoint && !res.exists) {
    for (const DeviceMount& m : mounts) {
      if (m.components.size() > stack.size() && StartsWithNoCase(m.components, stack)) {
        r.isVirtualFolder = true;
        break;
      }
    }
  }
  return res;
}

// Whether a host path is one of the mounts' host folders, by any route
// ("\Host\..." reaching the device root included).
bool IsMountHost(const MountTable& mounts, const fs::path& host) {
  std::error_code ec;
  // Resolving links on both sides makes different spellings of one folder compare equal. A path
  // that does not exist is no mount folder.
  fs::path real = fs::canonical(host, ec);
  if (ec) return false;
  for (const DeviceMount& m : mounts) {
    fs::path root = fs::canonical(m.hostRoot, ec);
    if (!ec && root == real) return true;
  }
  return false;
}

FileError ErrnoWithParent(int error, const fs::path& host) {
  FileError fe = FileErrorFromErrno(error);
  // The host has one code for a missing file and a missing folder on the way; a look at the parent
  // tells the two apart.
  if (fe == FileError::NotFound) {
    struct stat st {};
    fs::path dir = host.parent_path();
    if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) fe = FileError::PathNotFound;
  }
  return fe;
}

FileInfo FolderInfo(WString name) {
  FileInfo info;
  info.name = std::move(name);
  info.isFolder = true;
  return info;
}

// rename(2) that never replaces an existing target.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
  // Returns 0 or an errno value, not -1. EINVAL and ENOSYS mean that the file system or the kernel
  // lacks the flag, which leads to the plain rename below; other failures, EEXIST among them, are
  // final.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  struct stat st {};
  // lstat lets a dangling link count as an existing target.
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Copies a host file through a temporary file beside the target, so that
// a failed copy leaves an existing target as it was.
FileError CopyHostFile(const fs::path& source, const fs::path& target, bool failIfExists) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ErrnoWithParent(errno, source);
  struct stat src {};
  // Asked of the open descriptor, so the answer is about the very file that will be read. Folders
  // and devices are refused.
  if (fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
    close(in);
    return FileError::AccessDenied;
  }
  struct stat dst {};
  if (stat(target.c_str(), &dst) == 0) {
    FileError e = FileError::None;
    // Device and inode identify the file whatever path or link led to it. This test comes first,
    // so copying onto itself gives SameFile even when failIfExists is set.
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
      e = FileError::SameFile;
    else if (failIfExists)
      e = FileError::AlreadyExists;
    else if (S_ISDIR(dst.st_mode) || (dst.st_mode & S_IWUSR) == 0)
      e = FileError::AccessDenied;
    if (e != FileError::None) {
      close(in);
      return e;
    }
  }

  // In the target's folder, because rename works within one file system only. For "a.dat" the name
  // is ".a.dat.copy-" and six characters chosen by mkostemp.
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".copy-XXXXXX")).string();
  int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    // Saved first, as close may change errno.
    int e = errno;
    close(in);
    return ErrnoWithParent(e, target);
  }
  FileError result = FileError::None;
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = FileErrorFromErrno(errno);
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    // write may take fewer bytes than offered; the loop goes on from there until the block is out.
    while (done < n) {
      ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        result = w < 0 ? FileErrorFromErrno(errno) : FileError::Io;
        break;
      }
      done += w;
    }
    if (result != FileError::None) break;
  }
  close(in);
  if (result == FileError::None) {
    // Set after the last write, which would otherwise renew the modification time. A failure here
    // does not fail the copy.
    struct timespec times[2] = {src.st_atim, src.st_mtim};
    futimens(out, times);
    // mkostemp made the file private to its owner; the source's permission bits replace that,
    // without set-user-ID and similar bits.
    if (fchmod(out, src.st_mode & 0777) != 0) result = FileErrorFromErrno(errno);
  }
  // Some file systems report a failed write only at close, so its result counts, but an earlier
  // error is kept.
  if (close(out) != 0 && result == FileError::None) result = FileErrorFromErrno(errno);
  if (result == FileError::None) {
    // With failIfExists the rename itself refuses a target that appeared while the copy ran.
    int e = failIfExists ? RenameNoReplace(temp, target) : (rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno);
    if (e != 0) result = FileErrorFromErrno(e);
  }
  if (result != FileError::None) unlink(temp.c_str());
  return result;
}

bool Contains(const std::vector<FileInfo>& entries, WStringView name) {
  return std::any_of(entries.begin(), entries.end(), [&](const FileInfo& e) { return EqualsNoCase(e.name, name); });
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as not set.
  return v && *v ? v : nullptr;
}

// Plain wildcard match ignoring case, backtracking to the last "*".
bool GlobNoCase(WStringView name, WStringView pattern) {
  std::size_t n = 0, p = 0;
  std::size_t starP = WStringView::npos, starN = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so a "*" in the pattern acts as a wildcard even where
    // the name has a "*" too. The position after it is remembered, having matched nothing so far.
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starP != WStringView::npos) {
      // Lets the last star take one more character and tries again. For "abcbd" against "a*bd" the
      // first "b" fits but "c" is not "d", so the star grows to "bc" and the rest matches. Earlier
      // stars need no second try.
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesDevicePattern(WStringView name, WStringView pattern) {
  if (GlobNoCase(name, pattern)) return true;
  // "x.*" also matches "x"; "x." matches "x" and no name with a dot.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*") {
    // For "*.*" this leaves "*", which matches names without a dot as well.
    return GlobNoCase(name, pattern.substr(0, pattern.size() - 2));
  }
  if (!pattern.empty() && pattern.back() == u'.' && name.find(u'.') == WStringView::npos) {
    return GlobNoCase(name, pattern.substr(0, pattern.size() - 1));
  }
  return false;
}

fs::path DefaultDeviceRoot() {
  if (const char* v = Env("QUILLFER_DEVICE_ROOT")) return fs::path(v);
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask. Without HOME too,
  // the result is relative to the working directory.
  if (const char* v = Env("XDG_DATA_HOME"); v && v[0] == '/') return fs::path(v) / "quillfer" / "device";
  fs::path home;
  if (const char* v = Env("HOME")) home = v;
  return home / ".local" / "share" / "quillfer" / "device";
}

// Tries in turn the environment variable, a tree around the running program, the source data for a
// program inside a build tree, and the two compiled-in folders. When none exists it still returns
// the installed folder.
fs::path DefaultProgramDataFolder() {
  if (const char* v = Env("QUILLFER_DATA_DIR")) return fs::path(v);
  const fs::path source = QUILLFER_SOURCE_DATA_DIR;
  const fs::path installed = QUILLFER_INSTALL_DATA_DIR;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // An installed tree (bin/ beside share/quillfer/) wherever it was put,
    // even inside a build tree.
    fs::path relocated = exe.parent_path().parent_path() / "share" / "quillfer";
    if (fs::is_directory(relocated, ec)) return relocated;
    for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
      // The nearest build folder above the program decides; the climb ends there whether or not
      // the source data exists.
      if (fs::exists(dir / "CMakeCache.txt", ec)) {
        if (fs::is_directory(source, ec)) return source;
        break;
      }
      // The root folder is its own parent, so without this the loop would not end.
      if (dir == dir.parent_path()) break;
    }
  }
  if (fs::is_directory(installed, ec)) return installed;
  if (fs::is_directory(source, ec)) return source;
  return installed;
}

DeviceFileSystem::DeviceFileSystem(fs::path deviceRoot, WStringView programFolder, fs::path programHost,
                                   fs::path hostRoot)
    : deviceRoot_(std::move(deviceRoot)) {
  // The order of these rows is fixed: ToDevicePath takes row 1 for "\Host", and MatchMount takes
  // row 0 as the root that always fits.
  auto table = std::make_shared<MountTable>();
  table->push_back(DeviceMount{{}, u"\\", deviceRoot_, true, false});
  table->push_back(DeviceMount{{u"Host"}, kHostMountPath, std::move(hostRoot), false, false});
  std::vector<WString> program = SplitComponents(programFolder);
  // An empty program folder, one under "\Host" or one with ".." gets no mount; the file system
  // then works without it.
  bool usable = !program.empty() && !EqualsNoCase(program.front(), u"Host") &&
                std::none_of(program.begin(), program.end(), [](const WString& c) { return c == u".."; });
  if (usable) table->push_back(DeviceMount{program, JoinDevice(program), std::move(programHost), true, false});
  mounts_ = std::move(table);
}

DeviceFileSystem DeviceFileSystem::WithDefaults() {
  return DeviceFileSystem(DefaultDeviceRoot(), kDefaultProgramFolder, DefaultProgramDataFolder());
}

// A mutex cannot be moved, so this object starts with its own and locks the other's while taking
// its members. The other is left without a table and must not be used for paths again.
DeviceFileSystem::DeviceFileSystem(DeviceFileSystem&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  deviceRoot_ = std::move(other.deviceRoot_);
  mounts_ = std::move(other.mounts_);
}

// Returns shared ownership of the table, not a copy. A published table is not altered again, so
// the caller may read it without the lock, and it lives until the last snapshot is dropped.
std::shared_ptr<const DeviceFileSystem::MountTable> DeviceFileSystem::Snapshot() const {
  std::lock_guard lock(mutex_);
  return mounts_;
}

bool DeviceFileSystem::AddMount(WStringView devicePath, const fs::path& hostRoot, bool confined) {
  std::vector<WString> components = SplitComponents(devicePath);
  // The root and everything under "\Host" are reserved.
  if (components.empty() || hostRoot.empty() || EqualsNoCase(components.front(), u"Host")) return false;
  if (std::any_of(components.begin(), components.end(), [](const WString& c) { return c == u".."; })) return false;
  std::lock_guard lock(mutex_);
  for (const DeviceMount& m : *mounts_) {
    // One device path, compared without case, has at most one mount. A mount inside another is
    // allowed, and the deeper one wins in MatchMount.
    if (m.components.size() == components.size() && StartsWithNoCase(components, m.components)) return false;
  }
  // Changes go into a copy that then takes the old table's place; operations already running keep
  // the table they started with.
  auto table = std::make_shared<MountTable>(*mounts_);
  // Built before the components are moved into the new row.
  WString path = JoinDevice(components);
  table->push_back(DeviceMount{std::move(components), std::move(path), hostRoot, confined, true});
  mounts_ = std::move(table);
  return true;
}

bool DeviceFileSystem::RemoveMount(WStringView devicePath) {
  std::vector<WString> components = SplitComponents(devicePath);
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < mounts_->size(); ++i) {
    const DeviceMount& m = (*mounts_)[i];
    // The rows from the constructor are not removable, so the fixed positions hold. The path must
    // name the mount itself, not a folder in it.
    if (m.removable && m.components.size() == components.size() && StartsWithNoCase(components, m.components)) {
      auto table = std::make_shared<MountTable>(*mounts_);
      table->erase(table->begin() + static_cast<std::ptrdiff_t>(i));
      mounts_ = std::move(table);
      return true;
    }
  }
  return false;
}

std::vector<MountInfo> DeviceFileSystem::Mounts() const {
  std::vector<MountInfo> out;
  for (const DeviceMount& m : *Snapshot()) out.push_back(MountInfo{m.devicePath, m.hostRoot, m.confined});
  return out;
}

WString DeviceFileSystem::ProgramFolder() const {
  auto mounts = Snapshot();
  return mounts->size() > 2 ? (*mounts)[2].devicePath : WString(u"\\");
}

bool DeviceFileSystem::EnsureDeviceRoot() const {
  std::error_code ec;
  fs::create_directories(deviceRoot_, ec);
  // The folder's presence decides, not whether it had to be created, so an existing folder is a
  // success.
  return fs::is_directory(deviceRoot_, ec);
}

ResolvedPath DeviceFileSystem::Resolve(WStringView devicePath) const { return ResolveIn(*Snapshot(), devicePath).path; }

std::optional<fs::path> DeviceFileSystem::ToHostPath(WStringView devicePath) const {
  ResolvedPath r = Resolve(devicePath);
  if (!r) return std::nullopt;
  return r.host;
}

// The reverse of Resolve. With the device root at "/srv/dev", "/srv/dev/Maps/a.txt" becomes
// "\Maps\a.txt". A host path that no mount covers is expressed under "\Host", and the result is
// empty when that does not hold it either.
WString DeviceFileSystem::ToDevicePath(const fs::path& hostPath) const {
  std::error_code ec;
  fs::path p = hostPath.is_absolute() ? hostPath : fs::current_path(ec) / hostPath;
  p = p.lexically_normal();
  auto mounts = Snapshot();

  // The mount whose host folder holds p, the deepest one first; compared
  // as written and, failing that, with links resolved.
  auto best = [&](const fs::path& q, bool canonical) -> std::pair<const DeviceMount*, fs::path> {
    const DeviceMount* found = nullptr;
    fs::path foundRoot;
    for (const DeviceMount& m : *mounts) {
      if (&m == &(*mounts)[1]) continue;  // "\Host" is the fallback below
      fs::path root = m.hostRoot;
      if (canonical) {
        root = fs::canonical(root, ec);
        if (ec) continue;
      }
      root = root.lexically_normal();
      if (IsWithin(q, root) &&
          (!found || std::distance(root.begin(), root.end()) > std::distance(foundRoot.begin(), foundRoot.end()))) {
        found = &m;
        foundRoot = root;
      }
    }
    return {found, foundRoot};
  };
  // The path as written is tried first, so that names of links inside a mount are kept where
  // possible.
  auto [mount, root] = best(p, false);
  if (!mount) {
    fs::path real = fs::weakly_canonical(p, ec);
    if (!ec) {
      std::tie(mount, root) = best(real, true);
      // The root found here is canonical, so the path has to be in the same form for the relative
      // part to come out right.
      if (mount) p = real;
    }
  }

  std::vector<WString> components;
  fs::path rest;
  if (mount) {
    components = mount->components;
    rest = p.lexically_relative(root);
  } else {
    const DeviceMount& host = (*mounts)[1];
    fs::path hostRoot = host.hostRoot.lexically_normal();
    if (!IsWithin(p, hostRoot)) return {};
    components = host.components;
    rest = p.lexically_relative(hostRoot);
  }
  for (const fs::path& part : rest) {
    std::string s = part.string();
    // The mount's own folder yields "." as the relative path, which adds no component.
    if (!s.empty() && s != ".") components.push_back(FromUtf8(s));
  }
  return JoinDevice(components);
}

bool DeviceFileSystem::Exists(WStringView path) const { return Stat(path).has_value(); }

bool DeviceFileSystem::IsFolder(WStringView path) const {
  std::optional<FileInfo> info = Stat(path);
  return info && info->isFolder;
}

bool DeviceFileSystem::IsFile(WStringView path) const {
  std::optional<FileInfo> info = Stat(path);
  return info && !info->isFolder;
}

std::optional<FileInfo> DeviceFileSystem::Stat(WStringView path) const {
  ResolvedPath r = Resolve(path);
  if (!r) return std::nullopt;
  FileInfo info;
  // Follows links, so the details are those of the target; whether the entry itself is a link is
  // asked separately below.
  bool real = StatHostPath(r.host, info);
  if (r.isMountPoint || r.isVirtualFolder) {
    // Mount points and the folders above them always exist as folders.
    if (!real || !info.isFolder) info = FolderInfo({});
    return info;
  }
  if (!real) return std::nullopt;
  struct stat st {};
  info.isLink = lstat(r.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  return info;
}

std::uint32_t DeviceFileSystem::Attributes(WStringView path) const {
  std::optional<FileInfo> info = Stat(path);
  // A path without an entry gives all bits set, so that the caller can tell it from an attribute
  // word.
  return info ? info->Attributes() : 0xFFFFFFFFu;
}

std::optional<std::uint64_t> DeviceFileSystem::FileSize(WStringView path) const {
  std::optional<FileInfo> info = Stat(path);
  if (!info || info->isFolder) return std::nullopt;
  return info->size;
}

std::optional<std::int64_t> DeviceFileSystem::ModifiedTime(WStringView path) const {
  std::optional<FileInfo> info = Stat(path);
  if (!info) return std::nullopt;
  return info->modified;
}

std::optional<DeviceFileSystem::Space> DeviceFileSystem::DiskSpace(WStringView path) const {
  ResolvedPath r = Resolve(path);
  if (!r) return std::nullopt;
  // The nearest existing folder on the way tells the volume.
  fs::path at = r.host;
  struct statvfs v {};
  // Climbs until a folder answers, so a path still to be created reports the volume it would be
  // created on. The climb ends at the host's root or at an empty path.
  while (statvfs(at.c_str(), &v) != 0) {
    if (at == at.parent_path() || at.empty()) return std::nullopt;
    at = at.parent_path();
  }
  // Both counts are in units of f_frsize. f_bavail leaves out blocks reserved for the superuser,
  // so it is what an ordinary program can fill.
  return Space{static_cast<std::uint64_t>(v.f_blocks) * v.f_frsize,
               static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize};
}

bool DeviceFileSystem::IsMountPoint(WStringView path) const {
  auto mounts = Snapshot();
  Resolution res = ResolveIn(*mounts, path);
  // True also for a path that reaches a mount's folder by another route, such as through "\Host".
  return res.path && (res.path.isMountPoint || IsMountHost(*mounts, res.path.host));
}

FileStatus DeviceFileSystem::DeleteFile(WStringView path) {
  ResolvedPath r = Resolve(path);
  if (!r) return r.error;
  if (r.isMountPoint) return FileError::MountPoint;
  if (r.isVirtualFolder) return FileError::AccessDenied;
  struct stat st {};
  // lstat makes a symbolic link the thing deleted, even when it points at a folder.
  if (lstat(r.host.c_str(), &st) != 0) return ErrnoWithParent(errno, r.host);
  if (S_ISDIR(st.st_mode)) return FileError::AccessDenied;
  // unlink asks for write permission on the folder only, so a read-only file has to be refused
  // here.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return FileError::AccessDenied;
  if (unlink(r.host.c_str()) != 0) return FileErrorFromErrno(errno);
  return FileError::None;
}

FileStatus DeviceFileSystem::CreateFolder(WStringView path) {
  ResolvedPath r = Resolve(path);
  if (!r) return r.error;
  if (r.isMountPoint || r.isVirtualFolder) return FileError::AlreadyExists;
  // No check for an existing entry beforehand: mkdir fails on one by itself.
  if (mkdir(r.host.c_str(), 0777) != 0) return ErrnoWithParent(errno, r.host);
  return FileError::None;
}

FileStatus DeviceFileSystem::RemoveFolder(WStringView path) {
  auto mounts = Snapshot();
  Resolution res = ResolveIn(*mounts, path);
  const ResolvedPath& r = res.path;
  if (!r) return r.error;
  if (r.isMountPoint || IsMountHost(*mounts, r.host)) return FileError::MountPoint;
  // It holds at least the folder that leads to a mount.
  if (r.isVirtualFolder) return FileError::NotEmpty;
  if (rmdir(r.host.c_str()) != 0) {
    int e = errno;
    // POSIX lets rmdir report a folder with entries as EEXIST.
    return e == EEXIST ? FileError::NotEmpty : ErrnoWithParent(e, r.host);
  }
  return FileError::None;
}

FileStatus DeviceFileSystem::CopyFile(WStringView source, WStringView target, bool failIfExists) {
  // Both paths are resolved in one snapshot, so a mount added or removed meanwhile cannot make
  // them disagree.
  auto mounts = Snapshot();
  Resolution s = ResolveIn(*mounts, source);
  if (!s.path) return s.path.error;
  Resolution t = ResolveIn(*mounts, target);
  if (!t.path) return t.path.error;
  if (s.path.isMountPoint || s.path.isVirtualFolder) return FileError::AccessDenied;
  if (t.path.isMountPoint || t.path.isVirtualFolder)
    return failIfExists ? FileError::AlreadyExists : FileError::AccessDenied;
  return CopyHostFile(s.path.host, t.path.host, failIfExists);
}

FileStatus DeviceFileSystem::MoveFile(WStringView source, WStringView target) {
  auto mounts = Snapshot();
  Resolution s = ResolveIn(*mounts, source);
  if (!s.path) return s.path.error;
  Resolution t = ResolveIn(*mounts, target);
  if (!t.path) return t.path.error;
  if (s.path.isMountPoint || s.path.isVirtualFolder || IsMountHost(*mounts, s.path.host)) return FileError::MountPoint;
  if (t.path.isMountPoint || t.path.isVirtualFolder) return FileError::AlreadyExists;
  struct stat st {};
  if (lstat(s.path.host.c_str(), &st) != 0) return ErrnoWithParent(errno, s.path.host);

  fs::path to = t.path.host;
  // Renaming "readme.txt" to "README.TXT" arrives here: the lookup found the old file for the new
  // name. The caller's spelling then becomes the target; the same spelling again is AlreadyExists.
  if (to == s.path.host) {
    // The target found the source itself ignoring case: a change of case.
    std::string given = ToUtf8(t.lastGiven);
    if (t.lastGiven.empty() || given == to.filename().string()) return FileError::AlreadyExists;
    to.replace_filename(given);
  }
  int e = RenameNoReplace(s.path.host, to);
  if (e == 0) return FileError::None;
  if (e != EXDEV) return ErrnoWithParent(e, to);
  // Across file systems only regular files can be moved; folders and links are refused rather than
  // copied piece by piece.
  if (!S_ISREG(st.st_mode)) return FileError::AccessDenied;
  // Another host file system: copy, then remove the source.
  FileError c = CopyHostFile(s.path.host, to, true);
  if (c != FileError::None) return c;
  if (unlink(s.path.host.c_str()) != 0) {
    int u = errno;
    // The source could not be removed, so the copy is taken back and the file does not end up in
    // both places. errno is saved first, as this call may change it.
    unlink(to.c_str());
    return FileErrorFromErrno(u);
  }
  return FileError::None;
}

FileStatus DeviceFileSystem::SetAttributes(WStringView path, std::uint32_t attributes) {
  ResolvedPath r = Resolve(path);
  if (!r) return r.error;
  struct stat st {};
  if (stat(r.host.c_str(), &st) != 0) return ErrnoWithParent(errno, r.host);
  if (S_ISDIR(st.st_mode)) return FileError::None;  // the device ignores read-only on folders
  mode_t mode = st.st_mode & 07777;
  // Read-only takes write permission from everyone, and clearing it gives it back to the owner
  // alone: 0664 becomes 0444 and then 0644. Other attribute bits are ignored.
  mode = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (chmod(r.host.c_str(), mode) != 0) return FileErrorFromErrno(errno);
  return FileError::None;
}

namespace {

// ".<name>.part-" : the start of every part file of a target named name.
std::string PartPrefix(const fs::path& target) { return "." + target.filename().string() + ".part-"; }

// The process's file creation mask, read without changing it (umask() can
// only be read by setting it, which races with other threads' files).
mode_t CreationMask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  // The answer when the status file cannot be opened or has no such line.
  mode_t mask = 022;
  if (status == nullptr) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned value = 0;
    // The kernel prints the mask in octal, hence %o.
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  }
  std::fclose(status);
  return mask;
}

// The permissions a part file takes before it replaces its target: those of
// the file it replaces, else those of any new file of this user. mkostemp
// makes it private to the owner, which a finished list or an export shared
// with other programs must not inherit.
mode_t FinishedFileMode(const fs::path& target) {
  struct stat existing {};
  if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
  // With a mask of 022 a new file gets 0644.
  return 0666 & ~CreationMask();
}

}  // namespace

// First step of writing a file whole: the caller fills the returned part file and then puts it in
// place with ReplaceFile. The target is not touched here and need not exist, but its folder must.
DeviceFile DeviceFileSystem::CreatePartFile(WStringView target, WString* partPath, FileError* error) {
  auto fail = [&](FileError e) {
    if (error) *error = e;
    return DeviceFile{};
  };
  ResolvedPath r = Resolve(target);
  if (!r) return fail(r.error);
  if (r.isMountPoint || r.isVirtualFolder) return fail(FileError::AccessDenied);
  // Beside the target, so that the later rename stays within one file system.
  std::string host = (r.host.parent_path() / (PartPrefix(r.host) + "XXXXXX")).string();
  const int fd = mkostemp(host.data(), O_CLOEXEC);
  if (fd < 0) return fail(ErrnoWithParent(errno, r.host));
  fchmod(fd, FinishedFileMode(r.host));  // best effort: a private file is still a sound one
  // Held until the handle closes; a leftover part has no holder.
  flock(fd, LOCK_EX | LOCK_NB);
  if (partPath) {
    // The part's device path is the target's folder, separator included, with the temporary name
    // put after it.
    const std::size_t slash = r.device.find_last_of(u'\\');
    *partPath = r.device.substr(0, slash + 1) + FromUtf8(fs::path(host).filename().string());
  }
  if (error) *error = FileError::None;
  return DeviceFile::Adopt(fd);
}

FileStatus DeviceFileSystem::ReplaceFile(WStringView source, WStringView target) {
  ResolvedPath s = Resolve(source);
  if (!s) return s.error;
  ResolvedPath t = Resolve(target);
  if (!t) return t.error;
  if (s.isMountPoint || s.isVirtualFolder || t.isMountPoint || t.isVirtualFolder) return FileError::MountPoint;
  struct stat st {};
  if (stat(t.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FileError::AccessDenied;
  // The rename swaps the target in one step: others see either the old file or the finished one.
  // The file's content is not flushed here; whoever wrote it has to do that before.
  if (rename(s.host.c_str(), t.host.c_str()) != 0) return ErrnoWithParent(errno, t.host);
  // The rename reaches the storage with the folder's entry.
  const int dir = open(t.host.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failure to open or sync the folder is not reported, since the replacement has already taken
  // place.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return FileError::None;
}

// Deletes part files of this target that an interrupted run left behind and returns how many went.
// Parts still being written are recognised by the lock that CreatePartFile took.
int DeviceFileSystem::RemoveLeftoverParts(WStringView target) {
  ResolvedPath r = Resolve(target);
  if (!r || r.isMountPoint || r.isVirtualFolder) return 0;
  const std::string prefix = PartPrefix(r.host);
  DIR* dir = opendir(r.host.parent_path().c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const fs::path part = r.host.parent_path() / name;
    // Opened only to ask for the lock; O_NOFOLLOW passes over links with a matching name.
    const int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st {};
    // The order matters: the lock is tried without waiting and has to succeed before the unlink. A
    // part held open elsewhere in this process refuses it too, as flock belongs to the open file
    // rather than to the process.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(part.c_str()) == 0)
      ++removed;
    close(fd);
  }
  closedir(dir);
  return removed;
}

DeviceFile DeviceFileSystem::Open(WStringView path, FileOpen mode, FileError* error) const {
  ResolvedPath r = Resolve(path);
  FileError e = r.error;
  // Mount points and virtual folders are folders to the device, even where the host has nothing or
  // a file at that place.
  if (e == FileError::None && (r.isMountPoint || r.isVirtualFolder)) e = FileError::AccessDenied;
  if (e != FileError::None) {
    if (error) *error = e;
    return DeviceFile{};
  }
  return DeviceFile::Open(r.host, mode, error);
}

FileStatus DeviceFileSystem::FindFiles(WStringView search, std::vector<FileInfo>& entries) const {
  entries.clear();
  if (search.size() > kMaxDevicePathChars) return FileError::PathTooLong;
  // Splits after the last separator: "\Maps\*.dat" becomes the folder "\Maps\" and the pattern
  // "*.dat". A search that ends in a separator has an empty pattern, which ListFolder refuses as
  // InvalidName.
  std::size_t cut = search.size();
  while (cut > 0 && !IsSeparator(search[cut - 1])) --cut;
  WStringView folder = search.substr(0, cut);
  WStringView pattern = search.substr(cut);
  return ListFolder(folder, pattern, entries);
}

FileStatus DeviceFileSystem::ListFolder(WStringView folder, WStringView pattern, std::vector<FileInfo>& entries) const {
  // Emptied before any check, so a failed call does not leave earlier results in place.
  entries.clear();
  if (pattern.empty() || pattern == u"." || pattern == u"..") return FileError::InvalidName;
  auto mounts = Snapshot();
  Resolution res = ResolveIn(*mounts, folder);
  const ResolvedPath& r = res.path;
  if (!r) return r.error;

  std::optional<fs::path> realRoot;
  if (DIR* d = opendir(r.host.c_str())) {
    const int dfd = dirfd(d);
    while (dirent* e = readdir(d)) {
      std::string hostName = e->d_name;
      // A backslash in a host name would be read as a separator, so such an entry could not be
      // opened by the name listed.
      if (hostName == "." || hostName == ".." || hostName.find('\\') != std::string::npos) continue;
      WString name = FromUtf8(hostName);
      if (!MatchesDevicePattern(name, pattern)) continue;
      FileInfo info;
      struct stat st {};
      if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        if (res.mount->confined) {
          if (!realRoot) {
            std::error_code ec;
            realRoot = fs::canonical(res.mount->hostRoot, ec);
            if (ec) realRoot = res.mount->hostRoot.lexically_normal();
          }
          // Links that ResolveIn would refuse are not shown, so a listed name is one that can be
          // opened.
          if (!LinkStaysInside(r.host / hostName, *realRoot)) continue;
        }
        if (!StatHostPath(r.host / hostName, info)) continue;  // dangling
        info.isLink = true;
      } else if (!StatHostPath(r.host / hostName, info)) {
        // An entry that vanished or cannot be read since readdir named it is passed over; the
        // listing goes on.
        continue;
      }
      info.name = std::move(name);
      entries.push_back(std::move(info));
    }
    closedir(d);
  } else if (!r.isMountPoint && !r.isVirtualFolder) {
    // A mount point or virtual folder without a host folder is no failure; its content comes from
    // the mounts below.
    return errno == EACCES ? FileError::AccessDenied : FileError::PathNotFound;
  }

  // Mounts below this folder show as its folders: a mount point in place of
  // a host entry of the same name, the folders above deeper mount points
  // where there is no host folder.
  const std::size_t depth = res.components.size();
  for (const DeviceMount& m : *mounts) {
    // Keeps the mounts strictly below this folder. Listing "\" with a mount "\Storage\Card" has
    // depth 0 and shows the child "Storage".
    if (m.components.size() <= depth || !StartsWithNoCase(m.components, res.components)) continue;
    const WString& child = m.components[depth];
    if (!MatchesDevicePattern(child, pattern)) continue;
    // The mount point is this very child, so it hides host entries of that name. With a deeper
    // mount a host folder of that name stays listed with its own details.
    if (m.components.size() == depth + 1) {
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [&](const FileInfo& e) { return EqualsNoCase(e.name, child); }),
                    entries.end());
    }
    // Several mounts under one folder still give a single entry for it.
    if (!Contains(entries, child)) entries.push_back(FolderInfo(child));
  }

  std::sort(entries.begin(), entries.end(), [](const FileInfo& a, const FileInfo& b) {
    int c = CompareNoCase(a.name, b.name);
    // Names that differ only in case compare equal at first; the exact comparison then gives them
    // a fixed order.
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return entries.empty() ? FileStatus(FileError::NoMoreFiles) : FileStatus();
}

}  // namespace qf
