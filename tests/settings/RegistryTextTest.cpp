/*
 * Checks the registry's text form in both directions and the backup file built on it. A key tree
 * is exported to text, packed with a length and a CRC and scrambled; restoring runs these steps
 * backwards into a registry. The tests compare exact text or values and also feed the reader lines
 * the writer would not produce. The two sides have to agree on limits: what the reader would cut
 * or misread, the writer shortens or leaves out, so that one bad value does not disturb its
 * neighbours.
 */
#include "settings/RegistryText.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace qf {
namespace {

constexpr RegRoot kLM = RegRoot::LocalMachine;

std::vector<std::uint8_t> Bytes(std::initializer_list<int> list) {
  // Takes ints and keeps the low eight bits of each, since run-time ints in braces cannot
  // initialise a vector of bytes without narrowing.
  std::vector<std::uint8_t> v;
  for (int b : list) v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

TEST(RegistryTextExport, WritesEachFormExactly) {
  Registry reg;
  const WString k = u"SOFTWARE\\T";
  reg.SetString(kLM, k, u"Path", u"\\My Documents\\a.TUR");
  reg.SetDword(kLM, k, u"n", 5);
  reg.SetBinary(kLM, k, u"b", Bytes({0x01, 0xAB}));
  reg.SetBinary(kLM, k, u"e", {});
  reg.SetString(kLM, k, u"", u"def");
  reg.SetValue(kLM, k, u"x", kRegExpandSz, RegStringData(u"%TEMP%"));  // not a written type
  reg.SetString(kLM, k, u"\u00c4", u"\u00fc\u20ac");                   // code page text
  reg.CreateKey(kLM, k + u"\\Empty");
  reg.SetDword(kLM, k + u"\\Sub", u"m", 0xFFFFFFFF);
  reg.SetDword(kLM, k + u"\\Sub\\Deep", u"d", 0x0A);

  // Values come in the order they were set, then the subkeys depth first, with a blank line before
  // each key. Backslashes stay single, numbers are lower-case hex, and the euro sign becomes the
  // one byte 80. A key without values still gets its header, while the kRegExpandSz value leaves
  // no trace.
  const std::string expected =
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n"
      "\"Path\"=\"\\My Documents\\a.TUR\"\r\n"
      "\"n\"=dword:00000005\r\n"
      "\"b\"=hex:01,ab\r\n"
      "\"e\"=hex:\r\n"
      "\"\"=\"def\"\r\n"
      "\"\xC4\"=\"\xFC\x80\"\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T\\Empty]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T\\Sub]\r\n"
      "\"m\"=dword:ffffffff\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T\\Sub\\Deep]\r\n"
      "\"d\"=dword:0000000a\r\n";
  EXPECT_EQ(ExportKeyText(reg, k), expected);

  // Without a buffer only the running length grows.
  std::size_t length = 7;
  // A null buffer measures without writing. The length is added to, not set, which is why the
  // starting 7 is still part of the result.
  ExportKey(reg, k, nullptr, &length);
  EXPECT_EQ(length, 7 + expected.size());

  EXPECT_EQ(ExportKeyText(reg, u"SOFTWARE\\Missing"), "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing]\r\n");
}

// Data the format cannot carry is cut or left out so that reading the text
// back sets exactly the other values, unchanged.
TEST(RegistryTextExport, UnwritableDataNeverSpoilsOtherValues) {
  Registry reg;
  const WString k = u"SOFTWARE\\T";
  reg.SetString(kLM, k, u"before", u"1");
  reg.SetString(kLM, k, u"q\"name", u"x");          // left out
  reg.SetString(kLM, k, u"=x", u"y");               // left out
  reg.SetString(kLM, k, u" lead", u"y");            // left out
  reg.SetString(kLM, k, u"line\r\nbreak", u"y");    // left out
  reg.SetString(kLM, k, u"\u65e5", u"y");           // left out: not in the code page
  // The reader keeps 259 characters of a name, so this one would come back under a different name.
  reg.SetString(kLM, k, WString(300, u'n'), u"y");  // left out: too long a name
  reg.SetString(kLM, k, u"quote", u"say \"hi\"");   // cut
  // Uncut, the rest of this string would be read back as a value of its own and as a key X.
  // Cutting at the line break leaves "one".
  reg.SetString(kLM, k, u"text", u"one\r\n\"evil\"=dword:1\r\n[HKEY_LOCAL_MACHINE\\X]");  // cut
  reg.SetString(kLM, k, u"after", u"2");
  reg.SetDword(kLM, k + u"\\a]b", u"v", 1);  // left out with its subtree
  reg.SetDword(kLM, k + u"\\a]b\\c", u"v", 1);
  reg.SetDword(kLM, k + u"\\ok", u"v", 3);

  const std::string text = ExportKeyText(reg, k);
  Registry back;
  ImportText(back, text);

  std::vector<RegValue> expected = {{u"before", kRegSz, RegStringData(u"1")},
                                    {u"quote", kRegSz, RegStringData(u"say ")},
                                    {u"text", kRegSz, RegStringData(u"one")},
                                    {u"after", kRegSz, RegStringData(u"2")}};
  EXPECT_EQ(back.Values(kLM, k), expected);
  EXPECT_EQ(back.SubkeyNames(kLM, k), std::vector<WString>{u"ok"});
  std::uint32_t v = 0;
  EXPECT_EQ(back.GetDword(kLM, k + u"\\ok", u"v", &v), RegStatus::Ok);
  EXPECT_EQ(v, 3u);
  EXPECT_FALSE(back.KeyExists(kLM, u"X"));
  // Reading it back and writing again gives the same text.
  EXPECT_EQ(ExportKeyText(back, k), text);
}

// One line and what it should set. A null name with type 0 means that nothing is set; a null name
// with another type stands for a name of 259 "n", which the loop fills in.
struct LineCase {
  const char* line;
  const char16_t* name;  // nullptr: nothing is set
  std::uint32_t type;
  std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> Sz(WStringView text) { return RegStringData(text); }
// Lowest byte first, as a DWORD is stored: Dw(0x23456789) gives 89 67 45 23. Shifts bind tighter
// than &, so each byte is moved down before it is masked.
std::vector<std::uint8_t> Dw(std::uint32_t v) {
  return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)});
}

TEST(RegistryTextImport, AcceptsTheValueLineForms) {
  // These strings must outlive cases, which holds bare pointers into the finished lines through
  // c_str().
  const std::string longName(300, 'n');
  const std::string longText(300, 't');
  std::string longHex = "\"b\"=hex:";
  for (int i = 0; i < 600; ++i) longHex += i ? ",7f" : "7f";
  const std::string longNameLine = "\"" + longName + "\"=\"v\"";
  const std::string longTextLine = "\"s\"=\"" + longText + "\"";

  // A quoted text ends at its next quote, so "x"y" gives x. Nine hex digits keep the low 32 bits:
  // 123456789 becomes 0x23456789. Hex bytes are read at every third character up to the first bad
  // one, so 01,zz,02 keeps just 01. A value without a name may hold text but not a dword. Overlong
  // input is cut: names and text to 259 characters, hex data to 509 bytes.
  const LineCase cases[] = {
      {"\"a\"=\"text\"", u"a", kRegSz, Sz(u"text")},
      {"\"a\"=\"\"", u"a", kRegSz, Sz(u"")},
      {"\"a\"=", u"a", kRegSz, Sz(u"")},
      {"\"a\"=\"x\"y\"", u"a", kRegSz, Sz(u"x")},
      {"\"a\"=text", u"a", kRegSz, Sz(u"text")},
      {"  \"a\" = \"v\"", u"a", kRegSz, Sz(u"v")},
      {"\"a b\"=\"C:\\dir\\file\"", u"a b", kRegSz, Sz(u"C:\\dir\\file")},
      {"\"a\"=\"  lead\"", u"a", kRegSz, Sz(u"lead")},  // the pattern eats blanks after "="
      {"\"t\"=\"dword:5\"", u"t", kRegSz, Sz(u"dword:5")},
      {"\"\xE4\"=\"\xFC\x80\"", u"\u00e4", kRegSz, Sz(u"\u00fc\u20ac")},
      {"@=\"def\"", u"", kRegSz, Sz(u"def")},
      {"\"\"=\"def\"", u"", kRegSz, Sz(u"def")},
      {"@=\"\"", u"", kRegSz, Sz(u"")},
      {"@=\"C:\\x,0\"", u"", kRegSz, Sz(u"C:\\x,0")},
      {"  =x", u"", kRegSz, Sz(u"x")},
      {"\"n\"=dword:00000005", u"n", kRegDword, Dw(5)},
      {"\"n\"=dword:FFFFFFFF", u"n", kRegDword, Dw(0xFFFFFFFF)},
      {"\"n\"=dword:0x1a", u"n", kRegDword, Dw(0x1A)},
      {"\"n\"=dword: 7", u"n", kRegDword, Dw(7)},
      {"\"n\"=dword:123456789", u"n", kRegDword, Dw(0x23456789)},
      {"\"n\"=dword:-1", u"n", kRegDword, Dw(0xFFFFFFFF)},
      {"\"n\"=dword:zz", nullptr, 0, {}},
      {"\"n\"=dword", nullptr, 0, {}},
      {"\"\"=dword:00000001", nullptr, 0, {}},
      {"@=dword:00000001", nullptr, 0, {}},
      {"\"b\"=hex:01,ab,ff", u"b", kRegBinary, Bytes({0x01, 0xAB, 0xFF})},
      {"\"b\"=hex:", u"b", kRegBinary, {}},
      {"\"b\"=hex:1,2", u"b", kRegBinary, Bytes({0x01})},  // stride 3: the "2" is never read
      {"\"b\"=hex:01,zz,02", u"b", kRegBinary, Bytes({0x01})},
      {"\"b\"=hex(7):00,00", nullptr, 0, {}},
      {"name=value", nullptr, 0, {}},
      {"\"a\"", nullptr, 0, {}},
      {"; a comment", nullptr, 0, {}},
      {"REGEDIT4", nullptr, 0, {}},
      {longNameLine.c_str(), nullptr, kRegSz, Sz(u"v")},  // name cut, checked below
      {longTextLine.c_str(), u"s", kRegSz, Sz(WString(259, u't'))},
      {longHex.c_str(), u"b", kRegBinary, std::vector<std::uint8_t>(509, 0x7F)},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    Registry reg;
    // The key line is needed because values before the first key are ignored. The break has two
    // bytes because a line whose break is the text's last byte does not count; here "\n" still
    // follows the "\r".
    ImportText(reg, std::string("[HKEY_LOCAL_MACHINE\\K]\r\n") + c.line + "\r\n");
    const std::vector<RegValue> values = reg.Values(kLM, u"K");
    if (c.name == nullptr && c.type == 0) {
      EXPECT_TRUE(values.empty());
      continue;
    }
    ASSERT_EQ(values.size(), 1u);
    const WString name = c.name ? WString(c.name) : WString(259, u'n');
    EXPECT_EQ(values[0], (RegValue{name, c.type, c.data}));
  }
}

TEST(RegistryTextImport, SplitsLinesAndOpensKeys) {
  using namespace std::string_literals;
  Registry reg;
  // The s suffix gives the string its full length; as a plain literal the text would end at the
  // NUL inside "be\0fore".
  ImportText(reg,
             "\"early\"=\"ignored, no key yet\"\r\n"
             "[HKEY_LOCAL_MACHINE\\A]\n\"cr_lf\"=dword:1\r\n\"lf\"=dword:2\n\"lf_cr\"=dword:3\n\r\"cr\"=dword:4\r"
             "[HKEY_CLASSES_ROOT\\.tur]\r\n@=\"turfile\"\r\n"
             "[HKEY_USERS\\U]\r\n\"u\"=dword:5\r\n"
             "[HKEY_CURRENT_USER\\V]\r\n\"v\"=dword:6\r\n"
             "[HKEY_NOWHERE\\B]\r\n\"lost\"=dword:7\r\n"
             "[HKEY_LOCAL_MACHINE\\C\r\n\"c\"=dword:8\r\n"
             "[HKEY_LOCAL_MACHINE\\D]\r\n\"nul\"=\"be\0fore\"\r\n"
             "\"last\"=dword:9\n"s);
  std::uint32_t v = 0;
  const std::pair<const char16_t*, std::uint32_t> breaks[] = {{u"cr_lf", 1}, {u"lf", 2}, {u"lf_cr", 3}, {u"cr", 4}};
  for (auto [name, value] : breaks) {
    EXPECT_EQ(reg.GetDword(kLM, u"A", name, &v), RegStatus::Ok) << ToUtf8(name);
    EXPECT_EQ(v, value);
  }
  EXPECT_EQ(reg.Values(kLM, u"A").size(), 4u);  // "early" went nowhere
  WString text;
  EXPECT_EQ(reg.GetString(RegRoot::ClassesRoot, u".tur", u"", &text), RegStatus::Ok);
  EXPECT_EQ(text, u"turfile");
  // HKEY_USERS and HKEY_CURRENT_USER both lead to the CurrentUser root, so U and V turn up as its
  // two subkeys.
  EXPECT_TRUE(reg.HasValue(RegRoot::CurrentUser, u"U", u"u"));
  EXPECT_TRUE(reg.HasValue(RegRoot::CurrentUser, u"V", u"v"));
  EXPECT_FALSE(reg.KeyExists(kLM, u"B"));
  EXPECT_TRUE(reg.SubkeyNames(RegRoot::CurrentUser, u"").size() == 2);
  EXPECT_TRUE(reg.HasValue(kLM, u"C", u"c"));  // a key line may end without "]"
  EXPECT_EQ(reg.GetString(kLM, u"D", u"nul", &text), RegStatus::Ok);
  EXPECT_EQ(text, u"be");
  // The last line's break is the text's last byte: the line does not count.
  EXPECT_FALSE(reg.HasValue(kLM, u"D", u"last"));
  // An unknown root closes the key before it.
  EXPECT_FALSE(reg.HasValue(RegRoot::CurrentUser, u"V", u"lost"));
}

TEST(RegistryTextImport, LinesBeyondTheWindow) {
  const std::string deep = "[HKEY_LOCAL_MACHINE\\" + std::string(kRegTextMaxLineBytes, 'k') + "]";
  const std::string longValue = "\"v\"=\"" + std::string(kRegTextMaxLineBytes, 't') + "\"";
  Registry reg;
  ImportText(reg, "[HKEY_LOCAL_MACHINE\\K]\r\n" + deep +
                      "\r\n\"lost\"=dword:1\r\n"
                      "[HKEY_LOCAL_MACHINE\\K]\r\n" +
                      longValue + "\r\n");
  // The overlong key is neither opened nor shortened to another name, and it closes K, so "lost"
  // goes nowhere. The overlong value line is still accepted, with its text cut.
  EXPECT_EQ(reg.SubkeyNames(kLM, u""), std::vector<WString>{u"K"});
  const std::vector<RegValue> values = reg.Values(kLM, u"K");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].Text(), WString(kRegTextMaxStringChars, u't'));

  // A key line the window could not hold is not written: its key could not
  // be read back.
  Registry tree;
  WString path = u"T";
  // A header takes 22 bytes for "[HKEY_LOCAL_MACHINE\T" and "]", plus 21 for each level: 22 + 194
  // * 21 = 4096. Level 195 would need 4117, so it and everything below it, including the dword at
  // level 200, is left out.
  for (int i = 0; i < 200; ++i) path += u"\\" + WString(20, u'k');  // 194 levels fit exactly
  tree.SetDword(kLM, path, u"d", 1);
  const std::string text = ExportKeyText(tree, u"T");
  EXPECT_EQ(text.find("dword"), std::string::npos);
  const std::size_t last = text.rfind('[');
  // The distance from the last "[" to the end, less the two bytes of the line break, is the length
  // of the deepest header written.
  EXPECT_EQ(text.size() - last - 2, kRegTextMaxLineBytes);  // the deepest line that fits
}

TEST(RegistryTextImport, RoundTripsAKeyTree) {
  Registry reg;
  const WString k = u"SOFTWARE\\Morvane\\Quillfer";
  reg.SetString(kLM, k, u"Folders", u"\\My Documents\\Tessory;\\SD-Card");
  reg.SetString(kLM, k, u"CurTour", u"\\Storage Card\\Tours\\a.TUR");
  reg.SetDword(kLM, k, u"cfg1", 0xA3AF0010);
  reg.SetBinary(kLM, k, u"blob", Bytes({0, 1, 0xFE, 0xFF}));
  reg.SetString(kLM, k + u"\\Tour\\Tour Innenstadt", u"Filename", u"\\x.TUR");

  Registry back;
  ImportText(back, ExportKeyText(reg, k));
  // Values covers a single key, so the subkey is compared separately. Equality includes type, raw
  // bytes and order.
  EXPECT_EQ(back.Values(kLM, k), reg.Values(kLM, k));
  EXPECT_EQ(back.Values(kLM, k + u"\\Tour\\Tour Innenstadt"), reg.Values(kLM, k + u"\\Tour\\Tour Innenstadt"));
}

TEST(BackupContainer, LayoutAndCrc) {
  const std::string check = "123456789";
  // 0xCBF43926 is the standard CRC-32 check value for these nine digits.
  EXPECT_EQ(Crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xCBF43926u);

  const std::string text = "\r\n[HKEY_LOCAL_MACHINE\\X]\r\n";
  const std::vector<std::uint8_t> file = PackBackup(text);
  // Ten bytes come before the text: two leading ones, four of length and four of CRC.
  ASSERT_EQ(file.size(), text.size() + 10);
  EXPECT_EQ(file[0], 0x7B ^ kBackupKey1[0] ^ kBackupKey2[0]);
  EXPECT_EQ(file[1], 0xA3 ^ kBackupKey1[1] ^ kBackupKey2[1]);
  // From the third byte on, two sets of key bytes are mixed in: one indexed from the file's start
  // (i + 2), the other from after the leading bytes (i, and i + 5 for kBackupKey2). XOR is its own
  // inverse, so applying the same four bytes again restores the original. For file[2] these are
  // kBackupKey1[0] and [2], and kBackupKey2[5] and [2].
  auto plain = [&](std::size_t i) {  // byte i + 2 of the file, unscrambled
    return static_cast<std::uint8_t>(file[i + 2] ^ kBackupKey1[i % 32] ^ kBackupKey2[(i + 5) % 32] ^
                                     kBackupKey2[(i + 2) % 32] ^ kBackupKey1[(i + 2) % 32]);
  };
  EXPECT_EQ(plain(0) | plain(1) << 8 | plain(2) << 16 | plain(3) << 24, static_cast<int>(text.size()));
  const std::uint32_t crc = Crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // Lowest byte first, like the length. The top byte is made unsigned before the shift because a
  // CRC may have bit 31 set, which does not fit a positive int.
  EXPECT_EQ(static_cast<std::uint32_t>(plain(4) | plain(5) << 8 | plain(6) << 16) | std::uint32_t(plain(7)) << 24, crc);
  for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(plain(8 + i), static_cast<std::uint8_t>(text[i]));
  EXPECT_EQ(UnpackBackup(file), text);
}

TEST(BackupContainer, RejectsEveryAlteredByteAndBadLengths) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "\"v\"=dword:0000000" + std::to_string(i % 10) + "\r\n";
  const std::vector<std::uint8_t> good = PackBackup(text);
  // The two leading bytes are not checked; every other byte is.
  for (std::size_t i = 2; i < good.size(); ++i) {
    // Flips the lowest bit, the highest bit and all eight. A CRC-32 detects any change confined to
    // one byte of the data it covers.
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<std::uint8_t> bad = good;
      bad[i] ^= flip;
      ASSERT_FALSE(UnpackBackup(bad)) << "byte " << i << " ^ " << int(flip);
    }
  }
  std::vector<std::uint8_t> lead = good;
  lead[0] ^= 0xFF;
  EXPECT_EQ(UnpackBackup(lead), text);

  // Truncated, shorter than the header, empty.
  EXPECT_FALSE(UnpackBackup(std::span(good).first(good.size() - 1)));
  EXPECT_FALSE(UnpackBackup(std::span(good).first(9)));
  EXPECT_FALSE(UnpackBackup({}));
  // A length field far beyond the file, and the largest one.
  for (std::uint32_t length : {std::uint32_t(good.size()), 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF6u}) {
    std::vector<std::uint8_t> bad = good;
    const std::uint32_t old = static_cast<std::uint32_t>(text.size());
    // XOR with old ^ length turns the scrambled field into the new length without using the keys:
    // (old ^ key) ^ (old ^ length) = length ^ key. With 0xFFFFFFF6, adding the 10 header bytes
    // wraps to 0 in 32 bits, so a size check must not rely on that sum.
    for (int b = 0; b < 4; ++b) bad[2 + b] ^= static_cast<std::uint8_t>((old ^ length) >> (8 * b));
    EXPECT_FALSE(UnpackBackup(bad)) << length;
  }
  // Bytes after the container are ignored.
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(UnpackBackup(longer), text);
}

TEST(BackupContainer, WritesAndRestoresThroughTheDeviceFiles) {
  testing::TempDir dir;
  DeviceFileSystem files(dir / "device", kDefaultProgramFolder, dir / "program", dir / "host");
  files.EnsureDeviceRoot();
  testing::FakePlatform platform;
  platform.Install(&files);
  const WString path = u"\\Quillfer";

  Registry reg;
  EXPECT_EQ(RestoreBackup(reg, files, path), BackupRestore::Missing);
  // An empty file is reported as missing; damaged is the answer for content that does not unpack.
  std::ofstream(dir / "device" / "Quillfer", std::ios::binary);  // empty
  EXPECT_EQ(RestoreBackup(reg, files, path), BackupRestore::Missing);
  std::ofstream(dir / "device" / "Quillfer", std::ios::binary) << "not a backup at all";
  EXPECT_EQ(RestoreBackup(reg, files, path), BackupRestore::Damaged);

  reg.SetString(kLM, kSettingsKey, u"COM Port", u"COM7:");
  reg.SetDword(kLM, kSettingsKey, u"cfg1", 0x1234);
  ASSERT_TRUE(WriteBackup(reg, files, path));
  // One wait cursor for the write and none for the three restores before it; a depth of 0 means it
  // was taken down again.
  EXPECT_EQ(platform.waitCursor.shows, 1);
  EXPECT_EQ(platform.waitCursor.depth, 0);
  std::ifstream in(dir / "device" / "Quillfer", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(UnpackBackup(bytes), ExportKeyText(reg, kSettingsKey));

  // Starts empty, so the values compared below must have come from the file.
  Registry fresh;
  EXPECT_EQ(RestoreBackup(fresh, files, path), BackupRestore::Restored);
  EXPECT_EQ(fresh.Values(kLM, kSettingsKey), reg.Values(kLM, kSettingsKey));
}

}  // namespace
}  // namespace qf
