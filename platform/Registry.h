#pragma once
// The device registry: a tree of keys below three roots, each key holding
// named, typed values. One Registry object owns one registry file in the
// device root; objects on different files are independent.
//
// Names. Key paths are "\"-separated; leading and trailing backslashes are
// ignored and an empty path is the root itself. A key name is 1-255
// characters of anything except "\" (quotation marks included); a value name
// may hold any character, "\" too, and the empty name is the key's default
// value. Names compare without regard to case (EqualsNoCase) and keep the
// case they were created with.
//
// Order. Values enumerate in creation order (overwriting a value keeps its
// place); subkeys enumerate sorted by CompareNoCase. Enumeration by index is
// stable while nobody changes the key; the list forms (SubkeyNames, Values)
// take a consistent snapshot under the lock.
//
// Types. Data is kept as typed bytes. A string (kRegSz) is UTF-16
// little-endian with a terminating NUL, so its size is (length + 1) * 2
// bytes as on the device; a 32-bit value (kRegDword) is 4 little-endian
// bytes. Other types are kept as opaque bytes. The typed readers check the
// type and answer RegStatus::WrongType rather than reinterpreting bytes.
//
// Roots. HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT and HKEY_CURRENT_USER.
// There is a single user, so the name "HKEY_USERS" parses as the current
// user's root (ParseRegRoot).
//
// Persistence. Every change is written through to the file before the call
// returns, atomically: a temporary file of the writer's own in the same
// folder is written and synced, renamed over the file, and the folder is
// synced. A kill at any moment leaves the old or the new registry, and a
// reader never sees a partial file. While a Registry::Batch is alive (on
// any thread) writes are deferred and the changes go to disk once, when the
// outermost batch ends; Flush() writes pending changes at once. A failed
// write keeps the change in memory, makes the call answer
// RegStatus::WriteFault and is retried at the next write. The destructor
// writes pending changes.
//
// Several writers. Other processes (the navigator and the tool) may hold the
// same file. A write takes an exclusive flock on "<file>.lock", reads the
// file as it is now and writes it back with this object's changes since its
// last write replayed on it (values set or deleted, keys created or
// deleted, in their order), so writers serialise and none undoes another's
// changes to other values. Setting a value to what this object holds
// already is no change: a value changed by another process since this one
// loaded is kept unless this process changes it itself. This object's own
// view is not refreshed by a write; it keeps what it loaded plus its own
// changes.
//
// Loading. A missing file is an empty registry. A file that cannot be read
// or fails its checks (magic line, syntax, end line with line count and
// CRC-32) gives an empty registry, a debug line, and the file is renamed to
// "<file>.corrupt" (replacing an older one) so that it is not overwritten;
// if it cannot be moved aside the store keeps working in memory but never
// writes (every change answers WriteFault). A write that finds the file
// damaged sets it aside the same way and writes this object's whole view.
//
// Threads. All operations are thread-safe (one mutex per object).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace qf {

enum class RegRoot { LocalMachine, ClassesRoot, CurrentUser };

// "HKEY_LOCAL_MACHINE" etc.
WStringView RegRootName(RegRoot root);
// The exact root names (case-insensitive); "HKEY_USERS" gives CurrentUser.
std::optional<RegRoot> ParseRegRoot(WStringView name);

// Value types, with the platform's numbers.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

// Results, with the platform's error numbers.
enum class RegStatus : std::uint32_t {
  Ok = 0,
  NotFound = 2,           // ERROR_FILE_NOT_FOUND: no such key or value
  WriteFault = 29,        // ERROR_WRITE_FAULT: changed in memory, not on disk
  InvalidParameter = 87,  // bad key name or path
  MoreData = 234,         // ERROR_MORE_DATA: does not fit the caller's limit
  NoMoreItems = 259,      // ERROR_NO_MORE_ITEMS: enumeration index past the end
  WrongType = 1629,       // ERROR_DATATYPE_MISMATCH
};

struct RegValue {
  WString name;
  std::uint32_t type = kRegNone;
  std::vector<std::uint8_t> data;

  // The text of a string value: the UTF-16 data up to its first NUL.
  WString Text() const;
  bool operator==(const RegValue&) const = default;
};

// The bytes of a string value as the store keeps them (text and NUL).
std::vector<std::uint8_t> RegStringData(WStringView text);

class Registry;

// A key named by root and path, not an open handle: it stays valid when the
// key is deleted (reads then answer NotFound, writes create it again).
class RegKey {
 public:
  RegKey(Registry& registry, RegRoot root, WStringView path);

  Registry& Store() const { return *registry_; }
  RegRoot Root() const { return root_; }
  const WString& Path() const { return path_; }
  // The key path + "\" + name.
  RegKey Subkey(WStringView name) const;

  bool Exists() const;
  RegStatus Create(bool* created = nullptr) const;
  RegStatus Delete() const;

  RegStatus SetString(WStringView name, WStringView text) const;
  RegStatus SetDword(WStringView name, std::uint32_t value) const;
  RegStatus SetBinary(WStringView name, std::span<const std::uint8_t> data) const;
  RegStatus SetValue(WStringView name, std::uint32_t type, std::span<const std::uint8_t> data) const;

  RegStatus GetString(WStringView name, WString* text) const;
  RegStatus GetString(WStringView name, WString* text, std::size_t maxChars) const;
  RegStatus GetDword(WStringView name, std::uint32_t* value) const;
  RegStatus GetBinary(WStringView name, std::vector<std::uint8_t>* data) const;
  RegStatus GetValue(WStringView name, RegValue* value) const;
  RegStatus QueryValue(WStringView name, std::uint32_t* type, std::size_t* size) const;
  bool HasValue(WStringView name) const;
  RegStatus DeleteValue(WStringView name) const;

  RegStatus EnumKey(std::uint32_t index, WString* name) const;
  RegStatus EnumValue(std::uint32_t index, RegValue* value) const;
  std::vector<WString> SubkeyNames() const;
  std::vector<RegValue> Values() const;

 private:
  Registry* registry_;
  RegRoot root_;
  WString path_;
};

class Registry {
 public:
  enum class LoadResult { Missing, Loaded, Corrupt, InMemory };

  // A store kept only in memory (never written); for tests and tools.
  Registry();
  // The store of this host file, loaded when present.
  explicit Registry(std::filesystem::path file);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  const std::filesystem::path& File() const { return file_; }
  LoadResult Loaded() const { return loadResult_; }

  RegKey Key(RegRoot root, WStringView path) { return RegKey(*this, root, path); }

  // Keys. CreateKey creates the missing keys along the path; created tells
  // whether the last one is new. DeleteKey removes the key with all its
  // subkeys and values; the root itself cannot be deleted.
  RegStatus CreateKey(RegRoot root, WStringView path, bool* created = nullptr);
  bool KeyExists(RegRoot root, WStringView path) const;
  RegStatus DeleteKey(RegRoot root, WStringView path);

  // Values. The setters create the key when needed (create-or-open, then
  // set); setting a value to what it holds already writes nothing.
  RegStatus SetValue(RegRoot root, WStringView path, WStringView name, std::uint32_t type,
                     std::span<const std::uint8_t> data);
  RegStatus SetString(RegRoot root, WStringView path, WStringView name, WStringView text);
  RegStatus SetDword(RegRoot root, WStringView path, WStringView name, std::uint32_t value);
  RegStatus SetBinary(RegRoot root, WStringView path, WStringView name, std::span<const std::uint8_t> data);

  // Any type; NotFound when the key or the value is missing.
  RegStatus GetValue(RegRoot root, WStringView path, WStringView name, RegValue* value) const;
  // Type and size in bytes (a string's size includes its NUL).
  RegStatus QueryValue(RegRoot root, WStringView path, WStringView name, std::uint32_t* type, std::size_t* size) const;
  bool HasValue(RegRoot root, WStringView path, WStringView name) const;
  // kRegSz or kRegExpandSz (not expanded): the whole text.
  RegStatus GetString(RegRoot root, WStringView path, WStringView name, WString* text) const;
  // As above for a buffer of maxChars characters including the NUL: when
  // the text is longer than maxChars - 1 the answer is MoreData and text
  // holds its first maxChars - 1 characters, so the caller may reject or cut.
  RegStatus GetString(RegRoot root, WStringView path, WStringView name, WString* text, std::size_t maxChars) const;
  // kRegDword only.
  RegStatus GetDword(RegRoot root, WStringView path, WStringView name, std::uint32_t* value) const;
  // kRegBinary only.
  RegStatus GetBinary(RegRoot root, WStringView path, WStringView name, std::vector<std::uint8_t>* data) const;
  RegStatus DeleteValue(RegRoot root, WStringView path, WStringView name);

  // Enumeration by index (NoMoreItems past the end, NotFound for a missing
  // key), in the orders described above.
  RegStatus EnumKey(RegRoot root, WStringView path, std::uint32_t index, WString* name) const;
  RegStatus EnumValue(RegRoot root, WStringView path, std::uint32_t index, RegValue* value) const;
  // Snapshots; empty for a missing key.
  std::vector<WString> SubkeyNames(RegRoot root, WStringView path) const;
  std::vector<RegValue> Values(RegRoot root, WStringView path) const;

  // Writes pending changes now. Ok when nothing is pending.
  RegStatus Flush();
  // Why the last write failed ("write <file>: No space left on device");
  // empty after a write that succeeded.
  std::string LastWriteError() const;

  // Defers writing until the outermost batch ends (or Commit is called).
  // Batches nest and may overlap across threads.
  class Batch {
   public:
    // Must end before the registry is destroyed.
    explicit Batch(Registry& registry);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Ends the batch now and reports whether the write (if this was the
    // outermost batch and something changed) succeeded.
    RegStatus Commit();

   private:
    Registry* registry_;
  };

  struct Node;    // the key tree, private to Registry.cpp
  struct Change;  // one change not yet written, private to Registry.cpp

 private:
  RegStatus SetLocked(RegRoot root, WStringView path, WStringView name, std::uint32_t type,
                      std::span<const std::uint8_t> data);
  RegStatus ChangedLocked();
  RegStatus WriteLocked();
  void Load();
  RegStatus EndBatch();
  void Record(Change change);

  std::filesystem::path file_;
  LoadResult loadResult_ = LoadResult::InMemory;
  mutable std::mutex mutex_;
  std::unique_ptr<Node> roots_[3];
  std::vector<Change> journal_;  // changes since the last write, in order
  int batchDepth_ = 0;
  bool dirty_ = false;
  bool writeBlocked_ = false;
  std::string lastError_;
};

}  // namespace qf
