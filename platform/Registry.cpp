/*
 * Keeps three trees of keys and typed values in memory and mirrors them in one checksummed text
 * file. Lookups are answered from the trees under the mutex. A change edits its tree, is recorded
 * in a journal and is written out at once, or when the outermost batch ends. A write takes a lock
 * file, reads the file again, replays the journal on what it finds and renames a new file over the
 * old, so that several writers can share one file. The merged result is not copied back into
 * memory, so lookups do not show what other writers stored after this object was loaded.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Crc32.h"
#include "platform/Debug.h"

// File format (UTF-16 names and texts escaped to printable ASCII, so that
// every line is one record and nothing in the data can fake a line):
//
//   QuillferRegistry 1
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Morvane\Quillfer]
//   cfg1=d:a3af0010                32-bit value, the number in hex
//   COM Port=s:COM5:               string value (kRegSz ending in one NUL)
//   =s:turfile                     the default value
//   Blob=x3:01ab                   any other type: decimal type, hex bytes
//   End 6 1c291ca3                 lines before this one, CRC-32 of them
//
// Every key has its own line, parents before children. In names and texts
// the characters '%', '=', '\', '[', ']' and everything outside 0x20-0x7E
// are written as '%' and four hex digits of the UTF-16 code unit.

namespace qf {

namespace {

constexpr std::string_view kMagic = "QuillferRegistry 1";
// Counted in UTF-16 units for one path component, not for the whole path. SplitPath and Parse both
// apply it, so a file cannot bring in a key that callers could not address.
constexpr std::size_t kMaxKeyName = 255;

const char kHex[] = "0123456789abcdef";

// Gives 0 to 15 whatever base the caller has in mind, or -1, so a decimal parser must still
// compare the result with its base.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writer and reader share this test: what AppendEscaped would have escaped, Unescape refuses in
// raw form. Narrowing the set therefore makes existing files with those characters unreadable.
bool IsLiteral(char16_t c) {
  return c >= 0x20 && c <= 0x7E && c != u'%' && c != u'=' && c != u'\\' && c != u'[' && c != u']';
}

// Works on code units, not on whole characters: a surrogate pair becomes two escapes, and an
// unpaired surrogate survives the round trip. An '=' becomes %003d.
void AppendEscaped(std::string& out, WStringView text) {
  for (char16_t c : text) {
    if (IsLiteral(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Shifts of 12, 8, 4 and 0 give exactly four digits, leading zeros included, so an escape
      // needs no end mark.
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
}

// On failure out may hold the part decoded so far. Empty text is valid and gives an empty string,
// which is how the name of a default value is read.
bool Unescape(std::string_view text, WString* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '%') {
      // The '%' and its four digits take five characters; the check keeps text[i + k] inside the
      // view when an escape is cut short.
      if (text.size() - i < 5) return false;
      unsigned v = 0;
      for (std::size_t k = 1; k <= 4; ++k) {
        int d = HexDigit(text[i + k]);
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
      }
      out->push_back(static_cast<char16_t>(v));
      i += 5;
    } else {
      if (!IsLiteral(static_cast<unsigned char>(c))) return false;
      out->push_back(static_cast<char16_t>(c));
      ++i;
    }
  }
  return true;
}

void AppendHexBytes(std::string& out, std::span<const std::uint8_t> data) {
  for (std::uint8_t b : data) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

// Empty text is accepted and gives no bytes, so a value without data can be stored as a type and a
// colon alone.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  out->reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]);
    int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

bool ParseUnsigned(std::string_view text, int base, std::uint32_t* value) {
  // The length limit keeps the 64-bit sum below from overflowing: ten decimal digits reach at most
  // 9999999999.
  if (text.empty() || text.size() > (base == 16 ? 8u : 10u)) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0 || d >= base) return false;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  // Ten digits can still exceed 32 bits: 4294967296 passes the length check and is refused here.
  // The caller's value is left untouched on every failure.
  if (v > 0xFFFFFFFFu) return false;
  *value = static_cast<std::uint32_t>(v);
  return true;
}

// Reads four bytes without checking, so the caller must have made sure of the size first.
std::uint32_t ReadLe32(const std::vector<std::uint8_t>& d) {
  return static_cast<std::uint32_t>(d[0]) | static_cast<std::uint32_t>(d[1]) << 8 |
         static_cast<std::uint32_t>(d[2]) << 16 | static_cast<std::uint32_t>(d[3]) << 24;
}

// Fixes the byte order whatever the host uses: 0xa3af0010 becomes 10 00 af a3.
std::array<std::uint8_t, 4> Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// The components of a key path, or nothing when a component is empty or
// too long.
std::optional<std::vector<WStringView>> SplitPath(WStringView path) {
  // Separators at both ends are ignored, and a path that is empty or holds nothing else gives an
  // empty list, meaning the root itself. With inner separators doubled, as in A\\B, the middle
  // component is empty and the path is refused. The parts are views into the caller's text and
  // must not outlive it.
  std::size_t begin = path.find_first_not_of(u'\\');
  std::vector<WStringView> parts;
  if (begin == WStringView::npos) return parts;
  std::size_t end = path.find_last_not_of(u'\\') + 1;
  path = path.substr(begin, end - begin);
  while (true) {
    std::size_t sep = path.find(u'\\');
    WStringView part = path.substr(0, sep);
    if (part.empty() || part.size() > kMaxKeyName) return std::nullopt;
    parts.push_back(part);
    if (sep == WStringView::npos) break;
    path.remove_prefix(sep + 1);
  }
  return parts;
}

// Serialize and Parse pair entry i with roots[i], while the other code indexes the roots by the
// enum's numeric value. The order here must therefore follow those numbers, or keys would be filed
// under the wrong root.
constexpr RegRoot kRoots[] = {RegRoot::LocalMachine, RegRoot::ClassesRoot, RegRoot::CurrentUser};

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// A write may take only part of the bytes, so the rest is offered again until none are left. On
// failure errno is still that of write, which ReplaceFile reports.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Syncs a folder so that a rename in it is durable.
void SyncFolder(const std::filesystem::path& folder) {
  // Failures are not reported, because the rename has already happened and the new file is in
  // place.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

// A temporary file of its own (mkstemp, so that no other writer can open or
// truncate it), synced, renamed over the file, the folder synced.
bool ReplaceFile(const std::filesystem::path& file, std::string_view bytes, std::string* error) {
  std::filesystem::path folder = file.parent_path();
  // A bare file name has an empty parent path, which could not be opened as a folder.
  if (folder.empty()) folder = ".";
  // The temporary file lies beside its target because a rename cannot cross file systems. mkostemp
  // replaces the six X in place, so from then on pattern holds the real name.
  std::string pattern = file.string() + ".tmp.XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "create " + pattern + ": " + ErrnoText(errno);
    return false;
  }
  // The data is synced before the rename; otherwise a crash could leave the final name on an empty
  // or partial file.
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // Saved now because the close below may overwrite errno.
  int err = errno;
  // Closing can be the first call to report a write error. It counts only when nothing failed
  // earlier, so that the first cause is the one reported.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(pattern.c_str(), file.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  // On each of these failures the old file is still intact, since the rename is the last step that
  // can fail; only the temporary file has to go.
  if (!ok) {
    ::unlink(pattern.c_str());
    *error = "write " + file.string() + ": " + ErrnoText(err);
    return false;
  }
  SyncFolder(folder);
  return true;
}

// Removes the temporary files of writers that were killed before their
// rename. Only called under the writers' lock, when no temporary file can
// belong to a running writer.
void RemoveStaleTemporaries(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const std::string prefix = file.filename().string() + ".tmp";
  std::error_code ec;
  // The error_code forms end the loop without throwing when the folder cannot be read.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // For a file named reg this takes reg.tmp and reg.tmp.a1B2c3 but leaves reg.tmpl, reg.lock and
    // reg.corrupt alone.
    if (name.starts_with(prefix) && (name.size() == prefix.size() || name[prefix.size()] == '.')) {
      // A separate error code, so that one file that cannot be removed does not end the scan.
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

// An exclusive flock on "<file>.lock", held for the lifetime of the
// object. The lock file is never removed: removing it would let two
// writers lock two different files of the same name.
class WriterLock {
 public:
  // Failure is not thrown: the caller must ask Held() before touching the file. Since flock
  // belongs to the open file, two Registry objects in the same process shut each other out as
  // well.
  explicit WriterLock(const std::filesystem::path& file) {
    std::filesystem::path lockPath = file;
    lockPath += ".lock";
    // O_CLOEXEC matters for the lock too: a program started meanwhile would otherwise inherit the
    // descriptor and keep the lock held after this object is gone.
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = "lock " + lockPath.string() + ": " + ErrnoText(errno);
      return;
    }
    // Waits without a time limit while another writer holds the lock; a signal only restarts the
    // wait.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = "lock " + lockPath.string() + ": " + ErrnoText(errno);
      ::close(fd_);
      // Makes Held() false and keeps the destructor from closing the descriptor a second time.
      fd_ = -1;
      return;
    }
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// Missing is the normal first start. Failed means that something is there but could not be read,
// and both callers then treat it like damaged contents.
enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadWholeFile(const std::filesystem::path& file, std::string* bytes, std::string* error) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR, where a part of the path is not a folder, also means that no such file exists.
    if (errno == ENOENT || errno == ENOTDIR) return ReadResult::Missing;
    *error = ErrnoText(errno);
    return ReadResult::Failed;
  }
  bytes->clear();
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = ErrnoText(errno);
      ::close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ReadResult::Ok;
}

}  // namespace

// ---------------------------------------------------------------------------

struct Registry::Node {
  // Keeps the spelling of the first creation. Lookups ignore case, and adding the key again in
  // another case does not rename it. The root nodes have an empty name.
  WString name;
  std::vector<RegValue> values;                 // creation order
  std::vector<std::unique_ptr<Node>> children;  // sorted by CompareNoCase

  // The binary search relies on the children being sorted, so a new child must go in at this
  // position, as AddChild does.
  std::vector<std::unique_ptr<Node>>::iterator LowerBound(WStringView key) {
    return std::lower_bound(children.begin(), children.end(), key, [](const std::unique_ptr<Node>& n, WStringView k) {
      return CompareNoCase(n->name, k) < 0;
    });
  }
  Node* Child(WStringView key) {
    auto it = LowerBound(key);
    // The search stops at the first name not below the key, which may be a different, greater
    // name, so equality has to be checked as well.
    return it != children.end() && EqualsNoCase((*it)->name, key) ? it->get() : nullptr;
  }
  // Node pointers held elsewhere survive the insertion, because the vector moves the owning
  // pointers and not the nodes themselves.
  Node* AddChild(WStringView key, bool* created) {
    auto it = LowerBound(key);
    if (it != children.end() && EqualsNoCase((*it)->name, key)) {
      *created = false;
      return it->get();
    }
    auto node = std::make_unique<Node>();
    node->name = WString(key);
    *created = true;
    return children.insert(it, std::move(node))->get();
  }
  // A linear search, since values stay in creation order. The pointer holds only until a value is
  // added to or erased from this node.
  RegValue* Value(WStringView key) {
    for (RegValue& v : values)
      if (EqualsNoCase(v.name, key)) return &v;
    return nullptr;
  }
};

namespace {

using Node = Registry::Node;

// A malformed path gives null just like an absent key, and an empty path gives the root.
Node* FindNode(Node* root, WStringView path) {
  auto parts = SplitPath(path);
  if (!parts) return nullptr;
  Node* node = root;
  for (WStringView part : *parts) {
    node = node->Child(part);
    if (!node) return nullptr;
  }
  return node;
}

Node* MakeNode(Node* root, const std::vector<WStringView>& parts, bool* created) {
  Node* node = root;
  *created = false;
  // Each step overwrites created, so it ends up describing the last component. That is enough to
  // tell whether anything was added: below a new node every further part is new too.
  for (WStringView part : parts) node = node->AddChild(part, created);
  return node;
}

std::unique_ptr<Node> CloneNode(const Node& node) {
  auto copy = std::make_unique<Node>();
  copy->name = node.name;
  copy->values = node.values;
  copy->children.reserve(node.children.size());
  for (const auto& child : node.children) copy->children.push_back(CloneNode(*child));
  return copy;
}

// Path holds the already escaped path of this node and is shared by the whole recursion. Lines
// must grow by one for each line break written, because the end line states that number.
void SerializeNode(std::string& out, std::string& path, const Node& node, std::size_t* lines) {
  out += '[';
  out += path;
  out += "]\n";
  ++*lines;
  for (const RegValue& v : node.values) {
    AppendEscaped(out, v.name);
    out += '=';
    std::size_t n = v.data.size();
    // Parse rebuilds a string by adding exactly one NUL, so only data that ends in a NUL unit may
    // use this form. The bytes 41 00 00 00 become s:A, while 41 00 without a terminator goes to
    // the hex form and keeps its exact bytes.
    if (v.type == kRegSz && n >= 2 && n % 2 == 0 && v.data[n - 1] == 0 && v.data[n - 2] == 0) {
      out += "s:";
      WString units;  // all but the final NUL; inner NULs get escaped
      for (std::size_t i = 0; i + 2 < n; i += 2) units.push_back(static_cast<char16_t>(v.data[i] | v.data[i + 1] << 8));
      AppendEscaped(out, units);
    } else if (v.type == kRegDword && n == 4) {
      std::uint32_t d = ReadLe32(v.data);
      out += "d:";
      // Always eight digits, leading zeros included, because Parse accepts no other length.
      for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(d >> shift) & 0xF];
    } else {
      out += 'x';
      out += std::to_string(v.type);
      out += ':';
      AppendHexBytes(out, v.data);
    }
    out += '\n';
    ++*lines;
  }
  for (const auto& child : node.children) {
    std::size_t mark = path.size();
    path += '\\';
    AppendEscaped(path, child->name);
    SerializeNode(out, path, *child, lines);
    // Cuts the path back to this node's own, so that the next sibling does not end up below the
    // previous one.
    path.resize(mark);
  }
}

std::string Serialize(const std::unique_ptr<Node> (&roots)[3]) {
  std::string out(kMagic);
  out += '\n';
  // Starts at one for the format line just added.
  std::size_t lines = 1;
  for (int i = 0; i < 3; ++i) {
    std::string path = ToUtf8(RegRootName(kRoots[i]));
    SerializeNode(out, path, *roots[i], &lines);
  }
  // Taken before the end line is appended, so it covers each earlier line with its line break, as
  // Parse computes it.
  std::uint32_t crc = Crc32(out);
  // The longest end line has 4 + 20 + 1 + 8 + 1 = 34 characters plus the NUL, so 48 bytes are
  // enough for a 64-bit count.
  char end[48];
  std::snprintf(end, sizeof end, "End %zu %08x\n", lines, crc);
  out += end;
  return out;
}

// Fills the roots from the file text; false (with a reason) when the text
// is not a whole, well-formed registry file.
bool Parse(std::string_view text, std::unique_ptr<Node> (&roots)[3], std::string* why) {
  // The line break must follow at once, so a longer version number that merely begins with the
  // same text is refused.
  if (!text.starts_with(kMagic) || text.size() <= kMagic.size() || text[kMagic.size()] != '\n') {
    *why = "unknown format";
    return false;
  }
  // A file cut off in the middle of a line is caught here.
  if (text.back() != '\n') {
    *why = "no end line";
    return false;
  }
  // Starting at size - 2 skips the final line break and finds the one before the last line. If
  // there is none, the body is empty and the format line is taken for the end line, which then
  // fails the comparison.
  std::size_t endStart = text.rfind('\n', text.size() - 2);
  endStart = endStart == std::string_view::npos ? 0 : endStart + 1;
  std::string_view body = text.substr(0, endStart);
  std::string_view endLine = text.substr(endStart, text.size() - 1 - endStart);
  std::size_t lineCount = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
  char expected[48];
  // The end line is rebuilt and compared as text, so other spacing or upper-case digits fail too.
  // The format must stay the same as in Serialize.
  std::snprintf(expected, sizeof expected, "End %zu %08x", lineCount, Crc32(body));
  if (endLine != expected) {
    *why = endLine.starts_with("End ") ? "checksum mismatch" : "no end line";
    return false;
  }
  // From here on nodes are added to the caller's roots as lines are read. A later failure leaves
  // them partly filled, and the caller has to discard them.
  Node* current = nullptr;
  std::size_t lineNo = 0;
  while (!body.empty()) {
    std::size_t nl = body.find('\n');
    // A line break is certain to be found, because the body ends right after one.
    std::string_view line = body.substr(0, nl);
    body.remove_prefix(nl + 1);
    ++lineNo;
    auto fail = [&](const char* what) {
      *why = std::string(what) + " in line " + std::to_string(lineNo);
      return false;
    };
    if (lineNo == 1) continue;  // the magic line, checked above
    // A value line cannot begin this way, since '[' is escaped in names.
    if (!line.empty() && line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') return fail("bad key line");
      std::string_view inner = line.substr(1, line.size() - 2);
      // The path is split before its parts are unescaped, so only the raw separators written
      // between keys count.
      std::size_t sep = inner.find('\\');
      std::string_view rootName = inner.substr(0, sep);
      int rootIndex = -1;
      for (int i = 0; i < 3; ++i)
        if (rootName == ToUtf8(RegRootName(kRoots[i]))) rootIndex = i;
      if (rootIndex < 0) return fail("unknown root");
      current = roots[rootIndex].get();
      if (sep == std::string_view::npos) continue;
      inner.remove_prefix(sep + 1);
      while (true) {
        std::size_t next = inner.find('\\');
        WString name;
        // An escaped backslash would decode into a name that SplitPath could never match, so such
        // a key is refused.
        if (!Unescape(inner.substr(0, next), &name) || name.empty() || name.size() > kMaxKeyName ||
            name.find(u'\\') != WString::npos)
          return fail("bad key name");
        bool created = false;
        // Parents without a line of their own are created on the way, and a repeated key line
        // leads back to the same node.
        current = current->AddChild(name, &created);
        if (next == std::string_view::npos) break;
        inner.remove_prefix(next + 1);
      }
      continue;
    }
    if (!current) return fail("value outside a key");
    // The first '=' is the separator, because one inside a name is escaped. At position 0 it
    // leaves an empty name, the default value.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("bad value line");
    RegValue value;
    if (!Unescape(line.substr(0, eq), &value.name)) return fail("bad value name");
    // Names are compared without case, so two lines that differ only in case count as duplicates.
    if (current->Value(value.name)) return fail("duplicate value");
    std::string_view rest = line.substr(eq + 1);
    if (rest.starts_with("s:")) {
      WString textValue;
      if (!Unescape(rest.substr(2), &textValue)) return fail("bad string");
      value.type = kRegSz;
      value.data = RegStringData(textValue);
    } else if (rest.starts_with("d:")) {
      std::uint32_t d = 0;
      // The length of 10 is the prefix of two and exactly eight digits; ParseUnsigned alone would
      // also take fewer.
      if (rest.size() != 10 || !ParseUnsigned(rest.substr(2), 16, &d)) return fail("bad number");
      value.type = kRegDword;
      auto bytes = Le32(d);
      value.data.assign(bytes.begin(), bytes.end());
    } else if (rest.starts_with("x")) {
      std::size_t colon = rest.find(':');
      // For x3:01ab the text between the x and the colon gives type 3, and the rest gives the
      // bytes 01 and ab. A missing type fails because ParseUnsigned refuses empty text.
      if (colon == std::string_view::npos || !ParseUnsigned(rest.substr(1, colon - 1), 10, &value.type) ||
          !ParseHexBytes(rest.substr(colon + 1), &value.data))
        return fail("bad data");
    } else {
      return fail("unknown value form");
    }
    current->values.push_back(std::move(value));
  }
  return true;
}

}  // namespace

// One journal entry. It owns copies of path, name and data, because the views passed in by callers
// may be gone when the entry is replayed. Type and data carry meaning only for SetValue.
struct Registry::Change {
  enum class Kind { SetValue, DeleteValue, CreateKey, DeleteKey };
  Kind kind;
  RegRoot root;
  WString path;
  WString name;
  std::uint32_t type = kRegNone;
  std::vector<std::uint8_t> data;
};

namespace {

// Applies one recorded change to a tree read from the file. The path was
// checked when the change was made.
void Replay(std::unique_ptr<Node> (&roots)[3], const Registry::Change& change) {
  using Kind = Registry::Change::Kind;
  // The tree may differ from the one the change was made on, so each case below has to cope with
  // keys and values that have come or gone since.
  Node* root = roots[static_cast<int>(change.root)].get();
  auto parts = SplitPath(change.path);
  if (!parts) return;
  bool created = false;
  switch (change.kind) {
    case Kind::SetValue: {
      // Creates missing keys again, so a value set here is kept even when another writer has
      // deleted its key meanwhile.
      Node* node = MakeNode(root, *parts, &created);
      if (RegValue* v = node->Value(change.name)) {
        v->type = change.type;
        v->data = change.data;
      } else {
        node->values.push_back(RegValue{change.name, change.type, change.data});
      }
      break;
    }
    case Kind::DeleteValue:
      if (Node* node = FindNode(root, change.path))
        std::erase_if(node->values, [&](const RegValue& v) { return EqualsNoCase(v.name, change.name); });
      break;
    case Kind::CreateKey: MakeNode(root, *parts, &created); break;
    case Kind::DeleteKey: {
      if (parts->empty()) break;
      Node* parent = root;
      // Stops at the last parent. If one on the way is gone, the key to delete is gone with it and
      // nothing is left to do.
      for (std::size_t i = 0; parent && i + 1 < parts->size(); ++i) parent = parent->Child((*parts)[i]);
      if (!parent) break;
      auto it = parent->LowerBound(parts->back());
      if (it != parent->children.end() && EqualsNoCase((*it)->name, parts->back())) parent->children.erase(it);
      break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

WStringView RegRootName(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine: return u"HKEY_LOCAL_MACHINE";
    case RegRoot::ClassesRoot: return u"HKEY_CLASSES_ROOT";
    case RegRoot::CurrentUser: return u"HKEY_CURRENT_USER";
  }
  return u"";
}

std::optional<RegRoot> ParseRegRoot(WStringView name) {
  for (RegRoot root : kRoots)
    if (EqualsNoCase(name, RegRootName(root))) return root;
  // An alias that shares the tree of HKEY_CURRENT_USER; RegRootName and the file use only the
  // latter name.
  if (EqualsNoCase(name, u"HKEY_USERS")) return RegRoot::CurrentUser;
  return std::nullopt;
}

// Stops at the first NUL and ignores an odd last byte, so it copes with data stored under any type
// or length.
WString RegValue::Text() const {
  WString text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// NULs inside the text are stored as they are, although Text() later stops at the first of them.
std::vector<std::uint8_t> RegStringData(WStringView text) {
  std::vector<std::uint8_t> data;
  data.reserve(text.size() * 2 + 2);
  for (char16_t c : text) {
    data.push_back(static_cast<std::uint8_t>(c));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

// ---------------------------------------------------------------------------

Registry::Registry() {
  // Without a file name the registry lives in memory only: WriteLocked then just drops the journal
  // and reports success.
  for (auto& root : roots_) root = std::make_unique<Node>();
}

Registry::Registry(std::filesystem::path file) : file_(std::move(file)) {
  // Needed before loading, since Parse adds to existing nodes and a missing file leaves these
  // empty ones in use.
  for (auto& root : roots_) root = std::make_unique<Node>();
  Load();
}

Registry::~Registry() {
  std::lock_guard lock(mutex_);
  // The last attempt for changes whose write failed or was held back by a batch. Its result cannot
  // be returned and is dropped.
  if (dirty_) WriteLocked();
}

void Registry::Load() {
  std::string bytes;
  std::string why;
  switch (ReadWholeFile(file_, &bytes, &why)) {
    case ReadResult::Missing: loadResult_ = LoadResult::Missing; return;
    case ReadResult::Ok:
      if (Parse(bytes, roots_, &why)) {
        loadResult_ = LoadResult::Loaded;
        return;
      }
      break;
    case ReadResult::Failed: break;
  }
  // Parse may have filled part of the trees before it failed, so they are replaced and no
  // half-read data stays visible.
  for (auto& root : roots_) root = std::make_unique<Node>();
  loadResult_ = LoadResult::Corrupt;
  std::filesystem::path aside = file_;
  aside += ".corrupt";
  // The rename keeps the damaged contents for inspection and replaces an earlier file of that
  // name.
  if (::rename(file_.c_str(), aside.c_str()) == 0) {
    DebugPrint("Registry: %s is damaged (%s), moved to %s, starting empty", file_.c_str(), why.c_str(), aside.c_str());
  } else {
    // Makes WriteLocked refuse for the rest of this object's life, as the next write would
    // otherwise replace the damaged file. Changes still work in memory.
    writeBlocked_ = true;
    DebugPrint("Registry: %s is damaged (%s) and cannot be moved aside (%s), not writing it", file_.c_str(),
               why.c_str(), ErrnoText(errno).c_str());
  }
}

// The caller must hold mutex_. On failure the journal and dirty_ stay as they are, so the next
// change or Flush tries again, and the change remains visible in memory although its caller gets
// WriteFault.
RegStatus Registry::WriteLocked() {
  if (file_.empty()) {
    journal_.clear();
    dirty_ = false;
    return RegStatus::Ok;
  }
  if (writeBlocked_) {
    lastError_ = file_.string() + " is damaged and could not be set aside";
    return RegStatus::WriteFault;
  }
  // The error is not looked at: if the folder could not be made, opening the lock file fails next
  // and supplies the message.
  std::error_code ec;
  if (!file_.parent_path().empty()) std::filesystem::create_directories(file_.parent_path(), ec);
  // Held until the function returns. Reading, replaying and renaming must happen under one lock,
  // or a change stored by another writer in between would be lost.
  WriterLock lock(file_);
  if (!lock.Held()) {
    lastError_ = lock.Error();
    DebugPrint("Registry: %s", lastError_.c_str());
    return RegStatus::WriteFault;
  }
  RemoveStaleTemporaries(file_);
  // What other writers have stored since, with this object's changes on top.
  std::string bytes;
  std::string why;
  std::unique_ptr<Node> current[3];
  for (auto& root : current) root = std::make_unique<Node>();
  const ReadResult read = ReadWholeFile(file_, &bytes, &why);
  std::string text;
  if (read == ReadResult::Ok && Parse(bytes, current, &why)) {
    // Replayed in the order they were made, so the last change to a value wins. If another writer
    // has stored a different value in the same key, both are kept.
    for (const Change& change : journal_) Replay(current, change);
    text = Serialize(current);
  } else {
    // A missing file needs no moving aside. An unreadable one is treated like a damaged one.
    if (read != ReadResult::Missing) {
      std::filesystem::path aside = file_;
      aside += ".corrupt";
      if (::rename(file_.c_str(), aside.c_str()) != 0) {
        lastError_ = file_.string() + " is damaged and cannot be moved aside: " + ErrnoText(errno);
        DebugPrint("Registry: %s (%s), not writing it", lastError_.c_str(), why.c_str());
        return RegStatus::WriteFault;
      }
      DebugPrint("Registry: %s was damaged (%s), moved to %s", file_.c_str(), why.c_str(), aside.c_str());
    }
    // With nothing to merge into, the whole tree in memory is written. It already contains the
    // journal's changes, so no replay is needed.
    text = Serialize(roots_);
  }
  std::string error;
  if (!ReplaceFile(file_, text, &error)) {
    lastError_ = error;
    DebugPrint("Registry: %s", error.c_str());
    return RegStatus::WriteFault;
  }
  lastError_.clear();
  // Cleared only after the new file is in place; replaying these entries again later could undo
  // newer changes by other writers.
  journal_.clear();
  dirty_ = false;
  return RegStatus::Ok;
}

void Registry::Record(Change change) { journal_.push_back(std::move(change)); }

// Called with mutex_ held and after Record, because the write it may start takes the change from
// the journal.
RegStatus Registry::ChangedLocked() {
  dirty_ = true;
  // Inside a batch Ok means only that the change is in memory; a write error shows up when the
  // batch is committed.
  return batchDepth_ > 0 ? RegStatus::Ok : WriteLocked();
}

std::string Registry::LastWriteError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

RegStatus Registry::Flush() {
  std::lock_guard lock(mutex_);
  // Does not look at the batch depth, so changes of a batch still open are written too.
  return dirty_ ? WriteLocked() : RegStatus::Ok;
}

Registry::Batch::Batch(Registry& registry) : registry_(&registry) {
  std::lock_guard lock(registry.mutex_);
  // A counter, so batches can nest. It belongs to the registry and not to a thread: changes made
  // by other threads in the meantime are held back as well.
  ++registry.batchDepth_;
}

// The status is lost here; a caller who needs to know whether the write worked must call Commit()
// first.
Registry::Batch::~Batch() { Commit(); }

RegStatus Registry::Batch::Commit() {
  if (!registry_) return RegStatus::Ok;
  RegStatus status = registry_->EndBatch();
  // Makes a second Commit() and the destructor do nothing, so the depth is lowered once per batch.
  registry_ = nullptr;
  return status;
}

RegStatus Registry::EndBatch() {
  std::lock_guard lock(mutex_);
  --batchDepth_;
  // Only the outermost batch writes, and only if something changed that has not been written yet.
  return batchDepth_ == 0 && dirty_ ? WriteLocked() : RegStatus::Ok;
}

// --- keys ------------------------------------------------------------------

RegStatus Registry::CreateKey(RegRoot root, WStringView path, bool* created) {
  auto parts = SplitPath(path);
  if (!parts) return RegStatus::InvalidParameter;
  std::lock_guard lock(mutex_);
  bool isNew = false;
  MakeNode(roots_[static_cast<int>(root)].get(), *parts, &isNew);
  if (created) *created = isNew;
  // An existing key is neither recorded nor written, so creating a key again causes no file
  // access.
  if (!isNew) return RegStatus::Ok;
  Record({Change::Kind::CreateKey, root, WString(path), {}, kRegNone, {}});
  return ChangedLocked();
}

bool Registry::KeyExists(RegRoot root, WStringView path) const {
  std::lock_guard lock(mutex_);
  return FindNode(roots_[static_cast<int>(root)].get(), path) != nullptr;
}

RegStatus Registry::DeleteKey(RegRoot root, WStringView path) {
  auto parts = SplitPath(path);
  // The root itself cannot be deleted.
  if (!parts || parts->empty()) return RegStatus::InvalidParameter;
  std::lock_guard lock(mutex_);
  Node* parent = roots_[static_cast<int>(root)].get();
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    parent = parent->Child((*parts)[i]);
    if (!parent) return RegStatus::NotFound;
  }
  auto it = parent->LowerBound(parts->back());
  if (it == parent->children.end() || !EqualsNoCase((*it)->name, parts->back())) return RegStatus::NotFound;
  // Destroys the node together with all its subkeys and values; one journal entry covers the whole
  // subtree.
  parent->children.erase(it);
  Record({Change::Kind::DeleteKey, root, WString(path), {}, kRegNone, {}});
  return ChangedLocked();
}

// --- values ----------------------------------------------------------------

RegStatus Registry::SetLocked(RegRoot root, WStringView path, WStringView name, std::uint32_t type,
                              std::span<const std::uint8_t> data) {
  auto parts = SplitPath(path);
  if (!parts) return RegStatus::InvalidParameter;
  bool created = false;
  Node* node = MakeNode(roots_[static_cast<int>(root)].get(), *parts, &created);
  if (RegValue* v = node->Value(name)) {
    // An equal value of the same type causes no write. It does not retry an earlier failed write
    // either; that is left to Flush or the next real change.
    if (v->type == type && std::equal(v->data.begin(), v->data.end(), data.begin(), data.end()))
      return RegStatus::Ok;  // the node existed: it holds the value
    v->type = type;
    v->data.assign(data.begin(), data.end());
  } else {
    node->values.push_back(RegValue{WString(name), type, {data.begin(), data.end()}});
  }
  Record({Change::Kind::SetValue, root, WString(path), WString(name), type, {data.begin(), data.end()}});
  return ChangedLocked();
}

RegStatus Registry::SetValue(RegRoot root, WStringView path, WStringView name, std::uint32_t type,
                             std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  return SetLocked(root, path, name, type, data);
}

RegStatus Registry::SetString(RegRoot root, WStringView path, WStringView name, WStringView text) {
  std::vector<std::uint8_t> data = RegStringData(text);
  std::lock_guard lock(mutex_);
  return SetLocked(root, path, name, kRegSz, data);
}

RegStatus Registry::SetDword(RegRoot root, WStringView path, WStringView name, std::uint32_t value) {
  auto data = Le32(value);
  std::lock_guard lock(mutex_);
  return SetLocked(root, path, name, kRegDword, data);
}

RegStatus Registry::SetBinary(RegRoot root, WStringView path, WStringView name, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  return SetLocked(root, path, name, kRegBinary, data);
}

// Copies the value while the lock is held, so the caller keeps no reference into the tree. A
// missing key, a malformed path and a missing value all give NotFound.
RegStatus Registry::GetValue(RegRoot root, WStringView path, WStringView name, RegValue* value) const {
  std::lock_guard lock(mutex_);
  Node* node = FindNode(roots_[static_cast<int>(root)].get(), path);
  RegValue* v = node ? node->Value(name) : nullptr;
  if (!v) return RegStatus::NotFound;
  if (value) *value = *v;
  return RegStatus::Ok;
}

RegStatus Registry::QueryValue(RegRoot root, WStringView path, WStringView name, std::uint32_t* type,
                               std::size_t* size) const {
  std::lock_guard lock(mutex_);
  Node* node = FindNode(roots_[static_cast<int>(root)].get(), path);
  RegValue* v = node ? node->Value(name) : nullptr;
  if (!v) return RegStatus::NotFound;
  if (type) *type = v->type;
  // In bytes, so for a string it includes the terminating NUL when one is stored.
  if (size) *size = v->data.size();
  return RegStatus::Ok;
}

bool Registry::HasValue(RegRoot root, WStringView path, WStringView name) const {
  return QueryValue(root, path, name, nullptr, nullptr) == RegStatus::Ok;
}

RegStatus Registry::GetString(RegRoot root, WStringView path, WStringView name, WString* text) const {
  RegValue v;
  RegStatus status = GetValue(root, path, name, &v);
  if (status != RegStatus::Ok) return status;
  // Expandable strings are accepted but returned as stored, without replacing anything in them.
  if (v.type != kRegSz && v.type != kRegExpandSz) return RegStatus::WrongType;
  if (text) *text = v.Text();
  return RegStatus::Ok;
}

RegStatus Registry::GetString(RegRoot root, WStringView path, WStringView name, WString* text,
                              std::size_t maxChars) const {
  WString whole;
  RegStatus status = GetString(root, path, name, &whole);
  if (status != RegStatus::Ok) return status;
  // The limit counts a terminating NUL, so the text must be shorter than maxChars. COM5: has five
  // characters and needs 6; with 5 the caller gets COM5 and MoreData, with 0 an empty text.
  bool fits = whole.size() < maxChars;
  if (!fits) whole.resize(maxChars > 0 ? maxChars - 1 : 0);
  if (text) *text = std::move(whole);
  return fits ? RegStatus::Ok : RegStatus::MoreData;
}

RegStatus Registry::GetDword(RegRoot root, WStringView path, WStringView name, std::uint32_t* value) const {
  RegValue v;
  RegStatus status = GetValue(root, path, name, &v);
  if (status != RegStatus::Ok) return status;
  // SetValue takes this type with data of any length, so the size must be checked before ReadLe32
  // reads four bytes.
  if (v.type != kRegDword || v.data.size() != 4) return RegStatus::WrongType;
  if (value) *value = ReadLe32(v.data);
  return RegStatus::Ok;
}

RegStatus Registry::GetBinary(RegRoot root, WStringView path, WStringView name, std::vector<std::uint8_t>* data) const {
  RegValue v;
  RegStatus status = GetValue(root, path, name, &v);
  if (status != RegStatus::Ok) return status;
  if (v.type != kRegBinary) return RegStatus::WrongType;
  // The local copy is given away, not the data in the tree.
  if (data) *data = std::move(v.data);
  return RegStatus::Ok;
}

RegStatus Registry::DeleteValue(RegRoot root, WStringView path, WStringView name) {
  std::lock_guard lock(mutex_);
  Node* node = FindNode(roots_[static_cast<int>(root)].get(), path);
  if (!node) return RegStatus::NotFound;
  auto it = std::find_if(node->values.begin(), node->values.end(),
                         [&](const RegValue& v) { return EqualsNoCase(v.name, name); });
  if (it == node->values.end()) return RegStatus::NotFound;
  // Removes only the value. The key stays even when this was its last one.
  node->values.erase(it);
  Record({Change::Kind::DeleteValue, root, WString(path), WString(name), kRegNone, {}});
  return ChangedLocked();
}

// --- enumeration -----------------------------------------------------------

RegStatus Registry::EnumKey(RegRoot root, WStringView path, std::uint32_t index, WString* name) const {
  std::lock_guard lock(mutex_);
  Node* node = FindNode(roots_[static_cast<int>(root)].get(), path);
  if (!node) return RegStatus::NotFound;
  if (index >= node->children.size()) return RegStatus::NoMoreItems;
  if (name) *name = node->children[index]->name;
  return RegStatus::Ok;
}

// Goes by creation order, which the file keeps as well.
RegStatus Registry::EnumValue(RegRoot root, WStringView path, std::uint32_t index, RegValue* value) const {
  std::lock_guard lock(mutex_);
  Node* node = FindNode(roots_[static_cast<int>(root)].get(), path);
  if (!node) return RegStatus::NotFound;
  if (index >= node->values.size()) return RegStatus::NoMoreItems;
  if (value) *value = node->values[index];
  return RegStatus::Ok;
}

// A copy taken under one lock, hence consistent in itself. A missing key gives an empty list just
// like one without subkeys; KeyExists tells them apart.
std::vector<WString> Registry::SubkeyNames(RegRoot root, WStringView path) const {
  std::lock_guard lock(mutex_);
  std::vector<WString> names;
  if (Node* node = FindNode(roots_[static_cast<int>(root)].get(), path))
    for (const auto& child : node->children) names.push_back(child->name);
  return names;
}

std::vector<RegValue> Registry::Values(RegRoot root, WStringView path) const {
  std::lock_guard lock(mutex_);
  Node* node = FindNode(roots_[static_cast<int>(root)].get(), path);
  return node ? node->values : std::vector<RegValue>{};
}

// --- RegKey ----------------------------------------------------------------

RegKey::RegKey(Registry& registry, RegRoot root, WStringView path) : registry_(&registry), root_(root), path_(path) {}

// Only joins the text and neither checks nor creates the key. The name may itself be a path of
// several parts, and an empty one leaves a trailing separator that SplitPath drops.
RegKey RegKey::Subkey(WStringView name) const {
  WString path = path_;
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  path += name;
  return RegKey(*registry_, root_, path);
}

// The object holds a path and no node, so each call looks the key up afresh from the root. It
// stays usable after the key is deleted, but the registry must outlive it.
bool RegKey::Exists() const { return registry_->KeyExists(root_, path_); }
RegStatus RegKey::Create(bool* created) const { return registry_->CreateKey(root_, path_, created); }
RegStatus RegKey::Delete() const { return registry_->DeleteKey(root_, path_); }
// Setting a value creates the key and its missing parents, so Create() is not needed beforehand.
RegStatus RegKey::SetString(WStringView name, WStringView text) const {
  return registry_->SetString(root_, path_, name, text);
}
RegStatus RegKey::SetDword(WStringView name, std::uint32_t value) const {
  return registry_->SetDword(root_, path_, name, value);
}
RegStatus RegKey::SetBinary(WStringView name, std::span<const std::uint8_t> data) const {
  return registry_->SetBinary(root_, path_, name, data);
}
RegStatus RegKey::SetValue(WStringView name, std::uint32_t type, std::span<const std::uint8_t> data) const {
  return registry_->SetValue(root_, path_, name, type, data);
}
RegStatus RegKey::GetString(WStringView name, WString* text) const {
  return registry_->GetString(root_, path_, name, text);
}
RegStatus RegKey::GetString(WStringView name, WString* text, std::size_t maxChars) const {
  return registry_->GetString(root_, path_, name, text, maxChars);
}
RegStatus RegKey::GetDword(WStringView name, std::uint32_t* value) const {
  return registry_->GetDword(root_, path_, name, value);
}
RegStatus RegKey::GetBinary(WStringView name, std::vector<std::uint8_t>* data) const {
  return registry_->GetBinary(root_, path_, name, data);
}
RegStatus RegKey::GetValue(WStringView name, RegValue* value) const {
  return registry_->GetValue(root_, path_, name, value);
}
RegStatus RegKey::QueryValue(WStringView name, std::uint32_t* type, std::size_t* size) const {
  return registry_->QueryValue(root_, path_, name, type, size);
}
bool RegKey::HasValue(WStringView name) const { return registry_->HasValue(root_, path_, name); }
RegStatus RegKey::DeleteValue(WStringView name) const { return registry_->DeleteValue(root_, path_, name); }
RegStatus RegKey::EnumKey(std::uint32_t index, WString* name) const {
  return registry_->EnumKey(root_, path_, index, name);
}
RegStatus RegKey::EnumValue(std::uint32_t index, RegValue* value) const {
  return registry_->EnumValue(root_, path_, index, value);
}
std::vector<WString> RegKey::SubkeyNames() const { return registry_->SubkeyNames(root_, path_); }
// Takes the values in one locked step, whereas a loop over EnumValue may see changes made between
// its calls.
std::vector<RegValue> RegKey::Values() const { return registry_->Values(root_, path_); }

}  // namespace qf
