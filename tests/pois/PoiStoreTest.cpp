/*
 * Checks the store of map symbols: the fixed categories, the scan of the symbol folder, the anchor
 * points read from hotspot.txt and the point that is pending for editing. Bitmaps are built byte
 * by byte, written to a host folder and then found by ScanSymbols, which must run before symbols
 * can be looked up. The parsing of hotspot lines and of bitmap headers is also tested directly,
 * without the store. The store is a singleton, so tests depend on its being reset between them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "PoiTestSupport.h"
#include "platform/DeviceFileSystem.h"
#include "pois/PoiStore.h"
#include "pois/SymbolBitmap.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

namespace qf {
namespace {

using testing::PoiTestEnv;

// Writes the low byte first, the byte order of BMP files, and drops the bits above 16. The buffer
// must already reach to at + 1.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Byte i takes the bits from 8 * i upwards, so the lowest byte comes first. Negative sizes arrive
// here already cast to their two's complement.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An uncompressed 24-bit BMP of the given size.
std::vector<std::uint8_t> Bmp(std::int32_t width, std::int32_t height, std::uint32_t bits = 24) {
  // Rows are padded to a multiple of four bytes. Three pixels of 24 bits need 9 bytes: (72 + 31) /
  // 32 = 3, times 4 gives 12.
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * bits + 31) / 32 * 4;
  // A negative height is how a BMP says that its top row comes first; the number of rows is the
  // same either way.
  const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
  // 14 bytes of file header and 40 of info header come before the pixels, so a 3 by 2 image has 54
  // + 24 = 78 bytes. Header fields not set below keep the filler 0x7F.
  std::vector<std::uint8_t> b(54 + stride * rows, 0x7F);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 6, 0);
  // Offset 10 holds the start of the pixels, 14 the size of the info header, 18 and 22 the width
  // and height, 26 the planes, 28 the bit depth and 30 the compression. The broken headers further
  // down patch these same places.
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(width));
  Put32(b, 22, static_cast<std::uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, bits);
  Put32(b, 30, 0);
  return b;
}

// Creates missing folders first, as opening a stream does not. Binary mode keeps the bytes as
// given on hosts that would translate line ends.
void WriteHost(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// Goes through the byte version, so the mixed line ends of the hotspot test reach the file
// unchanged.
void WriteHost(const std::filesystem::path& p, const std::string& text) {
  WriteHost(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Keeps the order of the store, so comparing the result checks the sorting along with the content.
std::vector<std::string> Names(const PoiStore& store) {
  std::vector<std::string> names;
  for (const Symbol& s : store.Symbols()) names.push_back(s.name);
  return names;
}

class PoiStoreTest : public ::testing::Test {
 protected:
  // The host side of the folder that ScanSymbols reads. Tests fill it before they scan.
  std::filesystem::path SymbolFolder() const { return env.Program() / "POI"; }
  PoiTestEnv env;
};

TEST_F(PoiStoreTest, CategoriesHoldTheLegacyCodes) {
  const PoiStore& store = PoiStore::Instance();
  struct Case {
    std::uint32_t code;
    const char* name;
  };
  // Samples from two blocks of codes, 512 to 537 and 768 to 775. These are 26 and 8 codes, the 34
  // categories counted below.
  const Case cases[] = {{512, "Tanken"},         {515, "change"},       {521, "Text"},     {522, "Bild"},
                        {524, "Aussichtspunkt"}, {527, "Youth Hostel"}, {535, "Datemark"}, {537, "outdoor"},
                        {768, "Summit"},         {772, "Dive Site"},    {775, "Harbour"}};
  for (const Case& c : cases) {
    ASSERT_NE(store.CategoryName(c.code), nullptr) << c.code;
    EXPECT_STREQ(store.CategoryName(c.code), c.name) << c.code;
  }
  // The codes just outside both blocks, plus 0 and the code of named symbols. An unknown code
  // gives a null pointer, so callers have to check before they use the name.
  for (std::uint32_t unknown : {0u, 511u, 538u, 767u, 776u, kRecordNamedSymbol})
    EXPECT_EQ(store.CategoryName(unknown), nullptr) << unknown;
  EXPECT_EQ(store.Categories().size(), 34u);
  // Strictly ascending order also rules out a code that is listed twice.
  for (std::size_t i = 1; i < store.Categories().size(); ++i)
    EXPECT_LT(store.Categories()[i - 1].code, store.Categories()[i].code);
}

TEST_F(PoiStoreTest, ScanKeepsTheFirstOfNamesEqualIgnoringCase) {
  // The two names differ in case alone, so the host file system must tell case apart. The
  // different sizes show later which of the files was kept.
  WriteHost(SymbolFolder() / "Cache.bmp", Bmp(3, 2));
  WriteHost(SymbolFolder() / "cache.BMP", Bmp(5, 5));
  WriteHost(SymbolFolder() / "1x.bmp", std::string("not a bitmap"));
  WriteHost(SymbolFolder() / "notes.txt", std::string("ignored"));

  PoiStore& store = PoiStore::Instance();
  store.ScanSymbols();
  EXPECT_EQ(Names(store), (std::vector<std::string>{"1x", "Cache", "GeoCache"}));
  // Three symbols are listed but two are counted. The rescan test counts GeoCache and its valid
  // files in full, so the one left out here is "1x".
  EXPECT_EQ(store.NamedCount(), 2u);

  const Symbol* cache = store.FindSymbol("CACHE");
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->name, "Cache");
  EXPECT_EQ(cache->bitmap.file, SymbolFolder() / "Cache.bmp");
  EXPECT_EQ(cache->bitmap.width, 3);
  EXPECT_EQ(cache->bitmap.height, 2);
  // -1 stands for an anchor that was not set.
  EXPECT_EQ(cache->hotspotX, -1);  // no hotspot.txt
  EXPECT_EQ(cache->hotspotY, -1);

  const Symbol* junk = store.FindSymbol("1x");
  ASSERT_NE(junk, nullptr);
  EXPECT_FALSE(junk->bitmap.Valid());  // listed without a bitmap

  const Symbol* geoCache = store.FindSymbol("geocache");
  ASSERT_NE(geoCache, nullptr);
  EXPECT_EQ(geoCache->bitmap.resourceId, kGeoCacheBitmapResource);
  EXPECT_EQ(store.FindSymbol("notes"), nullptr);
  // A lookup needs the whole name; the beginning of one is not enough.
  EXPECT_EQ(store.FindSymbol("Cach"), nullptr);

  // The progress window: the folder in its text, two steps per file.
  const auto windows = env.platform.progress.created();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].initialText, u"Scanning directories...");
  EXPECT_EQ(windows[0].window->text(), u"Scanning \\Program Files\\Quillfer\\POI\\");
  EXPECT_EQ(windows[0].window->percents(), (std::vector<int>{0, 2, 4}));
  EXPECT_TRUE(windows[0].window->Closed());
}

TEST_F(PoiStoreTest, RescanReplacesTheList) {
  WriteHost(SymbolFolder() / "Hotel.bmp", Bmp(2, 2));
  WriteHost(SymbolFolder() / "Zoo.bmp", Bmp(2, 2));
  PoiStore& store = PoiStore::Instance();
  store.ScanSymbols();
  EXPECT_EQ(Names(store), (std::vector<std::string>{"GeoCache", "Hotel", "Zoo"}));
  EXPECT_EQ(store.NamedCount(), 3u);

  // Removed between two scans, so an entry carried over from the first would show up in the names
  // and in the count.
  std::filesystem::remove(SymbolFolder() / "Zoo.bmp");
  store.ScanSymbols();
  EXPECT_EQ(Names(store), (std::vector<std::string>{"GeoCache", "Hotel"}));
  EXPECT_EQ(store.NamedCount(), 2u);

  // Without the folder only the built-in symbol remains.
  std::filesystem::remove_all(SymbolFolder());
  store.ScanSymbols();
  EXPECT_EQ(Names(store), (std::vector<std::string>{"GeoCache"}));
  EXPECT_EQ(store.NamedCount(), 1u);
}

// The file mixes CR LF, a lone CR, a lone LF, an empty line and a last line without an end, and
// each must still be split correctly. Junk and unknown names are passed over without stopping the
// rest. GeoCache gets its anchor although it has no file in the folder.
TEST_F(PoiStoreTest, HotspotFileSetsTheAnchorsOfKnownSymbols) {
  WriteHost(SymbolFolder() / "Cache.bmp", Bmp(2, 2));
  WriteHost(SymbolFolder() / "Hotel.bmp", Bmp(2, 2));
  WriteHost(SymbolFolder() / "Summit.bmp", Bmp(2, 2));
  WriteHost(SymbolFolder() / "hotspot.txt",
            std::string("Cache: 7,9\r\nhotel.bmp 12,-3\rjunk line\n\nNosuch: 1,2\r\nGeoCache:4,5"));
  PoiStore& store = PoiStore::Instance();
  store.ScanSymbols();
  EXPECT_EQ(store.FindSymbol("Cache")->hotspotX, 7);
  EXPECT_EQ(store.FindSymbol("Cache")->hotspotY, 9);
  EXPECT_EQ(store.FindSymbol("Hotel")->hotspotX, 12);
  EXPECT_EQ(store.FindSymbol("Hotel")->hotspotY, -3);
  EXPECT_EQ(store.FindSymbol("GeoCache")->hotspotX, 4);
  EXPECT_EQ(store.FindSymbol("Summit")->hotspotX, -1);
  EXPECT_EQ(store.FindSymbol("Summit")->hotspotY, -1);
}

// A line counts whole or not at all: "Cache: 7" has a good x but no y, and both values stay at -1.
TEST(HotspotLines, OnlyWholeLinesOfKnownSymbolsCount) {
  struct Case {
    const char* line;
    std::int32_t x, y;  // -1, -1: ignored
  };
  const Case cases[] = {
      {"Cache: 7,9", 7, 9},    {"Cache.bmp 7,9", 7, 9},  // the name ends at the dot
      {"cache:7,9", 7, 9},                               // names ignore case
      {"Cache: 7, 9", 7, 9},                             // blanks before y are skipped
      {"Cache :7,9", -1, -1},                            // the blank belongs to the name
      {"Cache: -7,9", 7, 9},                             // the separator swallows the sign
      {"Cache: 7,-9", 7, -9},  {"Cache: 7", -1, -1},     // no y
      {"Cache: 7 ,9", -1, -1},                           // the comma must follow x
      {"Cache 7,9", -1, -1},                             // no colon or dot
      {"Cache:", -1, -1},      {":7,9", -1, -1},
      {"Other: 1,2", -1, -1},  {"Cache: 99999999999,1", -1, -1},  // out of range
  };
  for (const Case& c : cases) {
    // A new list for each case, so the anchors start unset and an ignored line cannot show the
    // values of the one before.
    std::vector<Symbol> symbols(1);
    symbols[0].name = "Cache";
    ApplyHotspots(symbols, c.line);
    EXPECT_EQ(symbols[0].hotspotX, c.x) << c.line;
    EXPECT_EQ(symbols[0].hotspotY, c.y) << c.line;
  }
}

TEST(HotspotLines, OnlyTheFirst4096BytesAreRead) {
  std::vector<Symbol> symbols(2);
  symbols[0].name = "A";
  symbols[1].name = "B";
  std::string text = "A: 1,2\n";
  // The first line takes 7 bytes and the filler 4086, which makes 4093. With the line feed after
  // it, just "B:" still falls within the 4096 bytes, and a line without numbers is ignored.
  text.append(4096 - text.size() - 3, '#');
  text += "\nB: 3,4\n";  // starts within the limit, ends beyond it
  // The result counts the anchors that were applied, here the one of A.
  EXPECT_EQ(ApplyHotspots(symbols, text), 1);
  EXPECT_EQ(symbols[0].hotspotX, 1);
  EXPECT_EQ(symbols[1].hotspotX, -1);
}

TEST(SymbolBitmapTest, HeaderIsValidatedBeforeUse) {
  testing::TempDir dir;
  // Serves as the file name as well as the message, so each case needs its own.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool valid;
    std::int32_t width, height;
  };
  std::vector<Case> cases;
  cases.push_back({"24-bit", Bmp(3, 2), true, 3, 2});
  // The reported height is positive; the sign in the file tells just the order of the rows.
  cases.push_back({"top-down", Bmp(4, -5), true, 4, 5});
  cases.push_back({"4-bit", Bmp(32, 32, 4), true, 32, 32});
  // Each broken case starts from the same valid 3 by 2 image and changes one thing, so a refusal
  // can be traced to that change. A refused bitmap must also report a size of 0 by 0.
  auto broken = [&](const char* what, auto change) {
    std::vector<std::uint8_t> b = Bmp(3, 2);
    change(b);
    cases.push_back({what, b, false, 0, 0});
  };
  broken("signature", [](auto& b) { b[1] = 'X'; });
  // 77 of 78 bytes: a single missing pixel byte is enough to refuse the file.
  broken("cut pixels", [](auto& b) { b.resize(b.size() - 1); });
  broken("zero width", [](auto& b) { Put32(b, 18, 0); });
  // 0xFFFFFFFD is -3 as a signed number. Unlike the height, the width has no meaning for a
  // negative value.
  broken("negative width", [](auto& b) { Put32(b, 18, 0xFFFFFFFD); });
  broken("zero height", [](auto& b) { Put32(b, 22, 0); });
  broken("huge", [](auto& b) { Put32(b, 18, 100000); });
  broken("bit depth", [](auto& b) { Put16(b, 28, 7); });
  broken("planes", [](auto& b) { Put16(b, 26, 2); });
  broken("info size", [](auto& b) { Put32(b, 14, 41); });
  // Read as a signed number this offset is -256, which a plain comparison with the file size would
  // let pass.
  broken("pixels beyond end", [](auto& b) { Put32(b, 10, 0xFFFFFF00); });
  // 20 lies inside the 54 bytes of headers, so header fields would be taken for pixels.
  broken("pixels inside header", [](auto& b) { Put32(b, 10, 20); });
  broken("compression", [](auto& b) { Put32(b, 30, 9); });
  // 20 bytes end in the middle of the width field, which runs from 18 to 21, so the length has to
  // be checked before the fields are read.
  broken("header only", [](auto& b) { b.resize(20); });
  for (const Case& c : cases) {
    const auto path = dir / (std::string(c.what) + ".bmp");
    WriteHost(path, c.bytes);
    const SymbolBitmap bitmap = SymbolBitmap::FromFile(path);
    EXPECT_EQ(bitmap.Valid(), c.valid) << c.what;
    EXPECT_EQ(bitmap.width, c.width) << c.what;
    EXPECT_EQ(bitmap.height, c.height) << c.what;
  }
  // A missing file gives an invalid bitmap and no exception.
  EXPECT_FALSE(SymbolBitmap::FromFile(dir / "missing.bmp").Valid());
}

// Runs the scan on the data folder of the source tree, so a symbol added there without a usable
// bitmap or a hotspot line makes this test fail.
TEST(ShippedSymbols, EveryBitmapLoadsWithItsHotspot) {
  testing::TempDir dir;
  DeviceFileSystem fs(dir / "device", kDefaultProgramFolder, QUILLFER_SOURCE_DATA_DIR, dir / "host");
  testing::FakePlatform platform;
  platform.Install(&fs);
  PoiSettings settings;
  settings.programFolder = WString(kDefaultProgramFolder);
  SetPoiSettings(settings);
  // This test does not use the fixture, so it clears the singleton itself, here and again at the
  // end.
  PoiStore::ResetForTests();
  PoiStore& store = PoiStore::Instance();
  store.ScanSymbols();
  EXPECT_GE(store.Symbols().size(), 5u);
  for (const Symbol& s : store.Symbols()) {
    // The built-in symbol is drawn from a resource and has no file whose size could be checked.
    if (s.name == kGeoCacheSymbol) continue;
    EXPECT_TRUE(s.bitmap.Valid()) << s.name;
    EXPECT_EQ(s.bitmap.width, 32) << s.name;
    // An anchor that was not set is -1, so this fails for a symbol that hotspot.txt does not name.
    EXPECT_GE(s.hotspotX, 0) << s.name;
    EXPECT_LT(s.hotspotY, 32) << s.name;
    std::error_code ec;
    // With an error code file_size does not throw but returns the largest possible value, so a
    // missing file fails the comparison too.
    EXPECT_LT(std::filesystem::file_size(s.bitmap.file, ec), 2048u) << s.name;
  }
  EXPECT_NE(store.FindSymbol("Hotel"), nullptr);
  PoiStore::ResetForTests();
  SetPoiSettings({});
}

// The fallback symbol is kept apart from the list. FindSymbol does not return it even for its own
// name, so callers have to ask for it after a failed lookup.
TEST_F(PoiStoreTest, UnknownSymbolIsNotListed) {
  PoiStore& store = PoiStore::Instance();
  store.ScanSymbols();
  EXPECT_EQ(store.UnknownSymbol().name, "QM");
  EXPECT_EQ(store.UnknownSymbol().hotspotX, 52);
  EXPECT_EQ(store.UnknownSymbol().hotspotY, 55);
  EXPECT_EQ(store.UnknownSymbol().bitmap.resourceId, kUnknownSymbolBitmapResource);
  EXPECT_EQ(store.FindSymbol("QM"), nullptr);
}

TEST_F(PoiStoreTest, ResetGivesAFreshStore) {
  WriteHost(SymbolFolder() / "Hotel.bmp", Bmp(2, 2));
  PoiStore::Instance().ScanSymbols();
  // Together with the scan this gives the store symbols, a count and a pending point, so the
  // checks after the reset have something to miss.
  PoiStore::Instance().SetPending(PointRef{nullptr, 144, -1, -1, "Hotel", u"", true}, TourPoint(TourPoint::NoTime{}));
  ASSERT_EQ(PoiStore::Instance().Symbols().size(), 2u);
  PoiStore::ResetForTests();
  // Instance() is called anew after the reset, so the test does not rely on the old object still
  // being there.
  EXPECT_TRUE(PoiStore::Instance().Symbols().empty());
  EXPECT_EQ(PoiStore::Instance().NamedCount(), 0u);
  EXPECT_FALSE(PoiStore::Instance().Pending().active);
}

TEST_F(PoiStoreTest, PendingPointTakesTheReferenceAndSymbol) {
  PoiStore& store = PoiStore::Instance();
  TourPoint p(TourPoint::NoTime{});
  p.lon = 123;
  p.lat = 456;
  // The symbol is taken from the reference and not passed separately. A point set this way refers
  // to an existing entry, so isNew stays false.
  store.SetPending(PointRef{nullptr, 144, -1, -1, "Hotel", u"", true}, p);
  EXPECT_TRUE(store.Pending().active);
  EXPECT_FALSE(store.Pending().isNew);
  EXPECT_EQ(store.Pending().symbol, "Hotel");
  EXPECT_EQ(store.Pending().ref.offset, 144u);
  EXPECT_EQ(store.Pending().point.lat, 456);
  // Clearing also empties the symbol and the reference, so nothing of this point can slip into the
  // next one.
  store.ClearPending();
  EXPECT_FALSE(store.Pending().active);
  EXPECT_TRUE(store.Pending().symbol.empty());
  EXPECT_EQ(store.Pending().ref.offset, 0u);
}

// Adds texts to a point that already lies in a tour file, as after an import, and reads them back
// through the offset of the point.
TEST_F(PoiStoreTest, CreatePoiWritesTheTextsOfAnImportedPoint) {
  std::uint32_t at = 0;
  Tour* tour = nullptr;
  {
    TourDocument doc(nullptr, u"\\Caches\\import.TUR", -1, kTourMapCacheList, false);
    ASSERT_TRUE(doc.AppendPoint(1000, 2000, 0, 0, true, 0, nullptr, true));
    // The point just appended takes the last 36 bytes of the file, so it starts at the size minus
    // 36. This must be worked out before AppendRecord makes the file longer.
    at = static_cast<std::uint32_t>(doc.tour->fileHandle.Size().value_or(0)) - 36;
    ASSERT_TRUE(doc.AppendRecord("Traditional Cache", 0, 0, 0));
    PointRef ref;
    ref.tour = doc.tour;
    ref.offset = at;
    ref.symbol = "Traditional Cache";
    EXPECT_TRUE(PoiStore::Instance().CreatePoi(ref, u"Old Mill", u"Under the stone"));
    // The pointer is kept beyond the block, where the document is gone but the tour lives on in
    // the list.
    tour = doc.tour;
    EXPECT_EQ(env.list.Head(kTourMapCacheList), tour);  // the list owns it
  }
  WString name, description;
  ASSERT_TRUE(ReadPointTexts(tour, at, &name, &description));
  EXPECT_EQ(name, u"Old Mill");
  EXPECT_EQ(description, u"Under the stone");
  // A reference without a tour names no file to write to and is refused.
  EXPECT_FALSE(PoiStore::Instance().CreatePoi(PointRef{}, u"x", u"y"));
}

}  // namespace
}  // namespace qf
