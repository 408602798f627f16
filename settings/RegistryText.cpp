/*
 * Converts registry keys to text and back, and wraps that text in a masked container with a
 * checksum. WriteBackup exports a key tree, packs it and swaps the finished file into place;
 * RestoreBackup unpacks the file and feeds the text to Importer line by line. The two directions
 * depend on each other: the export leaves out names and cuts texts that the import's scanning
 * could not give back. Packing and unpacking share one XOR mask, so their offsets must change
 * together.
 */
#include "settings/RegistryText.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/Services.h"

namespace qf {

namespace {

constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";

// --- writing -------------------------------------------------------------------

bool RoundTripsInCodePage(WStringView text) { return FromCodePage(ToCodePage(text)) == text; }

// A value name the reader gets back as itself (the empty name included).
bool ValueNameWritable(WStringView name) {
  // ScanName keeps no more than this many characters, so a longer name would come back cut.
  if (name.size() > kRegTextMaxNameChars) return false;
  // The reader skips blanks and quotes before a name, so " a" would come back as "a".
  if (!name.empty() && name.front() == u' ') return false;
  if (name.find_first_of(u"\"=\r\n", 0, 4) != WStringView::npos) return false;
  if (name.find(u'\0') != WStringView::npos) return false;
  return RoundTripsInCodePage(name);
}

bool KeyNameWritable(WStringView name) {
  // The reader ends the path at the first "]", so a name containing one would come back as a
  // different key.
  if (name.find_first_of(u"]\r\n", 0, 3) != WStringView::npos) return false;
  if (name.find(u'\0') != WStringView::npos) return false;
  return RoundTripsInCodePage(name);
}

// The key line without its line breaks: "[HKEY_LOCAL_MACHINE\path]".
std::string KeyLine(WStringView path) {
  std::string line = "[";
  line += kLocalMachine;
  line += '\\';
  line += ToCodePage(path);
  line += ']';
  return line;
}

// Appends one line for a string, binary or dword value; a value of another type adds nothing.
void AppendValue(const RegValue& value, std::string& text) {
  char buffer[16];
  switch (value.type) {
    case kRegSz: {
      WString data = value.Text();
      // The reader stops a text at a quote or line break and knows no escapes, so the data is cut
      // there: a"b is written as a.
      data = data.substr(0, data.find_first_of(u"\"\r\n", 0, 3));
      text += '"';
      text += ToCodePage(value.name);
      text += "\"=\"";
      text += ToCodePage(data);
      text += "\"\r\n";
      break;
    }
    case kRegBinary:
      text += '"';
      text += ToCodePage(value.name);
      text += "\"=hex:";
      for (std::size_t i = 0; i < value.data.size(); ++i) {
        // Two digits and a comma make each item three characters wide, the stride BinaryLine
        // relies on: bytes 01 AB become "01,ab".
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%2.2x" : ",%2.2x", value.data[i]);
        text += buffer;
      }
      text += "\r\n";
      break;
    case kRegDword: {
      if (value.data.size() != 4) break;
      // The data is little-endian: 78 56 34 12 is written as 12345678. The top byte is widened to
      // unsigned first, because shifting it as an int could reach the sign bit.
      const std::uint32_t v =
          value.data[0] | value.data[1] << 8 | value.data[2] << 16 | static_cast<std::uint32_t>(value.data[3]) << 24;
      std::snprintf(buffer, sizeof buffer, "%8.8x", v);
      text += '"';
      text += ToCodePage(value.name);
      text += "\"=dword:";
      text += buffer;
      text += "\r\n";
      break;
    }
    default: break;
  }
}

// --- reading -------------------------------------------------------------------

// The part of sscanf the reader's patterns use, over one bounded line: %[set]
// and %[^set] (at least one character, all matching characters consumed,
// the first `cap` of them kept), literal text, and %x (leading white space,
// sign, optional 0x prefix, digits; the value wraps modulo 2^32). Each
// directive answers whether it matched; the caller stops at the first that
// does not, as sscanf does, and counts the fields it got.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // The whole run is consumed even when only cap characters are kept, so the scan goes on behind
  // an overlong field. On a mismatch neither the position nor *out changes.
  bool Set(std::string_view set, bool negate, std::string* out = nullptr,
           std::size_t cap = std::numeric_limits<std::size_t>::max()) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && (set.find(text_[pos_]) != std::string_view::npos) != negate) ++pos_;
    if (pos_ == start) return false;
    if (out) out->assign(text_.substr(start, std::min(pos_ - start, cap)));
    return true;
  }

  bool Literal(std::string_view literal) {
    if (text_.substr(pos_, literal.size()) != literal) return false;
    pos_ += literal.size();
    return true;
  }

  bool Hex(std::uint32_t* value) {
    std::size_t p = pos_;
    while (p < text_.size() && IsSpace(text_[p])) ++p;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    // The prefix is skipped only when a hex digit follows it. In "0x" alone the 0 is read as the
    // number and the x is left unread.
    if (p + 2 < text_.size() && text_[p] == '0' && (text_[p + 1] == 'x' || text_[p + 1] == 'X') &&
        Digit(text_[p + 2]) >= 0)
      p += 2;
    std::uint32_t v = 0;
    const std::size_t digits = p;
    for (int d; p < text_.size() && (d = Digit(text_[p])) >= 0; ++p) v = v * 16 + static_cast<std::uint32_t>(d);
    // Nothing has been stored yet, so a failed match leaves both the position and *value as they
    // were.
    if (p == digits) return false;
    pos_ = p;
    *value = negative ? 0u - v : v;
    return true;
  }

  std::size_t Pos() const { return pos_; }

 private:
  static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr std::string_view kBlankQuote = " \"";
constexpr std::string_view kNameStop = "=\"";
constexpr std::string_view kBlankEqualsQuote = " =\"";
constexpr std::string_view kTextStop = "\"\r\n";
constexpr std::string_view kDefaultLead = " @\"=";

// "%[ \"]%l[^=\"]%[ =\"]": the fields matched (0 ... 3), the name in *name.
int ScanName(Scanner& scan, std::string* name) {
  // For "cfg3"=dword:00000001 the three sets take the opening quote, then cfg3, then the closing
  // quote with the equals sign, which leaves the scan at dword. For a string value the third set
  // also takes the quote that opens the text.
  if (!scan.Set(kBlankQuote, false)) return 0;
  if (!scan.Set(kNameStop, true, name, kRegTextMaxNameChars)) return 1;
  if (!scan.Set(kBlankEqualsQuote, false)) return 2;
  return 3;
}

// Applies text lines to the registry one at a time. A key line sets root_, path_ and open_, and
// the value lines after it go to that key until the next key line. Lines that fit no pattern are
// skipped without ending the import.
class Importer {
 public:
  explicit Importer(Registry& registry) : registry_(registry) {}

  void Line(std::string_view line) {
    line = line.substr(0, line.find('\0'));  // the copy is a C string
    // Measured before the cut below, since afterwards the excess can no longer be seen. Only key
    // lines are refused for it; a value line is used as cut.
    const bool tooLong = line.size() > kRegTextMaxLineBytes;
    line = line.substr(0, std::min(line.size(), kRegTextMaxLineBytes));
    if (line.empty()) return;
    if (line.front() == '[') {
      KeyLine(line, tooLong);
    } else if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
      // Values before the first accepted key line, or under a refused one, have no key to go to
      // and are dropped.
      if (!open_) return;
      // The kind is judged by what directly follows the first equals sign. A string whose text is
      // dword still begins with a quote there, so it is taken as a string.
      const std::string_view kind = line.substr(eq + 1);
      if (kind.starts_with("dword"))
        DwordLine(line);
      else if (kind.starts_with("hex"))
        BinaryLine(line);
      else
        StringLine(line);
    }
  }

 private:
  void KeyLine(std::string_view line, bool tooLong) {
    // Closed first, so that values under a refused key line cannot end up in the key before it.
    open_ = false;
    // A cut path would name a different key.
    if (tooLong) return;
    struct RootName {
      std::string_view name;
      RegRoot root;
    };
    static constexpr RootName kRoots[] = {{"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine},
                                          {"HKEY_CLASSES_ROOT", RegRoot::ClassesRoot},
                                          {"HKEY_CURRENT_USER", RegRoot::CurrentUser},
                                          {"HKEY_USERS", RegRoot::CurrentUser}};
    std::string_view rest = line.substr(1);
    for (const RootName& r : kRoots) {
      if (!rest.starts_with(r.name)) continue;
      rest.remove_prefix(r.name.size());
      // Dropped without a look at what it is. For a bare "[HKEY_LOCAL_MACHINE]" it is the closing
      // bracket, which leaves the empty path.
      if (!rest.empty()) rest.remove_prefix(1);  // the separator
      WString path = FromCodePage(rest.substr(0, rest.find(']')));
      // Only this status refuses the key; with any other result the values that follow are still
      // tried.
      if (registry_.CreateKey(r.root, path) == RegStatus::InvalidParameter) return;
      root_ = r.root;
      path_ = std::move(path);
      open_ = true;
      return;
    }
  }

  void DwordLine(std::string_view line) {
    Scanner scan(line);
    std::string name;
    std::uint32_t value = 0;
    if (ScanName(scan, &name) == 3 && scan.Literal("dword:") && scan.Hex(&value))
      registry_.SetDword(root_, path_, FromCodePage(name), value);
  }

  void BinaryLine(std::string_view line) {
    Scanner scan(line);
    std::string name;
    if (ScanName(scan, &name) != 3 || !scan.Literal("hex:")) return;
    // "%x%[, \r\n]" at a stride of three characters, each on the rest of
    // the line only, so a byte never comes from the next line.
    std::vector<std::uint8_t> bytes;
    for (std::size_t p = scan.Pos();
         p < line.size() && line[p] != '\r' && line[p] != '\n' && bytes.size() < kRegTextMaxBinaryBytes; p += 3) {
      Scanner item(line.substr(p));
      std::uint32_t value = 0;
      // A bad item ends the list, but the bytes before it are still stored. With no item at all
      // the value is stored empty.
      if (!item.Hex(&value)) break;
      bytes.push_back(static_cast<std::uint8_t>(value));
    }
    registry_.SetBinary(root_, path_, FromCodePage(name), bytes);
  }

  void StringLine(std::string_view line) {
    std::string name;
    std::string text;
    if (line.front() != '@') {
      Scanner scan(line);
      int fields = ScanName(scan, &name);
      // An empty text such as "LAN"="" leaves nothing for this set to match, so three fields are
      // as valid as four and store the empty string.
      if (fields == 3 && scan.Set(kTextStop, true, &text, kRegTextMaxStringChars)) ++fields;
      if (fields == 3 || fields == 4) {
        registry_.SetString(root_, path_, FromCodePage(name), FromCodePage(text));
        return;
      }
    }
    // The default value: "%[ @\"=]%l[^\"\r\n]". A line whose lead matches
    // but has no text sets the empty text (as "@=""" means).
    Scanner scan(line);
    // Also reached by an empty name written as ""="abc": ScanName finds no name there, while this
    // lead takes everything up to the a.
    if (!scan.Set(kDefaultLead, false)) return;
    text.clear();
    scan.Set(kTextStop, true, &text, kRegTextMaxStringChars);
    registry_.SetString(root_, path_, u"", FromCodePage(text));
  }

  Registry& registry_;
  bool open_ = false;
  RegRoot root_ = RegRoot::LocalMachine;
  WString path_;
};

// The scrambling byte for plain byte i counted from file offset 2.
std::uint8_t Mask(std::size_t i) {
  // XOR undoes itself, so the same call masks and unmasks. The indexes wrap at 32, so the mask
  // repeats every 32 bytes.
  return kBackupKey1[i % 32] ^ kBackupKey2[(i + 5) % 32] ^ kBackupKey2[(i + 2) % 32] ^ kBackupKey1[(i + 2) % 32];
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// --- export ----------------------------------------------------------------------

void ExportKey(const Registry& registry, WStringView keyPath, std::string* out, std::size_t* length) {
  // The result is collected here and then added to *out and *length. Both may be null, and neither
  // is reset.
  std::string text;
  // Depth-first without recursion: keys are taken from the back.
  std::vector<WString> pending{WString(keyPath)};
  while (!pending.empty()) {
    const WString path = std::move(pending.back());
    pending.pop_back();
    text += "\r\n";
    text += KeyLine(path);
    text += "\r\n";
    // A key that does not exist has no values and no subkeys: just its line.
    for (const RegValue& value : registry.Values(RegRoot::LocalMachine, path))
      if (ValueNameWritable(value.name)) AppendValue(value, text);
    const std::vector<WString> subkeys = registry.SubkeyNames(RegRoot::LocalMachine, path);
    // Pushed in reverse because keys are taken from the back: for subkeys A and B, A and its whole
    // subtree are written before B.
    for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it) {
      // Skipping a key also skips all that lies below it, since its subkeys are never queued.
      if (!KeyNameWritable(*it)) continue;
      // Under an empty path the child stands alone, as a leading backslash would be read back as
      // part of the path. The length test that follows matches the limit above which Importer
      // refuses a key line.
      WString child = path.empty() ? *it : path + u'\\' + *it;
      // "[HKEY_LOCAL_MACHINE\" + path + "]", one byte per character.
      if (kLocalMachine.size() + 3 + child.size() > kRegTextMaxLineBytes) continue;
      pending.push_back(std::move(child));
    }
  }
  if (length) *length += text.size();
  if (out) *out += text;
}

std::string ExportKeyText(const Registry& registry, WStringView keyPath) {
  std::string text;
  ExportKey(registry, keyPath, &text, nullptr);
  return text;
}

// --- import ----------------------------------------------------------------------

void ImportText(Registry& registry, std::string_view text) {
  Registry::Batch batch(registry);
  Importer importer(registry);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t brk = text.find_first_of("\r\n", pos);
    // A line counts only when at least one more byte follows the first character of its break. The
    // export meets this by ending its lines in two characters; a last line without a break is not
    // imported.
    if (brk == std::string_view::npos || brk + 1 >= text.size()) break;
    std::size_t next = brk + 1;
    // A mixed pair, CR LF or LF CR, is one break. Two equal characters are two breaks with an
    // empty line between them.
    if (text[next] != text[brk] && (text[next] == '\r' || text[next] == '\n')) ++next;
    importer.Line(text.substr(pos, brk - pos));
    pos = next;
  }
}

// --- backup container ------------------------------------------------------------

std::vector<std::uint8_t> PackBackup(std::string_view text) {
  // The container is two lead bytes, the text length, the checksum and then the text from offset
  // 10, with both numbers little-endian. The checksum covers the plain text, so it has to be taken
  // before the masking.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::vector<std::uint8_t> out;
  out.reserve(text.size() + kBackupHeaderBytes);
  out.push_back(0x7B);
  out.push_back(0xA3);
  PutLe32(out, static_cast<std::uint32_t>(text.size()));
  PutLe32(out, Crc32({bytes, text.size()}));
  out.insert(out.end(), bytes, bytes + text.size());
  // Mask counts from offset 2, so the first two bytes are masked with key bytes of their own.
  out[0] ^= kBackupKey1[0] ^ kBackupKey2[0];
  out[1] ^= kBackupKey1[1] ^ kBackupKey2[1];
  for (std::size_t i = 0; i + 2 < out.size(); ++i) out[i + 2] ^= Mask(i);
  return out;
}

std::optional<std::string> UnpackBackup(std::span<const std::uint8_t> file) {
  if (file.size() < kBackupHeaderBytes) return std::nullopt;
  std::uint8_t header[8];
  for (std::size_t i = 0; i < 8; ++i) header[i] = file[i + 2] ^ Mask(i);
  const std::uint32_t length =
      header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
  const std::uint32_t crc = header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24;
  // Written as a subtraction because adding the header size to a length near the 32-bit limit
  // could wrap where size_t has 32 bits. The size test above keeps the difference from going below
  // zero.
  if (length > file.size() - kBackupHeaderBytes) return std::nullopt;
  std::string text(length, '\0');
  // The text starts eight bytes after offset 2, behind length and checksum, so text byte 0 uses
  // Mask(8), as in PackBackup.
  for (std::size_t j = 0; j < length; ++j) text[j] = static_cast<char>(file[kBackupHeaderBytes + j] ^ Mask(8 + j));
  if (Crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) != crc) return std::nullopt;
  return text;
}

FileStatus WriteBackup(const Registry& registry, DeviceFileSystem& files, WStringView backupPath, WStringView keyPath) {
  WaitCursorScope wait;
  const std::string text = ExportKeyText(registry, keyPath);
  // The container stores the length in 32 bits, so a larger text could not be described by its own
  // header.
  if (text.size() > std::numeric_limits<std::uint32_t>::max() - kBackupHeaderBytes) return FileError::Io;
  const std::vector<std::uint8_t> container = PackBackup(text);
  // Written aside and renamed over the last backup only when complete, so
  // that a full disk or a kill keeps the last good backup. The part file is
  // the writer's own: the navigator and the tool may write at the same time.
  WString part;
  FileError error = FileError::None;
  DeviceFile file = files.CreatePartFile(backupPath, &part, &error);
  if (!file) return error == FileError::None ? FileError::Io : error;
  const bool written = file.Write(container.data(), container.size()) && file.Flush();
  // Read before Close, which may change errno.
  if (!written) error = FileErrorFromErrno(errno);
  file.Close();
  if (written) {
    const FileStatus replaced = files.ReplaceFile(part, backupPath);
    if (replaced) return FileError::None;
    error = replaced.error;
  }
  // Reached when the write or the replacement failed; the unfinished part file goes and the old
  // backup stays.
  files.DeleteFile(part);
  // A failure that left no error code is reported as Io, so that it cannot pass for success.
  return error == FileError::None ? FileError::Io : error;
}

BackupRestore RestoreBackup(Registry& registry, DeviceFileSystem& files, WStringView backupPath) {
  DeviceFile file = files.Open(backupPath, FileOpen::Read);
  if (!file) return BackupRestore::Missing;
  const std::optional<std::uint64_t> size = file.Size();
  if (!size) return BackupRestore::Damaged;
  // An empty file holds no backup and counts as missing, not as damaged.
  if (*size == 0) return BackupRestore::Missing;
  // Checked before the buffer is allocated, so the file's size cannot demand unlimited memory.
  if (*size > kMaxBackupFileBytes) return BackupRestore::Damaged;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  if (!file.ReadExactly(bytes.data(), bytes.size())) return BackupRestore::Damaged;
  file.Close();
  const std::optional<std::string> text = UnpackBackup(bytes);
  if (!text) return BackupRestore::Damaged;
  // Reached only after length and checksum have matched, so a damaged file changes nothing in the
  // registry. Lines the import skips do not alter the result.
  ImportText(registry, *text);
  return BackupRestore::Restored;
}

}  // namespace qf
