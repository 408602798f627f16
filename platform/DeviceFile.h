#pragma once
// An open file, with the operations the device's file handles offer
// (CreateFile, ReadFile, WriteFile, SetFilePointer, SetEndOfFile,
// GetFileSize, FlushFileBuffers), over a POSIX descriptor. Sizes and offsets
// are 64-bit. Share modes are not modelled: several handles on one file are
// always allowed, as with full sharing on the device.
//
// Device paths are resolved by DeviceFileSystem::Open; DeviceFile itself
// works on host paths.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/Text.h"

namespace qf {

// Why a file operation failed. The Win32 error code of each is given by
// ToWin32Error, for debug lines and for callers that mirror the device's
// codes (FillFolder tells "no more files", 18, from other failures).
enum class FileError {
  None,
  NotFound,       // 2: the file does not exist
  PathNotFound,   // 3: a folder on the way does not exist (or is a file)
  AccessDenied,   // 5: permissions, read-only file, a folder opened as a file
  AlreadyExists,  // 183: the target of a create, copy or move exists
  NotEmpty,       // 145: removing a folder that still has entries
  NoMoreFiles,    // 18: a search matched nothing in an existing folder
  InvalidName,    // 123: empty name, a name the host cannot hold
  PathTooLong,    // 206: longer than the device's 259 characters
  OutsideMount,   // 5: ".." or a symbolic link would leave the mount
  MountPoint,     // 5: deleting, moving or replacing a mount point itself
  SameFile,       // 32: copying a file onto itself
  DiskFull,       // 112
  Io,             // 29/30: any other failure of the host
};

std::uint32_t ToWin32Error(FileError error);
const char* FileErrorName(FileError error);

// A result without a value: true on success, otherwise the reason.
struct FileStatus {
  FileError error = FileError::None;

  constexpr FileStatus(FileError e = FileError::None) : error(e) {}  // NOLINT: implicit on purpose
  constexpr explicit operator bool() const { return error == FileError::None; }
  constexpr bool operator==(FileError e) const { return error == e; }
};

// The host errno of a failed call as a FileError.
FileError FileErrorFromErrno(int error);

// File attributes with the device's bit values (FILE_ATTRIBUTE_*).
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrFolder = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;

// What the file system tells about one file or folder. Times are seconds
// since 1970-01-01 00:00:00 UTC; converting them to the device's local time
// is the caller's business (the device clock keeps its own offset).
struct FileInfo {
  WString name;  // the entry's name (enumeration); empty from Stat
  bool isFolder = false;
  // Read-only: the owner may not write. Linux has no place for hidden and
  // system, so both are always reported false and setting them is ignored.
  bool readOnly = false;
  bool hidden = false;
  bool system = false;
  // The entry is a symbolic link on the host (the other fields describe its
  // target). The device knows no links; the folder helpers use this to
  // delete a link rather than what it points at.
  bool isLink = false;
  std::uint64_t size = 0;     // 0 for folders
  std::int64_t modified = 0;  // last write
  std::int64_t created = 0;   // birth time where the host keeps it, else last write

  // The FILE_ATTRIBUTE_* word: kAttrFolder, kAttrReadOnly, or kAttrNormal
  // for a plain writable file.
  std::uint32_t Attributes() const;
};

// How a file is opened, after the device's creation dispositions.
enum class FileOpen {
  Read,          // existing file, reading only (OPEN_EXISTING, GENERIC_READ)
  ReadWrite,     // existing file, reading and writing (OPEN_EXISTING)
  CreateAlways,  // create or truncate to empty, read and write (CREATE_ALWAYS)
  CreateNew,     // create; fails when it exists (CREATE_NEW)
  OpenAlways,    // open or create, contents kept, read and write (OPEN_ALWAYS)
};

enum class SeekOrigin { Begin, Current, End };

class DeviceFile {
 public:
  DeviceFile() = default;
  ~DeviceFile();
  DeviceFile(DeviceFile&& other) noexcept;
  DeviceFile& operator=(DeviceFile&& other) noexcept;
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;

  // Opens a host file. The returned object is closed when it fails; the
  // reason goes to *error when given. Folders are never opened (AccessDenied).
  static DeviceFile Open(const std::filesystem::path& hostPath, FileOpen mode, FileError* error = nullptr);
  // Takes over an open host descriptor (closed with the object).
  static DeviceFile Adopt(int fd) { return DeviceFile(fd); }

  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return IsOpen(); }
  void Close();

  // Reads up to size bytes at the current position and advances it. True
  // on success, also at the end of the file with *bytesRead 0.
  bool Read(void* buffer, std::size_t size, std::size_t* bytesRead);
  // True only when exactly size bytes were read.
  bool ReadExactly(void* buffer, std::size_t size);
  // Writes all bytes at the current position and advances it; false when
  // not everything could be written.
  bool Write(const void* data, std::size_t size);

  // The same at an explicit offset; the current position does not move.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t* bytesRead);
  bool ReadExactlyAt(std::uint64_t offset, void* buffer, std::size_t size);
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);

  // Moves the position (SetFilePointer); the new position, or nothing when
  // it would lie before the start. Positions beyond the end are allowed;
  // writing there fills the gap with zeros.
  std::optional<std::uint64_t> Seek(std::int64_t distance, SeekOrigin origin);
  std::optional<std::uint64_t> Position() { return Seek(0, SeekOrigin::Current); }
  std::optional<std::uint64_t> Size() const;
  // Cuts or extends the file at the current position (SetEndOfFile).
  bool SetEnd();
  // Cuts or extends the file to the given size; the position stays.
  bool SetSize(std::uint64_t size);
  // Writes the file's data through to the storage (FlushFileBuffers).
  bool Flush();
  // Asks the system to start writing out a range of written data without
  // waiting for it (a later Flush has less to wait for). Does nothing where
  // the system cannot.
  void StartWriteback(std::uint64_t offset, std::uint64_t length);
  // Size, times and attributes of the open file (GetFileTime and friends).
  std::optional<FileInfo> Stat() const;

  // The host descriptor, -1 when closed. The object keeps owning it.
  int Descriptor() const { return fd_; }

 private:
  explicit DeviceFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Fills the non-name fields of info from a host stat of an open descriptor
// or a path (following links); false when it cannot be read.
bool StatHostFile(int fd, FileInfo& info);
bool StatHostPath(const std::filesystem::path& hostPath, FileInfo& info);

}  // namespace qf
