/*
 * Tests the Registry store: keys in a tree under fixed roots, holding typed values, reached
 * through RegKey handles or directly by root and path. A Registry built without an argument serves
 * the tests of names, types, order and threads. One built on a file loads it at construction and
 * writes changes back at once, or at the end of a Batch. The file tests therefore change one
 * instance and open another on the same path, since only the second shows what reached the disk.
 */
#include "platform/Registry.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace qf {
namespace {

constexpr RegRoot kLM = RegRoot::LocalMachine;
constexpr char16_t kApp[] = u"SOFTWARE\\Morvane\\Quillfer";

// Gives an empty string for a missing file, so callers that need real contents must check for that
// themselves.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test starts with an empty folder, so the first Registry opened on file_ reports Missing.
// dir_ must be declared before file_, which is built from it.
class RegistryFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::filesystem::path file_ = dir_ / "registry.dat";
};

// Names and texts that would break a naive line format.
const WString kAwkward[] = {
    u"",
    u"plain",
    u"C:\\path\\with\\backslashes\\",
    u"\"Quillfer\"",
    u"a=b",
    u"[HKEY_LOCAL_MACHINE\\x]",
    u"]",
    u"%0041 and 100%",
    u"line\r\nbreak\nand\rmore",
    u"tab\there",
    u" leading and trailing ",
    u"\u00c4rger \u00fc \u20ac \u65e5\u672c",
    WString(u"lone \xd800 high"),
    WString(u"\xdc00 lone low"),
    u"\U0001F600 pair",
    u"End 3 00000000",
    u"QuillferRegistry 1",
    u"x=s:d:x3:",
};

// Each awkward string is used as a value name, as that value's text and, where allowed, as a key
// name. All of them must come back unchanged from the file, including unpaired surrogates and
// texts that look like the file's own syntax.
TEST_F(RegistryFileTest, AwkwardNamesAndDataSurviveReopening) {
  const std::vector<std::uint8_t> allBytes = [] {
    std::vector<std::uint8_t> b(256);
    for (int i = 0; i < 256; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
  }();
  const std::vector<std::uint8_t> odd = {0x41, 0x00, 0x42};  // not a whole UTF-16 text
  // The length is passed because the constructor would otherwise stop at the NUL: 6 characters,
  // the NUL and 5 more make 12.
  WString withNul(u"before\0after", 12);
  {
    Registry reg(file_);
    ASSERT_EQ(reg.Loaded(), Registry::LoadResult::Missing);
    // Declared after reg, so it is destroyed first and writes everything in one go while reg still
    // exists.
    Registry::Batch batch(reg);
    RegKey app = reg.Key(kLM, kApp);
    for (std::size_t i = 0; i < std::size(kAwkward); ++i) {
      const WString& s = kAwkward[i];
      ASSERT_EQ(app.SetString(s, s), RegStatus::Ok);
      // A key name may not be empty, so the first entry is used only as a value name.
      if (!s.empty()) {
        WString keyName = s;
        // A backslash separates key levels in a path and would split the name into several keys,
        // so it is replaced. The reading loop below must make the same replacement.
        for (char16_t& c : keyName)
          if (c == u'\\') c = u'/';
        ASSERT_EQ(app.Subkey(u"keys").Subkey(keyName).SetDword(u"i", static_cast<std::uint32_t>(i)), RegStatus::Ok);
      }
    }
    app.Subkey(u"types").SetBinary(u"bytes", allBytes);
    app.Subkey(u"types").SetBinary(u"empty", {});
    app.Subkey(u"types").SetValue(u"multi", kRegMultiSz, RegStringData(WString(u"a\0b\0", 4)));
    // Type and data are stored as given, without checking that they fit: three bytes are accepted
    // as a string and as a DWORD. Only the typed readers judge them.
    app.Subkey(u"types").SetValue(u"odd sz", kRegSz, odd);
    app.Subkey(u"types").SetValue(u"short dword", kRegDword, odd);
    app.Subkey(u"types").SetValue(u"big type", 0xFFFFFFFFu, allBytes);
    app.Subkey(u"types").SetString(u"nul inside", withNul);
    app.Subkey(u"types").SetDword(u"max", 0xFFFFFFFFu);
    // The empty name is a value like any other; on Windows it is the key's default value.
    reg.Key(RegRoot::ClassesRoot, u".tur").SetString(u"", u"turfile");
    // An empty path means the root itself, which can hold values too.
    reg.Key(RegRoot::CurrentUser, u"").SetDword(u"at root", 7);
    // The leading backslash is ignored, and the last key name contains quotation marks. The lookup
    // at the end of the test leaves out the backslash.
    reg.Key(kLM, u"\\Software\\Microsoft\\Today\\Items\\\"Quillfer\"").SetDword(u"Type", 4);
  }
  Registry reg(file_);
  ASSERT_EQ(reg.Loaded(), Registry::LoadResult::Loaded);
  RegKey app = reg.Key(kLM, kApp);
  std::vector<RegValue> values = app.Values();
  ASSERT_EQ(values.size(), std::size(kAwkward));
  for (std::size_t i = 0; i < std::size(kAwkward); ++i) {
    // Comparing by index checks the order as well: values return in the order they were first set.
    EXPECT_EQ(values[i].name, kAwkward[i]) << i;
    WString text;
    EXPECT_EQ(app.GetString(kAwkward[i], &text), RegStatus::Ok) << i;
    EXPECT_EQ(text, kAwkward[i]) << i;
  }
  // One less than the list, for the skipped empty name.
  EXPECT_EQ(app.Subkey(u"keys").SubkeyNames().size(), std::size(kAwkward) - 1);
  for (std::size_t i = 1; i < std::size(kAwkward); ++i) {
    WString keyName = kAwkward[i];
    for (char16_t& c : keyName)
      if (c == u'\\') c = u'/';
    // Starts at a number outside the index range, so a read that leaves it untouched cannot pass
    // for a correct one.
    std::uint32_t v = 99;
    EXPECT_EQ(app.Subkey(u"keys").Subkey(keyName).GetDword(u"i", &v), RegStatus::Ok) << i;
    EXPECT_EQ(v, i);
  }
  RegKey types = app.Subkey(u"types");
  // A failed ASSERT inside the lambda leaves only the lambda, so the remaining values are still
  // checked.
  auto expectValue = [&](WStringView name, std::uint32_t type, std::vector<std::uint8_t> data) {
    RegValue v;
    ASSERT_EQ(types.GetValue(name, &v), RegStatus::Ok);
    EXPECT_EQ(v.type, type);
    EXPECT_EQ(v.data, data);
  };
  expectValue(u"bytes", kRegBinary, allBytes);
  expectValue(u"empty", kRegBinary, {});
  expectValue(u"multi", kRegMultiSz, RegStringData(WString(u"a\0b\0", 4)));
  expectValue(u"odd sz", kRegSz, odd);
  expectValue(u"short dword", kRegDword, odd);
  expectValue(u"big type", 0xFFFFFFFFu, allBytes);
  expectValue(u"nul inside", kRegSz, RegStringData(withNul));
  std::uint32_t max = 0;
  EXPECT_EQ(types.GetDword(u"max", &max), RegStatus::Ok);
  EXPECT_EQ(max, 0xFFFFFFFFu);
  WString text;
  EXPECT_EQ(reg.GetString(RegRoot::ClassesRoot, u".tur", u"", &text), RegStatus::Ok);
  EXPECT_EQ(text, u"turfile");
  EXPECT_TRUE(reg.HasValue(RegRoot::CurrentUser, u"", u"at root"));
  EXPECT_EQ(reg.SubkeyNames(kLM, u"Software\\Microsoft\\Today\\Items"), std::vector<WString>{u"\"Quillfer\""});
}

// A typed reader accepts a value only if both its type and its size fit; otherwise it reports
// WrongType. A missing key and a missing value both give NotFound.
TEST(RegistryTest, TypedReadersCheckTypeAndSize) {
  Registry reg;
  RegKey key = reg.Key(kLM, kApp);
  key.SetString(u"COM Port", u"COM5:");
  key.SetDword(u"Baudrate", 4800);
  key.SetValue(u"Expand", kRegExpandSz, RegStringData(u"%Path%"));
  // Has the DWORD type but only two bytes, so GetDword must refuse it.
  key.SetValue(u"Short", kRegDword, std::vector<std::uint8_t>{1, 2});
  // All five characters are stored, but GetString ends the text at the first NUL and returns "ab".
  key.SetString(u"Embedded", WString(u"ab\0cd", 5));

  std::uint32_t type = 0;
  std::size_t size = 0;
  EXPECT_EQ(key.QueryValue(u"COM Port", &type, &size), RegStatus::Ok);
  EXPECT_EQ(type, kRegSz);
  // The size is in bytes: 6 UTF-16 units of 2 bytes each.
  EXPECT_EQ(size, 12u);  // five characters and the NUL
  EXPECT_EQ(key.QueryValue(u"Baudrate", &type, &size), RegStatus::Ok);
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(key.QueryValue(u"missing", &type, &size), RegStatus::NotFound);
  EXPECT_EQ(reg.QueryValue(kLM, u"no\\such\\key", u"COM Port", &type, &size), RegStatus::NotFound);

  WString text;
  std::uint32_t number = 0;
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(key.GetString(u"Baudrate", &text), RegStatus::WrongType);
  EXPECT_EQ(key.GetDword(u"COM Port", &number), RegStatus::WrongType);
  EXPECT_EQ(key.GetBinary(u"COM Port", &bytes), RegStatus::WrongType);
  EXPECT_EQ(key.GetDword(u"Short", &number), RegStatus::WrongType);
  // An expandable string is readable as text, and the variable in it is returned as written.
  EXPECT_EQ(key.GetString(u"Expand", &text), RegStatus::Ok);
  EXPECT_EQ(text, u"%Path%");
  EXPECT_EQ(key.GetString(u"Embedded", &text), RegStatus::Ok);
  EXPECT_EQ(text, u"ab");

  // A buffer of n characters holds n - 1 and the NUL.
  struct {
    std::size_t maxChars;
    RegStatus status;
    const char16_t* text;
  } const limits[] = {
      {16, RegStatus::Ok, u"COM5:"}, {6, RegStatus::Ok, u"COM5:"},  {5, RegStatus::MoreData, u"COM5"},
      {1, RegStatus::MoreData, u""}, {0, RegStatus::MoreData, u""},
  };
  // "COM5:" needs room for 6. With 5, four characters and the NUL fit, giving "COM5" and MoreData;
  // with 1 only the NUL fits. The stale text shows that the output is replaced even when the
  // status is MoreData.
  for (const auto& limit : limits) {
    text = u"stale";
    EXPECT_EQ(key.GetString(u"COM Port", &text, limit.maxChars), limit.status) << limit.maxChars;
    EXPECT_EQ(text, limit.text) << limit.maxChars;
  }
  EXPECT_EQ(key.GetString(u"missing", &text, 16), RegStatus::NotFound);
}

// Values are listed in the order they were set, subkeys in sorted order without regard to case.
// Callers that enumerate by index depend on both.
TEST(RegistryTest, EnumerationOrder) {
  Registry reg;
  RegKey key = reg.Key(kLM, u"Order");
  for (const char16_t* name : {u"zeta", u"Alpha", u"mid", u"beta"}) key.SetDword(name, 1);
  key.SetDword(u"ALPHA", 2);  // overwrite keeps the place and the first spelling
  key.DeleteValue(u"mid");
  key.SetDword(u"mid", 3);  // deleted and set again: now last
  for (const char16_t* name : {u"gamma", u"Beta", u"alpha", u"Delta", u"\u00e4rger", u"_x"}) key.Subkey(name).Create();

  std::vector<WString> valueNames;
  RegValue v;
  for (std::uint32_t i = 0; key.EnumValue(i, &v) == RegStatus::Ok; ++i) valueNames.push_back(v.name);
  EXPECT_EQ(valueNames, (std::vector<WString>{u"zeta", u"Alpha", u"beta", u"mid"}));
  // Four values have the indices 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(key.EnumValue(4, &v), RegStatus::NoMoreItems);

  // The order is that of the lower-case character codes and not of a language: "_" (0x5F) comes
  // before "a" (0x61), and "ä" (0xE4) comes after "g". Folding to upper case would put "_x" behind
  // "gamma".
  const std::vector<WString> sorted = {u"_x", u"alpha", u"Beta", u"Delta", u"gamma", u"\u00e4rger"};
  std::vector<WString> keyNames;
  WString name;
  for (std::uint32_t i = 0; key.EnumKey(i, &name) == RegStatus::Ok; ++i) keyNames.push_back(name);
  EXPECT_EQ(keyNames, sorted);
  EXPECT_EQ(key.SubkeyNames(), sorted);
  EXPECT_EQ(key.EnumKey(6, &name), RegStatus::NoMoreItems);
  // A missing key is told apart from the end of a list: NotFound, not NoMoreItems.
  EXPECT_EQ(reg.EnumKey(kLM, u"missing", 0, &name), RegStatus::NotFound);
  EXPECT_EQ(reg.EnumValue(kLM, u"missing", 0, &v), RegStatus::NotFound);
}

// The file must preserve the order in which values were set, since it cannot be worked out from
// the names. Subkeys come back sorted: "M" falls between "a" and "z" only when case is ignored.
TEST_F(RegistryFileTest, EnumerationOrderSurvivesReopening) {
  {
    Registry reg(file_);
    Registry::Batch batch(reg);
    for (const char16_t* name : {u"z", u"a", u"M"}) {
      reg.SetDword(kLM, u"k", name, 0);
      reg.CreateKey(kLM, WString(u"k\\") + name);
    }
  }
  Registry reg(file_);
  std::vector<WString> values;
  for (const RegValue& v : reg.Values(kLM, u"k")) values.push_back(v.name);
  EXPECT_EQ(values, (std::vector<WString>{u"z", u"a", u"M"}));
  EXPECT_EQ(reg.SubkeyNames(kLM, u"k"), (std::vector<WString>{u"a", u"M", u"z"}));
}

// Lookup ignores case, also outside ASCII, while listings show the spelling used at creation.
// Slashes at either end of a key path make no difference.
TEST(RegistryTest, NamesIgnoreCaseAndKeepTheirSpelling) {
  Registry reg;
  bool created = false;
  EXPECT_EQ(reg.CreateKey(kLM, u"Software\\Morvane\\\u00c4rger", &created), RegStatus::Ok);
  EXPECT_TRUE(created);
  EXPECT_EQ(reg.CreateKey(kLM, u"\\SOFTWARE\\MORVANE\\\u00e4RGER\\", &created), RegStatus::Ok);
  // The second call finds the same key, so it succeeds but must reset created to false.
  EXPECT_FALSE(created);
  EXPECT_TRUE(reg.KeyExists(kLM, u"software\\morvane"));
  EXPECT_FALSE(reg.KeyExists(RegRoot::ClassesRoot, u"software\\morvane"));
  EXPECT_EQ(reg.SubkeyNames(kLM, u""), std::vector<WString>{u"Software"});
  EXPECT_EQ(reg.SubkeyNames(kLM, u"SOFTWARE"), std::vector<WString>{u"Morvane"});

  RegKey key = reg.Key(kLM, u"software\\morvane");
  key.SetDword(u"CfG1", 1);
  key.SetDword(u"CFG1", 2);
  std::uint32_t v = 0;
  EXPECT_EQ(key.GetDword(u"cfg1", &v), RegStatus::Ok);
  // The second write replaced the data of the one value, which keeps its first spelling, "CfG1".
  EXPECT_EQ(v, 2u);
  ASSERT_EQ(key.Values().size(), 1u);
  EXPECT_EQ(key.Values()[0].name, u"CfG1");
  EXPECT_EQ(key.DeleteValue(u"cfg1"), RegStatus::Ok);
  EXPECT_EQ(key.DeleteValue(u"cfg1"), RegStatus::NotFound);

  // Value names may hold backslashes; key names may not be empty or too long.
  EXPECT_EQ(key.SetString(u"a\\b", u"x"), RegStatus::Ok);
  EXPECT_TRUE(key.HasValue(u"A\\B"));
  // The backslash in the value name was not taken as a path, so no key "a" appeared.
  EXPECT_FALSE(reg.KeyExists(kLM, u"software\\morvane\\a"));
  // Two backslashes in a row leave an empty name between "a" and "b".
  EXPECT_EQ(reg.CreateKey(kLM, u"a\\\\b"), RegStatus::InvalidParameter);
  EXPECT_EQ(reg.SetDword(kLM, u"a\\\\b", u"v", 1), RegStatus::InvalidParameter);
  EXPECT_EQ(reg.CreateKey(kLM, WString(256, u'k')), RegStatus::InvalidParameter);
  EXPECT_EQ(reg.CreateKey(kLM, WString(255, u'k')), RegStatus::Ok);
  // The refused path also began with "a". That key must not exist, as a refusal leaves no
  // half-made path behind.
  EXPECT_FALSE(reg.KeyExists(kLM, u"a"));
}

TEST(RegistryTest, DeleteKeyTakesItsSubtree) {
  Registry reg;
  reg.SetDword(kLM, u"Top\\Tour\\One", u"Visible", 1);
  reg.SetDword(kLM, u"Top\\Tour\\One\\Deeper", u"x", 1);
  reg.SetDword(kLM, u"Top\\Tour\\Two", u"Visible", 0);
  reg.SetDword(kLM, u"Top\\Map", u"x", 1);

  EXPECT_EQ(reg.DeleteKey(kLM, u"top\\TOUR"), RegStatus::Ok);
  EXPECT_FALSE(reg.KeyExists(kLM, u"Top\\Tour"));
  EXPECT_FALSE(reg.KeyExists(kLM, u"Top\\Tour\\One\\Deeper"));
  EXPECT_EQ(reg.SubkeyNames(kLM, u"Top"), std::vector<WString>{u"Map"});
  EXPECT_EQ(reg.DeleteKey(kLM, u"Top\\Tour"), RegStatus::NotFound);
  EXPECT_EQ(reg.DeleteKey(kLM, u"No\\Such"), RegStatus::NotFound);
  // The path names the root itself, which cannot be deleted.
  EXPECT_EQ(reg.DeleteKey(kLM, u"\\"), RegStatus::InvalidParameter);

  // Creating the key again must not bring back the old "Visible" value or the "Deeper" subkey.
  reg.CreateKey(kLM, u"Top\\Tour\\One");  // comes back empty
  EXPECT_TRUE(reg.Values(kLM, u"Top\\Tour\\One").empty());
  EXPECT_TRUE(reg.SubkeyNames(kLM, u"Top\\Tour\\One").empty());
}

// Both stores use the same key and value names with different data, so anything shared between
// them would show up as a wrong number.
TEST_F(RegistryFileTest, TwoStoresDoNotShareState) {
  std::filesystem::path other = dir_ / "other.dat";
  {
    Registry a(file_);
    Registry b(other);
    a.SetDword(kLM, kApp, u"cfg1", 1);
    b.SetDword(kLM, kApp, u"cfg1", 2);
    b.SetString(RegRoot::ClassesRoot, u".tur", u"", u"turfile");
    // Ends before a does, as locals are destroyed in reverse order. No Commit is called, so the
    // check for cfg4 below shows that the end of the batch writes by itself.
    Registry::Batch batchOfA(a);  // defers a's writes only
    a.SetDword(kLM, kApp, u"cfg4", 4);
    b.SetDword(kLM, kApp, u"cfg4", 5);
    EXPECT_FALSE(a.KeyExists(RegRoot::ClassesRoot, u".tur"));
    // A third instance opened on b's file already sees cfg1 and cfg4, because b still writes
    // through while a is batching.
    EXPECT_EQ(Registry(other).Values(kLM, kApp).size(), 2u);
  }
  Registry a(file_);
  Registry b(other);
  std::uint32_t va = 0, vb = 0;
  a.GetDword(kLM, kApp, u"cfg1", &va);
  b.GetDword(kLM, kApp, u"cfg1", &vb);
  EXPECT_EQ(va, 1u);
  EXPECT_EQ(vb, 2u);
  a.GetDword(kLM, kApp, u"cfg4", &va);
  EXPECT_EQ(va, 4u);
  EXPECT_FALSE(a.KeyExists(RegRoot::ClassesRoot, u".tur"));
  EXPECT_TRUE(b.KeyExists(RegRoot::ClassesRoot, u".tur"));
}

// Outside a batch each change is on disk when the call returns. Inside nested batches nothing is
// written until the outermost one commits or ends, unless Flush is called.
TEST_F(RegistryFileTest, WritesThroughUnlessBatched) {
  // Opens a new instance for each question, so the answer comes from the file and not from the
  // memory of reg.
  auto seen = [&](WStringView name) { return Registry(file_).HasValue(kLM, kApp, name); };
  // A write replaces the file with a new one, so an unchanged inode number means that nothing was
  // written. Gives 0 when the file is missing.
  auto inode = [&] {
    struct stat st {};
    return ::stat(file_.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  Registry reg(file_);
  reg.SetDword(kLM, kApp, u"direct", 1);
  EXPECT_TRUE(seen(u"direct"));
  ino_t before = inode();
  EXPECT_EQ(reg.SetDword(kLM, kApp, u"direct", 1), RegStatus::Ok);  // unchanged: no write
  // The key exists already, so this changes nothing and must not write either.
  EXPECT_EQ(reg.CreateKey(kLM, kApp), RegStatus::Ok);
  EXPECT_EQ(inode(), before);
  {
    Registry::Batch outer(reg);
    {
      Registry::Batch inner(reg);
      for (int i = 0; i < 30; ++i) reg.SetDword(kLM, kApp, WFormat("b%d", i), i);
      // Reports Ok although nothing has been written yet; the outer batch still holds the changes
      // back.
      EXPECT_EQ(inner.Commit(), RegStatus::Ok);
    }
    EXPECT_FALSE(seen(u"b0"));  // still inside the outer batch
    EXPECT_EQ(inode(), before);
    reg.DeleteValue(kLM, kApp, u"direct");
    // The value is gone from reg, but the file still holds the state from before the batch.
    EXPECT_TRUE(seen(u"direct"));
    EXPECT_EQ(outer.Commit(), RegStatus::Ok);
    EXPECT_TRUE(seen(u"b29"));
    EXPECT_FALSE(seen(u"direct"));
  }
  {
    Registry::Batch batch(reg);
    reg.SetDword(kLM, kApp, u"flushed", 1);
    // Writes at once even though a batch is open.
    EXPECT_EQ(reg.Flush(), RegStatus::Ok);
    EXPECT_TRUE(seen(u"flushed"));
  }
  // The temporary file used for writing must not be left behind after the last write.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "registry.dat.tmp"));
}

// A file that is not exactly what was written is refused as a whole and renamed to
// "registry.dat.corrupt", so its bytes stay available. The store then starts empty, and no part of
// the damaged data is loaded.
TEST_F(RegistryFileTest, DamagedFileIsSetAsideAndNotOverwritten) {
  {
    Registry reg(file_);
    Registry::Batch batch(reg);
    reg.SetString(kLM, kApp, u"Folders", u"\\My Documents\\Tessory;\\SD-Card");
    reg.SetDword(kLM, kApp, u"cfg1", 0xA3AF0010u);
    reg.SetBinary(kLM, u"b", u"x", std::vector<std::uint8_t>{0, 10, 13, 255});
  }
  const std::string good = ReadFile(file_);
  ASSERT_FALSE(good.empty());
  std::filesystem::path aside = dir_ / "registry.dat.corrupt";

  std::vector<std::string> damaged;
  // Tries every shorter length. Length 0 counts too: an empty file is Corrupt, not Missing.
  for (std::size_t n = 0; n < good.size(); ++n) damaged.push_back(good.substr(0, n));  // torn
  // Every seventh byte keeps the number of rounds down. The flip can turn "0" into "4", which
  // still reads as valid text, so syntax checks alone would not notice it.
  for (std::size_t i = 0; i < good.size(); i += 7) {                                   // one bit flipped
    std::string flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x04);
    damaged.push_back(flipped);
  }
  damaged.push_back(good + "[HKEY_LOCAL_MACHINE\\extra]\n");  // appended after the end line
  // The length is given because the text begins with a NUL, which would otherwise end it at once.
  damaged.push_back(std::string("\0\xff garbage", 10));

  for (const std::string& bytes : damaged) {
    WriteFile(file_, bytes);
    Registry reg(file_);
    ASSERT_EQ(reg.Loaded(), Registry::LoadResult::Corrupt) << bytes.size();
    EXPECT_TRUE(reg.SubkeyNames(kLM, u"").empty());
    // The damaged file was moved and not copied. Each round also replaces the set-aside file of
    // the round before.
    EXPECT_FALSE(std::filesystem::exists(file_));
    ASSERT_EQ(ReadFile(aside), bytes);
  }

  // After setting aside, the store works and writes a fresh file.
  WriteFile(file_, "junk");
  {
    Registry reg(file_);
    EXPECT_EQ(reg.SetDword(kLM, kApp, u"cfg1", 1), RegStatus::Ok);
  }
  // Writing the fresh file must not disturb the damaged one that was set aside.
  EXPECT_EQ(ReadFile(aside), "junk");
  {
    Registry reg(file_);
    EXPECT_EQ(reg.Loaded(), Registry::LoadResult::Loaded);
    EXPECT_EQ(reg.Values(kLM, kApp).size(), 1u);
  }

  // When it cannot be set aside, the damaged file is left alone.
  std::filesystem::remove(aside);
  // A folder with something in it now occupies the name, so the rename cannot succeed. The old
  // set-aside file had to be removed first to make room for the folder.
  std::filesystem::create_directories(aside / "occupied");
  WriteFile(file_, "junk");
  {
    Registry reg(file_);
    EXPECT_EQ(reg.Loaded(), Registry::LoadResult::Corrupt);
    // Writing would destroy the only copy of the damaged data, so the store refuses and reports
    // WriteFault. The change is still kept in memory.
    EXPECT_EQ(reg.SetDword(kLM, kApp, u"cfg1", 1), RegStatus::WriteFault);
    EXPECT_TRUE(reg.HasValue(kLM, kApp, u"cfg1"));
  }
  // Read after reg is gone, so this also shows that its destruction wrote nothing.
  EXPECT_EQ(ReadFile(file_), "junk");
}

// WriteFault does not undo a change: the value stays readable in memory, and a later Flush tries
// again and reports the failure again.
TEST_F(RegistryFileTest, FailedWriteKeepsChangeAndReports) {
  WriteFile(dir_ / "plainfile", "x");
  // "plainfile" is an ordinary file, so no folder of that name can be made to hold the registry.
  Registry reg(dir_ / "plainfile" / "registry.dat");  // its folder cannot exist
  EXPECT_EQ(reg.Loaded(), Registry::LoadResult::Missing);
  EXPECT_EQ(reg.SetDword(kLM, kApp, u"cfg1", 7), RegStatus::WriteFault);
  std::uint32_t v = 0;
  EXPECT_EQ(reg.GetDword(kLM, kApp, u"cfg1", &v), RegStatus::Ok);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(reg.Flush(), RegStatus::WriteFault);
  Registry::Batch batch(reg);
  // Inside a batch no write is attempted, so the call reports Ok. The failure appears only at
  // Commit, whose result callers must therefore check.
  EXPECT_EQ(reg.SetDword(kLM, kApp, u"cfg4", 1), RegStatus::Ok);
  EXPECT_EQ(batch.Commit(), RegStatus::WriteFault);
}

// Only the full names are accepted, in any case. HKEY_USERS is mapped to the same root as
// HKEY_CURRENT_USER; the short form and a trailing backslash give no root.
TEST(RegistryTest, RootNames) {
  EXPECT_EQ(ParseRegRoot(u"HKEY_LOCAL_MACHINE"), RegRoot::LocalMachine);
  EXPECT_EQ(ParseRegRoot(u"hkey_classes_root"), RegRoot::ClassesRoot);
  EXPECT_EQ(ParseRegRoot(u"HKEY_CURRENT_USER"), RegRoot::CurrentUser);
  EXPECT_EQ(ParseRegRoot(u"HKEY_USERS"), RegRoot::CurrentUser);
  EXPECT_EQ(ParseRegRoot(u"HKLM"), std::nullopt);
  EXPECT_EQ(ParseRegRoot(u"HKEY_LOCAL_MACHINE\\"), std::nullopt);
  EXPECT_EQ(RegRootName(RegRoot::ClassesRoot), u"HKEY_CLASSES_ROOT");
}

// Four threads each fill their own key while reading a neighbour's, so reads and writes overlap:
// thread 0 reads T1, and thread 3 reads T0.
TEST(RegistryTest, ConcurrentWritersAndReaders) {
  Registry reg;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&reg, t] {
      RegKey key = reg.Key(kLM, WFormat("T%d", t));
      for (int i = 0; i < 500; ++i) {
        key.SetDword(WFormat("v%d", i), static_cast<std::uint32_t>(i));
        reg.Values(kLM, WFormat("T%d", (t + 1) % 4));
        // Happens for i = 0, 50, up to 450. All threads create the same 10 names, which must end
        // up as 10 keys and not 40.
        if (i % 50 == 0) reg.Key(kLM, u"shared").Subkey(WFormat("%d", i)).Create();
      }
    });
  }
  // All threads must end before the counts are taken, and before reg, which they use by reference,
  // is destroyed.
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(reg.Values(kLM, WFormat("T%d", t)).size(), 500u);
  EXPECT_EQ(reg.SubkeyNames(kLM, u"shared").size(), 10u);
}

}  // namespace
}  // namespace qf
