/*
 * Wraps a POSIX descriptor in an owning, move-only object and translates host failures into
 * FileError and Win32 codes. Open turns the mode into flags and refuses folders; reads and writes
 * then go through ReadLoop and WriteLoop, which repeat short or interrupted calls, with an offset
 * given for the At variants and none for those that use the descriptor's position. A descriptor of
 * -1 means closed, and the operations check for it before they call the host.
 */
#include "platform/DeviceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace qf {

std::uint32_t ToWin32Error(FileError error) {
  switch (error) {
    case FileError::None: return 0;
    case FileError::NotFound: return 2;
    case FileError::PathNotFound: return 3;
    case FileError::AccessDenied:
    case FileError::OutsideMount:
    case FileError::MountPoint: return 5;
    case FileError::AlreadyExists: return 183;
    case FileError::NotEmpty: return 145;
    case FileError::NoMoreFiles: return 18;
    case FileError::InvalidName: return 123;
    case FileError::PathTooLong: return 206;
    case FileError::SameFile: return 32;
    case FileError::DiskFull: return 112;
    case FileError::Io: return 29;
  }
  // Reached when the value is no listed enumerator; without a default label a compiler can still
  // warn about one that was added and not mapped.
  return 29;
}

const char* FileErrorName(FileError error) {
  switch (error) {
    case FileError::None: return "none";
    case FileError::NotFound: return "not found";
    case FileError::PathNotFound: return "path not found";
    case FileError::AccessDenied: return "access denied";
    case FileError::AlreadyExists: return "already exists";
    case FileError::NotEmpty: return "folder not empty";
    case FileError::NoMoreFiles: return "no more files";
    case FileError::InvalidName: return "invalid name";
    case FileError::PathTooLong: return "path too long";
    case FileError::OutsideMount: return "outside the mount";
    case FileError::MountPoint: return "mount point";
    case FileError::SameFile: return "same file";
    case FileError::DiskFull: return "disk full";
    case FileError::Io: return "i/o error";
  }
  return "i/o error";
}

// ENOENT does not tell a missing file from a missing folder on the way to it, so callers that need
// the difference refine NotFound by looking at the parent.
FileError FileErrorFromErrno(int error) {
  switch (error) {
    case 0: return FileError::None;
    case ENOENT: return FileError::NotFound;
    case ENOTDIR: return FileError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return FileError::AccessDenied;
    case EEXIST: return FileError::AlreadyExists;
    case ENOTEMPTY: return FileError::NotEmpty;
    case ENAMETOOLONG: return FileError::PathTooLong;
    case EILSEQ:
    case EINVAL: return FileError::InvalidName;
    case ENOSPC:
    case EDQUOT: return FileError::DiskFull;
    default: return FileError::Io;
  }
}

std::uint32_t FileInfo::Attributes() const {
  std::uint32_t a = 0;
  if (isFolder) a |= kAttrFolder;
  if (readOnly) a |= kAttrReadOnly;
  if (hidden) a |= kAttrHidden;
  if (system) a |= kAttrSystem;
  // kAttrNormal stands for the absence of the others and is not combined with them: a read-only
  // folder gives 0x11, a plain writable file 0x80.
  return a == 0 ? kAttrNormal : a;
}

namespace {

void FillFromStat(const struct stat& st, FileInfo& info) {
  info.isFolder = S_ISDIR(st.st_mode);
  // This looks at the owner's write bit, not at whether this process may write, and so agrees with
  // what DeviceFileSystem::SetAttributes changes.
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
  info.hidden = false;
  info.system = false;
  info.size = info.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
  info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  // Stands in until FillBirthTime, which runs after this and overwrites it when a birth time is
  // found.
  info.created = info.modified;
}

// Birth time where the host file system records it.
void FillBirthTime(int dirFd, const char* path, int flags, FileInfo& info) {
#ifdef STATX_BTIME
  struct statx sx {};
  // statx can succeed without supplying the birth time, so the returned mask decides; otherwise
  // created keeps the last write time.
  if (statx(dirFd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    info.created = static_cast<std::int64_t>(sx.stx_btime.tv_sec);
  }
#else
  (void)dirFd;
  (void)path;
  (void)flags;
  (void)info;
#endif
}

}  // namespace

bool StatHostFile(int fd, FileInfo& info) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  FillFromStat(st, info);
  // AT_EMPTY_PATH makes statx describe the descriptor itself, so a file renamed or deleted since
  // it was opened is still the one examined.
  FillBirthTime(fd, "", AT_EMPTY_PATH, info);
  return true;
}

bool StatHostPath(const std::filesystem::path& hostPath, FileInfo& info) {
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0) return false;
  FillFromStat(st, info);
  FillBirthTime(AT_FDCWD, hostPath.c_str(), 0, info);
  return true;
}

DeviceFile::~DeviceFile() { Close(); }

// Ownership passes with the number: the source is set to -1, or both destructors would close the
// same descriptor.
DeviceFile::DeviceFile(DeviceFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

DeviceFile& DeviceFile::operator=(DeviceFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed first, as its descriptor would otherwise leak; the
    // self-assignment test keeps this from closing the file being moved.
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void DeviceFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

DeviceFile DeviceFile::Open(const std::filesystem::path& hostPath, FileOpen mode, FileError* error) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileOpen::Read: flags |= O_RDONLY; break;
    case FileOpen::ReadWrite: flags |= O_RDWR; break;
    case FileOpen::CreateAlways: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case FileOpen::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case FileOpen::OpenAlways: flags |= O_RDWR | O_CREAT; break;
  }
  auto fail = [&](FileError e) {
    if (error) *error = e;
    return DeviceFile{};
  };
  if (hostPath.empty()) return fail(FileError::InvalidName);

  // O_RDONLY opens folders without complaint; the device refuses them.
  int fd;
  do {
    fd = ::open(hostPath.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved before the path work below, which may change errno.
    int e = errno;
    FileError fe = FileErrorFromErrno(e);
    if (fe == FileError::NotFound) {
      struct stat parent {};
      std::filesystem::path dir = hostPath.parent_path();
      // For a/b.txt, NotFound stays when folder a exists and becomes PathNotFound when it is
      // missing. An empty parent means a bare name in the current folder, which needs no test.
      if (!dir.empty() && (stat(dir.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode))) {
        fe = FileError::PathNotFound;
      }
    }
    return fail(fe);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(FileError::AccessDenied);
  }
  if (error) *error = FileError::None;
  return DeviceFile(fd);
}

namespace {

// One read(2)/pread(2) may return less than asked for; loop until the end.
bool ReadLoop(int fd, std::optional<std::uint64_t> offset, void* buffer, std::size_t size, std::size_t* bytesRead) {
  std::size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < size) {
    // Advancing the pointer and the offset together makes the loop continue where it stopped: of
    // 10 bytes wanted at 100, a first read of 4 leaves 6 to be read at 104.
    ssize_t n = offset ? ::pread(fd, out + done, size - done, static_cast<off_t>(*offset + done))
                       : ::read(fd, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (bytesRead) *bytesRead = done;
      return false;
    }
    // The end of the file is not a failure; the caller sees it in the shorter count.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (bytesRead) *bytesRead = done;
  return true;
}

bool WriteLoop(int fd, std::optional<std::uint64_t> offset, const void* data, std::size_t size) {
  std::size_t done = 0;
  const auto* in = static_cast<const unsigned char*>(data);
  while (done < size) {
    ssize_t n = offset ? ::pwrite(fd, in + done, size - done, static_cast<off_t>(*offset + done))
                       : ::write(fd, in + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress without an error would repeat forever, so it counts as a failure.
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// The sum is compared by subtraction, since offset + size could wrap around and appear small; the
// first test keeps the subtraction from wrapping.
bool OffsetFits(std::uint64_t offset, std::size_t size) { return offset <= kMaxOffset && size <= kMaxOffset - offset; }

}  // namespace

bool DeviceFile::Read(void* buffer, std::size_t size, std::size_t* bytesRead) {
  // Set before the checks, so that a failing call leaves a defined count.
  if (bytesRead) *bytesRead = 0;
  if (fd_ < 0) return false;
  return ReadLoop(fd_, std::nullopt, buffer, size, bytesRead);
}

bool DeviceFile::ReadExactly(void* buffer, std::size_t size) {
  std::size_t n = 0;
  // A short file makes Read succeed with a smaller count, so both conditions are needed.
  return Read(buffer, size, &n) && n == size;
}

bool DeviceFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) return false;
  return WriteLoop(fd_, std::nullopt, data, size);
}

bool DeviceFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (fd_ < 0 || !OffsetFits(offset, size)) return false;
  return ReadLoop(fd_, offset, buffer, size, bytesRead);
}

bool DeviceFile::ReadExactlyAt(std::uint64_t offset, void* buffer, std::size_t size) {
  std::size_t n = 0;
  return ReadAt(offset, buffer, size, &n) && n == size;
}

bool DeviceFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (fd_ < 0 || !OffsetFits(offset, size)) return false;
  return WriteLoop(fd_, offset, data, size);
}

std::optional<std::uint64_t> DeviceFile::Seek(std::int64_t distance, SeekOrigin origin) {
  if (fd_ < 0) return std::nullopt;
  int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(fd_, static_cast<off_t>(distance), whence);
  if (pos < 0) return std::nullopt;
  return static_cast<std::uint64_t>(pos);
}

std::optional<std::uint64_t> DeviceFile::Size() const {
  if (fd_ < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool DeviceFile::SetEnd() {
  std::optional<std::uint64_t> pos = Position();
  return pos && SetSize(*pos);
}

void DeviceFile::StartWriteback(std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
  // Purely a hint: an invalid range is dropped and the call's result is not looked at. A length of
  // 0 is passed on and means up to the end of the file.
  if (fd_ < 0 || offset > kMaxOffset || length > kMaxOffset - offset) return;
  ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

bool DeviceFile::SetSize(std::uint64_t size) {
  if (fd_ < 0 || size > kMaxOffset) return false;
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool DeviceFile::Flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

std::optional<FileInfo> DeviceFile::Stat() const {
  if (fd_ < 0) return std::nullopt;
  FileInfo info;
  if (!StatHostFile(fd_, info)) return std::nullopt;
  return info;
}

}  // namespace qf
