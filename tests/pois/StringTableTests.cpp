// The built-in English strings, the catalog format of language modules, the
// shipped German module and the language switch that loads it.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "geo/Formats.h"
#include "platform/DeviceFileSystem.h"
#include "platform/StringTable.h"
#include "pois/Manager.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace qf {
namespace {

std::string U8(WStringView text) { return ToUtf8(text); }

// Binary mode keeps CR LF pairs and other bytes as they are stored. A file that cannot be opened
// gives an empty string, which the German module test checks before it parses.
std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name ends in .DLL, but the content is text in the catalog format: GermanModuleTest passes
// these bytes straight to ParseStringCatalog.
std::filesystem::path ShippedGerman() { return DefaultProgramDataFolder() / "ZubDEU.DLL"; }

// The printf conversions of a text, in order ("%s", "%ld", "%2.2d" ...).
std::vector<std::string> Conversions(WStringView text) {
  const std::string s = U8(text);
  std::vector<std::string> found;
  // From each '%', j runs over flags, width, precision and length letters to the conversion
  // character. In "%2.2d" it passes "2.2", stops at 'd' and stores all five characters.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < s.size() && std::string_view("-+ #0123456789.hlLqjzt").find(s[j]) != std::string_view::npos) ++j;
    // The text ended before a conversion character came, so the rest is no conversion.
    if (j >= s.size()) break;
    found.push_back(s.substr(i, j - i + 1));
    // Goes on behind the conversion character. "%%" is therefore stored as one item, and its
    // second sign does not start another.
    i = j;
  }
  return found;
}

TEST(EnglishStringsTest, TableIsOrderedAndHoldsTheQuotedTexts) {
  const std::vector<unsigned> ids = EnglishStringIds();
  ASSERT_FALSE(ids.empty());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // is_sorted accepts equal neighbours, so duplicates need this check of their own.
  EXPECT_EQ(std::set<unsigned>(ids.begin(), ids.end()).size(), ids.size()) << "an id appears twice";
  // Every id is found by the lookup (which relies on the order).
  for (unsigned id : ids) EXPECT_FALSE(EnglishString(id).empty()) << id;
  struct Case {
    unsigned id;
    const char* text;
  };
  const Case cases[] = {
      {40216, "Dest: "},
      {40137, "Do you like to close %s ?"},
      {40139, "Close"},
      {61, "New Tour"},
      {62, "TOUR Files\n*.tur\n\n"},
      {54, "Tour"},
      {56, "POI"},
      {40088, "%ld track points and %ld waypoints/POI's imported!"},
      {40168,
       "You are about to remove the tour from the manager.\r\n\r\nDo you want to remove the tour file '%s' as well?"},
  };
  // Counts on no language module being loaded, since LoadString prefers the texts of a loaded
  // module. LanguageSwitchTest releases its module in the destructor for that reason.
  for (const Case& c : cases) EXPECT_EQ(U8(LoadString(c.id)), c.text) << c.id;
  EXPECT_TRUE(LoadString(1).empty());
  // The neighbour of the used id 40216: the lookup must match exactly and not return the nearest
  // entry.
  EXPECT_TRUE(LoadString(40217).empty());
}

TEST(StringCatalogTest, ParsesLinesEscapesAndSkipsMalformedOnes) {
  const std::string text =
      "\xEF\xBB\xBFQUILLFER-STRINGS 1\r\n"
      "# comment\n"
      "\n"
      "61\tNeue Tour\r\n"
      "62\tA\\nB\\r\\tC\\\\D\\x\n"
      "40216\tZiel: \n"
      "abc\tletters\n"
      "0\tzero\n"
      "70000\ttoo large\n"
      "123456\ttoo long\n"
      "54 no tab\n"
      "\tno id\n"
      "61\tlater wins\n"
      "64\t\n"
      "65\tÜmlaut";
  const std::optional<StringCatalog> catalog = ParseStringCatalog(text);
  ASSERT_TRUE(catalog);
  // Five ids remain: 61, 62, 64, 65 and 40216. The second line for 61 replaces the first, an empty
  // text still counts as an entry, and the last line is read without a line feed.
  EXPECT_EQ(catalog->texts.size(), 5u);
  EXPECT_EQ(U8(catalog->texts.at(61)), "later wins");
  // An unknown escape such as \x stays in the text with its backslash.
  EXPECT_EQ(U8(catalog->texts.at(62)), "A\nB\r\tC\\D\\x");
  EXPECT_EQ(U8(catalog->texts.at(40216)), "Ziel: ");
  EXPECT_EQ(U8(catalog->texts.at(64)), "");
  EXPECT_EQ(U8(catalog->texts.at(65)), "Ümlaut");
  // The six are the letters, the zero, the two numbers that are too large or too long, the line
  // without a tab and the one without an id. The comment, the blank line and the repeated id are
  // not counted.
  EXPECT_EQ(catalog->ignoredLines, 6u);
}

TEST(StringCatalogTest, RefusesWhatIsNoCatalog) {
  EXPECT_FALSE(ParseStringCatalog(""));
  EXPECT_FALSE(ParseStringCatalog("61\tNeue Tour\n"));
  EXPECT_FALSE(ParseStringCatalog("QUILLFER-STRINGS 2\n61\tx\n"));
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, the
  // E would become part of \x7F.
  EXPECT_FALSE(
      ParseStringCatalog("\x7F"
                         "ELF\x02\x01"));
  // The header is valid and the length is one byte over the cap, so the size alone is the reason
  // for the refusal.
  std::string big = "QUILLFER-STRINGS 1\n";
  big.resize(kMaxCatalogBytes + 1, 'x');
  EXPECT_FALSE(ParseStringCatalog(big));
  // A text longer than the cap is dropped, the rest kept.
  const std::string longText = "QUILLFER-STRINGS 1\n61\t" + std::string(kMaxStringChars + 1, 'a') + "\n62\tok\n";
  const std::optional<StringCatalog> catalog = ParseStringCatalog(longText);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->texts.count(61), 0u);
  EXPECT_EQ(U8(catalog->texts.at(62)), "ok");
}

TEST(StringCatalogTest, EscapedTextsReadBackUnchanged) {
  // The second text holds a backslash and the letter n, not a line feed. It only survives if the
  // backslash itself is escaped; otherwise reading would turn the pair into a line break.
  const WString texts[] = {u"TOUR Files\n*.tur\n\n", u"a\\nb", u"\r\n\t\\", u"Grüße %s", u"trailing \\"};
  std::string file = std::string(kStringCatalogMagic) + "\n";
  unsigned id = 100;
  for (const WString& t : texts) file += std::to_string(id++) + "\t" + EscapeCatalogText(t) + "\n";
  const std::optional<StringCatalog> catalog = ParseStringCatalog(file);
  ASSERT_TRUE(catalog);
  // Restarts the numbering so that each text meets the id it was written under.
  id = 100;
  for (const WString& t : texts) EXPECT_EQ(catalog->texts.at(id++), t);
}

TEST(FormatTextTest, FillsConversionsWithoutPrintf) {
  struct Case {
    const char16_t* format;
    std::vector<WStringView> args;
    const char* text;
  };
  // Arguments arrive as finished text, so width and precision are read over but not applied:
  // "%2.2d" with "7" gives "7", not "07". "%%" uses up no argument, a conversion without an
  // argument left gives nothing, and one that the text cuts off stays as written.
  const Case cases[] = {
      {u"Do you like to close %s ?", {u"CL1"}, "Do you like to close CL1 ?"},
      {u"%ld track points and %ld waypoints", {u"12", u"3"}, "12 track points and 3 waypoints"},
      {u"%2.2d/%-5s|", {u"7", u"x"}, "7/x|"},
      {u"100%% of %s", {u"it"}, "100% of it"},
      {u"%s and %s and %n", {u"one"}, "one and  and "},
      {u"ends in %", {}, "ends in %"},
      {u"odd %l", {u"a"}, "odd %l"},
  };
  for (const Case& c : cases) {
    WString out;
    // The braced argument list has a fixed length in the source, so each size needs its own call.
    // The default branch passes exactly two; a row with three arguments needs a new case.
    switch (c.args.size()) {
      case 0: out = FormatText(c.format, {}); break;
      case 1: out = FormatText(c.format, {c.args[0]}); break;
      default: out = FormatText(c.format, {c.args[0], c.args[1]}); break;
    }
    EXPECT_EQ(U8(out), c.text) << U8(c.format);
  }
}

TEST(GermanModuleTest, TranslatesEveryEnglishStringKeepingItsConversions) {
  const std::string bytes = ReadHostFile(ShippedGerman());
  ASSERT_FALSE(bytes.empty()) << ShippedGerman();
  const std::optional<StringCatalog> german = ParseStringCatalog(bytes);
  ASSERT_TRUE(german);
  EXPECT_EQ(german->ignoredLines, 0u);
  for (unsigned id : EnglishStringIds()) {
    auto it = german->texts.find(id);
    ASSERT_NE(it, german->texts.end()) << "no German text for " << id;
    // FormatText hands out its arguments by position, so a translation must keep the same
    // conversions in the same order as the English text.
    EXPECT_EQ(Conversions(it->second), Conversions(EnglishString(id))) << id;
  }
  EXPECT_EQ(U8(german->texts.at(40216)), "Ziel: ");
  // Registry key and folder names, not words to translate.
  EXPECT_EQ(U8(german->texts.at(54)), "Tour");
  EXPECT_EQ(U8(german->texts.at(56)), "POI");
  // Filter lists keep their shape: pairs, each part ended by a line feed.
  EXPECT_EQ(U8(german->texts.at(62)), "TOUR-Dateien\n*.tur\n\n");
}

// The switch with a program folder of its own.
class LanguageSwitchTest : public ::testing::Test {
 protected:
  LanguageSwitchTest() : fs(dir / "root", kDefaultProgramFolder, dir / "program") {
    std::filesystem::create_directories(dir / "program");
    std::filesystem::copy_file(ShippedGerman(), dir / "program" / "ZubDEU.DLL");
    platform.Install(&fs);
    // Format settings are shared by the whole process and SetLanguage changes the east letter, so
    // the values found here are put back at the end.
    saved = CurrentFormatSettings();
    // Module and Manager outlive a single test; each one starts without a loaded module, whatever
    // ran before.
    ReleaseLanguageModule();
    Manager::Instance().Reset();
  }
  ~LanguageSwitchTest() override {
    ReleaseLanguageModule();
    Manager::Instance().Reset();
    // Comes last so that it overrides anything the two calls above may change in the settings.
    SetFormatSettings(saved);
  }
  void WriteModule(const char* name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the module is complete on disk
    // before SetLanguage looks for it.
    std::ofstream(dir / "program" / name, std::ios::binary) << bytes;
  }

  // Declared before fs, whose constructor needs its path, and therefore also removed after fs and
  // platform are gone.
  testing::TempDir dir;
  DeviceFileSystem fs;
  testing::FakePlatform platform;
  FormatSettings saved;
};

TEST_F(LanguageSwitchTest, GermanAppliedTwiceLoadsOnce) {
  Manager& m = Manager::Instance();
  // The counter runs on through the process, so only the difference from here tells how many files
  // this test read.
  const unsigned before = LanguageModuleReads();
  m.SetLanguage(u"DEU");
  m.SetLanguage(u"DEU");
  EXPECT_EQ(LanguageModuleReads(), before + 1);
  EXPECT_EQ(U8(LoadedLanguageModule()), "DEU");
  EXPECT_EQ(U8(LoadString(40216)), "Ziel: ");
  EXPECT_EQ(CurrentFormatSettings().eastLetter, u'O');
  EXPECT_EQ(m.mapImagePresent, 15);
  EXPECT_EQ(m.mapImageMissing, 12);

  m.SetLanguage(u"");
  EXPECT_EQ(U8(LoadedLanguageModule()), "");
  EXPECT_EQ(U8(LoadString(40216)), "Dest: ");
  EXPECT_EQ(CurrentFormatSettings().eastLetter, u'E');
  EXPECT_EQ(m.mapImagePresent, 16);
  EXPECT_EQ(m.mapImageMissing, 13);
  // Going back to the built-in English reads no file.
  EXPECT_EQ(LanguageModuleReads(), before + 1);
}

TEST_F(LanguageSwitchTest, MissingOrBrokenModulesFallBackToEnglish) {
  WriteModule("ZubBAD.DLL", "MZ\x90\x00 a real library, not a catalog");
  WriteModule("ZubPAR.DLL", "QUILLFER-STRINGS 1\n40216\tPartial: \n");
  Manager& m = Manager::Instance();
  m.SetLanguage(u"DEU");
  ASSERT_EQ(CurrentFormatSettings().eastLetter, u'O');
  struct Case {
    const char16_t* code;
    const char* dest;
    const char* loaded;
  };
  const Case cases[] = {
      {u"SWE", "Dest: ", ""},        // no ZubSWE.DLL
      {u"BAD", "Dest: ", ""},        // no catalog
      {u"..\\x", "Dest: ", ""},      // never part of a path
      {u"PAR", "Partial: ", "PAR"},  // loaded; what it lacks stays English
  };
  for (const Case& c : cases) {
    // With "Ziel: " in place beforehand, a failed switch that kept the old module would show up in
    // the checks below.
    m.SetLanguage(u"DEU");  // a German start each time
    m.SetLanguage(c.code);
    EXPECT_EQ(U8(LoadString(40216)), c.dest) << U8(c.code);
    EXPECT_EQ(U8(LoadedLanguageModule()), c.loaded) << U8(c.code);
    // Not even the partial module has this id, so its text must come from the English table and
    // not from the German module loaded before.
    EXPECT_EQ(U8(LoadString(40139)), "Close") << U8(c.code);
  }
  // A failed load is English: east letter and images too.
  m.SetLanguage(u"DEU");
  m.SetLanguage(u"SWE");
  EXPECT_EQ(CurrentFormatSettings().eastLetter, u'E');
  EXPECT_EQ(m.mapImagePresent, 16);
}

// The east letter and image numbers depend on whether the load succeeds. From German to a Swedish
// module that loads they stay at O and 15; when that module is missing, as in the test above, they
// go back to E and 16.
TEST_F(LanguageSwitchTest, AnotherLoadedLanguageKeepsLetterAndImages) {
  WriteModule("ZubSWE.DLL", "QUILLFER-STRINGS 1\n40216\tMål: \n");
  Manager& m = Manager::Instance();
  m.SetLanguage(u"DEU");
  m.SetLanguage(u"SWE");
  EXPECT_EQ(U8(LoadString(40216)), "Mål: ");
  EXPECT_EQ(CurrentFormatSettings().eastLetter, u'O');
  EXPECT_EQ(m.mapImagePresent, 15);
}

}  // namespace
}  // namespace qf
