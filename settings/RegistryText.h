#pragma once
// The registry text format (key lines in brackets, one line per value, as a
// registry editor exports it) and the scrambled backup container that keeps
// a copy of the program's key in a file, so that a device that lost its
// registry (a hard reset) gets its settings back at the next start.
//
// Written text, in the device's 8-bit code page (Windows-1252), CR LF ends:
//
//   (empty line)
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Morvane\Quillfer]
//   "COM Port"="COM5:"            string: name and text as they are, no escaping
//   "Blob"=hex:01,ab              binary: lower-case hex bytes
//   "cfg1"=dword:a3af0010         32-bit: eight lower-case hex digits
//
// A key's values come in enumeration order, then its subkeys, depth-first.
// Other value types are not written.
//
// The format has no escapes, so some data cannot be written faithfully.
// The writer makes sure that such data never spoils other values when the
// text is read back:
//   - a string's text is cut before its first quotation mark, CR or LF
//     (the reader would end the text there, or start a new line);
//   - a value is left out when its name cannot be read back as itself:
//     longer than kRegTextMaxNameChars, holding '"', '=', CR, LF or NUL,
//     starting with a blank, or with a character the code page lacks;
//   - a subkey is left out, with everything below it, when its name holds
//     ']', CR, LF or NUL or a character the code page lacks, or when its
//     key line would be longer than kRegTextMaxLineBytes.
// Texts with characters the code page lacks are written with '?' for them,
// and texts and binary data longer than the reader's buffers are written
// whole and cut by the reader (kRegTextMaxStringChars,
// kRegTextMaxBinaryBytes): either way only that value itself changes.
// Leading blanks, '=' and '"' of a string's text are eaten by the reader's
// patterns; values of the default (empty) name are read back only as
// strings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Crc32.h"
#include "platform/DeviceFile.h"
#include "platform/Text.h"

namespace qf {

class DeviceFileSystem;
class Registry;

// The program's key below HKEY_LOCAL_MACHINE: every setting, and what the
// backup holds.
inline constexpr char16_t kSettingsKey[] = u"SOFTWARE\\Morvane\\Quillfer";

// The reader's buffers: longer names and texts are cut to these lengths.
inline constexpr std::size_t kRegTextMaxNameChars = 259;
inline constexpr std::size_t kRegTextMaxStringChars = 259;
inline constexpr std::size_t kRegTextMaxBinaryBytes = 509;
// Each line is read through a window of this many bytes; a longer key line
// names no key (its values are ignored), a longer value line is cut.
inline constexpr std::size_t kRegTextMaxLineBytes = 4096;

// Appends the text of the key (a path below HKEY_LOCAL_MACHINE, "" for the
// hive itself) and of all its subkeys to *out, and adds its length in bytes
// to *length; either may be null (no buffer: only count). A key that does
// not exist gives just its key line.
void ExportKey(const Registry& registry, WStringView keyPath, std::string* out, std::size_t* length);
std::string ExportKeyText(const Registry& registry, WStringView keyPath);

// Creates keys and sets values as the text says. Lines end at CR or LF (a
// CR LF or LF CR pair counts once); a line counts only when its break lies
// before the text's last byte, so the text should end with a line break. A
// line beginning with "[" opens the named key below HKEY_LOCAL_MACHINE,
// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_USERS (an unknown root opens
// none); a line with "=" sets a value of the open key, its kind chosen by
// what follows the first "=": "dword", "hex", anything else a string.
// "@=" lines and string lines with an empty name ("") set the default
// value. Other lines are ignored. All changes go to the registry file in
// one write.
void ImportText(Registry& registry, std::string_view text);

// --- backup container --------------------------------------------------------
//
// Before scrambling: 0x7B, 0xA3, the text's length L and its CRC-32 (each
// 32-bit little-endian), then the L bytes of registry text. Byte i + 2 of
// the file (i = 0 ... L + 7) is the plain byte XOR K1[i mod 32] XOR
// K2[(i + 5) mod 32] XOR K2[(i + 2) mod 32] XOR K1[(i + 2) mod 32]; bytes 0
// and 1 are 0x7B XOR K1[0] XOR K2[0] and 0xA3 XOR K1[1] XOR K2[1]. The key
// tables are this program's own: files scrambled with others do not read.

inline constexpr std::array<std::uint8_t, 32> kBackupKey1 = {
    0xDA, 0x6D, 0x63, 0xA3, 0xE2, 0x66, 0x3A, 0x5A, 0x78, 0x6A, 0xF5, 0xE2, 0x9F, 0xEE, 0x9B, 0xA5,
    0x4E, 0xF8, 0x8E, 0xD8, 0x51, 0xA4, 0x95, 0x9D, 0xCD, 0x4B, 0x6B, 0x91, 0x8D, 0xA2, 0xEF, 0x38};
inline constexpr std::array<std::uint8_t, 32> kBackupKey2 = {
    0x38, 0x3C, 0x81, 0x79, 0x8B, 0x87, 0xC2, 0x63, 0xF5, 0xCD, 0xDD, 0xDF, 0x9B, 0x84, 0xD3, 0x66,
    0xDA, 0xE2, 0x57, 0x15, 0xD3, 0xDB, 0xBA, 0x3A, 0xDB, 0x04, 0xA7, 0x09, 0xC3, 0xB5, 0x0C, 0x11};

inline constexpr std::size_t kBackupHeaderBytes = 10;
// Backup files larger than this are not read (the key's text is a few KiB).
inline constexpr std::uint64_t kMaxBackupFileBytes = 16u << 20;

// The scrambled container of the text.
std::vector<std::uint8_t> PackBackup(std::string_view text);
// The text of a container, or nothing when it is shorter than its header,
// its length field exceeds the file, or the CRC does not match. The two
// leading bytes are not checked.
std::optional<std::string> UnpackBackup(std::span<const std::uint8_t> file);

// Writes the container of the program's key (keyPath below
// HKEY_LOCAL_MACHINE) to the device file backupPath, with the wait cursor
// shown. The new container is written aside and renamed over the old one
// when complete: when it cannot be written (the reason is returned) the
// last backup stays as it was.
FileStatus WriteBackup(const Registry& registry, DeviceFileSystem& files, WStringView backupPath,
                       WStringView keyPath = kSettingsKey);

enum class BackupRestore { Restored, Missing, Damaged };
// Reads and checks the container and imports its text. Missing: no file or
// an empty one; Damaged: unreadable, too large, or failing the checks.
BackupRestore RestoreBackup(Registry& registry, DeviceFileSystem& files, WStringView backupPath);

}  // namespace qf
