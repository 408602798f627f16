// The tour file model: record codecs, tiles, the header, description and
// point-text operations, Rename, MoveTo and the view slots.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "TourFixture.h"

namespace qf {
namespace {

using testing::FixturePoint;
using testing::RecordingWalker;
using testing::TourFileBuilder;
using testing::TourTestEnv;

// Sizes are whole words: five for version 4, eight for 5 and 6, nine from 7. Each case decodes at
// the version it encoded with, so a field the layout lacks has to come back as zero.
TEST(TourFormat, PointLayoutsByVersion) {
  TourPoint p = FixturePoint(7, -123456789, 87654321, -250, 0xABCD, 123456);
  p.SetBand('C');  // 0x43: positive
  struct Case {
    std::uint32_t version;
    std::size_t bytes;
    bool utm;
    bool time;
  } cases[] = {
      {4, 20, false, false}, {5, 32, true, false}, {6, 32, true, false}, {7, 36, true, true}, {9, 36, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::uint8_t buf[40] = {};
    // The buffer is four bytes longer than the longest layout, so buf[c.bytes] exists even for 36
    // bytes and still holds 0xEE if the encoder stops in time.
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(p.EncodeVersion(buf, c.version), c.bytes);
    EXPECT_EQ(buf[c.bytes], 0xEE);  // nothing written past the layout
    const TourPoint back = TourPoint::DecodeVersion(buf, c.version);
    EXPECT_EQ(back.flags, p.flags);
    EXPECT_EQ(back.lon, p.lon);
    EXPECT_EQ(back.lat, p.lat);
    EXPECT_EQ(back.altitude, p.altitude);
    EXPECT_EQ(back.Word4(), p.Word4());
    EXPECT_EQ(back.easting, c.utm ? p.easting : 0);
    EXPECT_EQ(back.Word7(), c.utm ? p.Word7() : 0u);
    EXPECT_EQ(back.time, c.time ? p.time : 0u);
  }
  // Word 4 and word 7 bit fields, band sign-extended from 8 bits.
  std::uint8_t buf[36];
  // 0xC4 is 196 unsigned and 196 - 256 = -60 as a signed byte. Placed above the low 16 bits of
  // word 7, its sign fills the top byte with ones, and Decode must give the negative value back.
  p.SetBand(static_cast<char>(0xC4));
  p.Encode(buf);
  EXPECT_EQ(LoadWord(buf + 16), 0x0703ABCDu);
  EXPECT_EQ(LoadWord(buf + 28), 0xFFC40020u);
  EXPECT_EQ(TourPoint::Decode(buf).band, -60);
}

TEST(TourFormat, FreshPointHasUnknownAltitudeAndTheTimeNow) {
  testing::FakePlatform platform;
  const TourPoint p;
  EXPECT_EQ(p.flags, 0u);
  EXPECT_EQ(p.altitude, kUnknownAltitude);
  EXPECT_EQ(p.Word4(), 0u);
  EXPECT_EQ(p.time, platform.clock.Now());
}

// Lengths are in words, type word included. From version 6 each of the two top type bits adds one
// offset word: 0xC0000FFF has 12 words, 0x80000FFF 11 and 0x00000FFF 10. Below version 6 those
// bits add nothing, so 0xC0000217 falls from 4 words to 2.
TEST(TourFormat, RecordLengthByTypeAndVersion) {
  struct Case {
    std::uint32_t type, version, words;
  } cases[] = {
      {0xC0000FFF, 9, 12}, {0xC0000217, 9, 4}, {0x80000FFF, 9, 11}, {0x00000FFF, 9, 10},
      {0xC0000FFF, 5, 10}, {0xC0000217, 4, 2}, {0xC0000209, 6, 5},  {0x4000020A, 9, 4},
      {0xC0000064, 9, 3},  {0x00000064, 9, 1}, {0xE0000FFF, 9, 12},  // the deleted bit changes nothing
  };
  for (const Case& c : cases) EXPECT_EQ(RecordLength(c.type, c.version), c.words) << std::hex << c.type;
}

TEST(TourFormat, RecordsRoundTripThroughTheirWords) {
  // The type word, two offsets and the time take 16 bytes and the symbol name a fixed field of 32,
  // so the record has 48 bytes however long the name is.
  const TourRecord named = TourRecord::NamedSymbol("Traditional Cache with a very long name", 40, 52, 0);
  const std::vector<std::uint8_t> bytes = named.Encoded();
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(LoadWord(bytes.data()), kNamedSymbolRecordWord);
  EXPECT_EQ(bytes[16 + 31], 0);  // cut to 31 characters plus terminator
  TourRecord back;
  ASSERT_TRUE(TourRecord::Decode(bytes, 9, back));
  EXPECT_EQ(back.SymbolName(), "Traditional Cache with a very l");
  EXPECT_EQ(back.nameOffset, 40u);
  EXPECT_EQ(back.descriptionOffset, 52u);
  EXPECT_EQ(back.wordCount, 12u);
  EXPECT_FALSE(TourRecord::Decode(std::span(bytes.data(), 44), 9, back));  // one word short

  const std::vector<std::uint8_t> stamp = TourRecord::TimeStamp(777).Encoded();
  ASSERT_EQ(stamp.size(), 16u);
  ASSERT_TRUE(TourRecord::Decode(stamp, 9, back));
  EXPECT_TRUE(back.IsTimeStamp());
  EXPECT_EQ(back.time, 777u);
  // Below version 6 the same words carry no offsets.
  ASSERT_TRUE(TourRecord::Decode(stamp, 5, back));
  // Version 5 sees a two-word record, type and time. It takes the time from the second word, where
  // version 9 put a name offset of 0, and leaves the 777 in the fourth word unread.
  EXPECT_EQ(back.wordCount, 2u);
  EXPECT_EQ(back.nameOffset, 0u);
  EXPECT_EQ(back.time, 0u);  // word 1: the stored name offset
}

// The length covers the characters and a terminator at two bytes each, rounded up to whole words:
// 3 characters give 8 bytes, 4 give 10 and so 12. The tag, offset and length words in front add 12
// bytes, which makes 20 for "abc".
TEST(TourFormat, TextBlockLengths) {
  EXPECT_EQ(TextBlockLength(0), 4u);
  EXPECT_EQ(TextBlockLength(1), 4u);
  EXPECT_EQ(TextBlockLength(3), 8u);
  EXPECT_EQ(TextBlockLength(4), 12u);
  const std::vector<std::uint8_t> block = EncodeTextBlock(kTagName, 44, u"abc");
  ASSERT_EQ(block.size(), 20u);
  EXPECT_EQ(LoadInt(block.data()), kTagName);
  EXPECT_EQ(LoadWord(block.data() + 4), 44u);
  EXPECT_EQ(LoadWord(block.data() + 8), 8u);
  EXPECT_EQ(DecodeText(block.data() + 12, 8), u"abc");
}

// Tiles are 116356 units wide. The division truncates towards zero and negative values then go one
// tile lower: -1 gives 0 - 1, or -116356, and -116356 gives -1 - 1 = -2 tiles, or -232712. The
// start for INT32_MIN would fall below the 32-bit range and is held at INT32_MIN.
TEST(TourFormat, TilesFollowTheTruncationRule) {
  struct Case {
    std::int32_t v, start;
  } cases[] = {{0, 0},
               {116355, 0},
               {116356, 116356},
               {-1, -116356},
               {-116355, -116356},
               {-116356, -232712},
               {314159265, 314044844},
               {INT32_MIN, INT32_MIN},
               {INT32_MAX, 2147466336}};
  for (const Case& c : cases) EXPECT_EQ(TileStart(c.v), c.start) << c.v;
  const TourBox tile = TileOf(-1, 116356);
  EXPECT_EQ(tile.west, -116356);
  EXPECT_EQ(tile.east, -1);
  EXPECT_EQ(tile.south, 116356);
  EXPECT_EQ(tile.north, 232711);
  EXPECT_EQ(TileOf(INT32_MAX, 0).east, INT32_MAX);  // saturates instead of overflowing
  // A default box is inside out, its west edge far to the east, so the first Widen takes over the
  // tile's edges and the second joins the tile at (0, 0). The initializer order is west, north,
  // east, south.
  TourBox box;
  box.Widen(tile);
  box.Widen(TileOf(0, 0));
  EXPECT_EQ(box, (TourBox{-116356, 232711, 116355, 0}));
}

class TourModel : public ::testing::Test {
 protected:
  TourTestEnv env;
};

TEST_F(TourModel, NewTourDefaults) {
  Tour tour(u"Trip", u"\\Tours\\Trip.TUR");
  EXPECT_EQ(tour.type, kTourMapTour);
  EXPECT_EQ(tour.loaded, 1u);
  EXPECT_EQ(tour.visible, 0);
  EXPECT_EQ(tour.date, u"2009/03/23");
  EXPECT_EQ(tour.version, 9u);
  EXPECT_EQ(tour.box, TourBox{});
  EXPECT_EQ(tour.box.west, 523598775);
  EXPECT_EQ(tour.Colour(), 0x0000FFu);
  EXPECT_FALSE(tour.fileHandle.IsOpen());
}

TEST_F(TourModel, ColoursSelectTableEntriesOrCustom) {
  Tour tour;
  // 0xFF0000 is in the colour table and is kept as index 6. 0x123456 is not, so the index becomes
  // kCustomColourIndex and Colour() has to return the value itself.
  tour.SetColour(0xFF0000);
  EXPECT_EQ(tour.colourIndex, 6);
  tour.SetColour(0x123456);
  EXPECT_EQ(tour.colourIndex, kCustomColourIndex);
  EXPECT_EQ(tour.Colour(), 0x123456u);
}

TEST_F(TourModel, ReadHeaderTakesPropertiesBoxAndDescriptionPointer) {
  TourFileBuilder b =
      TourFileBuilder::Standard(1000, 0x00FF00, 1, true, u"01/02/2003 very long date text", TourBox{10, 40, 30, 20});
  b.BlockFor(0, 0);
  b.Description(u"About");
  const WString path = env.Write(u"\\Tours\\a.TUR", b.bytes());

  Tour counted(u"a", path);
  EXPECT_TRUE(ReadHeader(counted, true));
  EXPECT_EQ(counted.type, kTourMapTour);  // countOnly leaves the properties
  EXPECT_EQ(counted.colourIndex, 0);
  EXPECT_EQ(counted.box, (TourBox{10, 40, 30, 20}));
  EXPECT_NE(counted.descriptionOffset, 0u);

  Tour tour(u"a", path);
  ASSERT_TRUE(ReadHeader(tour, false));
  EXPECT_EQ(tour.type, kTourMapCacheList);
  EXPECT_EQ(tour.colourIndex, 3);
  EXPECT_EQ(tour.visible, 1);
  EXPECT_EQ(tour.visibleSaved, 1);
  EXPECT_EQ(tour.date, u"01/02/2003 very long");  // 20 characters
  WString text;
  ASSERT_TRUE(GetDescription(&tour, text, 4096));
  EXPECT_EQ(text, u"About");
}

TEST_F(TourModel, BareFileHasNoHeaderAndKeepsDefaults) {
  // The version is 9 but there is no property header, so ReadHeader must decide by the layout it
  // finds and not by the version number.
  TourFileBuilder b = TourFileBuilder::Bare(9);
  b.BlockFor(5, 5);
  b.Point(FixturePoint(0, 5, 5));
  const WString path = env.Write(u"\\Tours\\bare.TUR", b.bytes());
  Tour tour(u"bare", path);
  EXPECT_FALSE(ReadHeader(tour, false));
  EXPECT_EQ(tour.date, u"2009/03/23");
  SaveProperties(tour);  // nothing to update
  EXPECT_EQ(env.Read(path), b.bytes());
  // Without a header there is no description pointer to set, so the refusal has to come before a
  // text is appended. The byte comparison would show a stray block.
  EXPECT_FALSE(SetDescription(tour, u"x"));
  EXPECT_EQ(env.Read(path), b.bytes());
  Tour missing(u"none", u"\\Tours\\none.TUR");
  EXPECT_FALSE(ReadHeader(missing, false));
}

TEST_F(TourModel, SavePropertiesRoundTrips) {
  TourFileBuilder b = TourFileBuilder::Standard();
  b.BlockFor(0, 0);
  const std::uint32_t pointAt = b.Point(FixturePoint(0, 1, 1));
  const WString path = env.Write(u"\\Tours\\p.TUR", b.bytes());
  Tour tour(u"p", path);
  ASSERT_TRUE(ReadHeader(tour, false));
  tour.SetColour(0xABCDEF);
  tour.SetVisible(0, true);
  tour.type = kTourMapCacheList;
  tour.date = u"2010/10/10";
  SaveProperties(tour);

  Tour again(u"p", path);
  ASSERT_TRUE(ReadHeader(again, false));
  EXPECT_EQ(again.Colour(), 0xABCDEFu);
  EXPECT_EQ(again.visibleSaved, 0);
  EXPECT_EQ(again.type, kTourMapCacheList);
  EXPECT_EQ(again.date, u"2010/10/10");
  // Only the property record changed.
  const std::vector<std::uint8_t> after = env.Read(path);
  ASSERT_EQ(after.size(), b.bytes().size());
  // The start record takes 8 bytes and the property record the next 60. From byte 68 on, the box,
  // the description pointer, the version and the entries must be as before.
  EXPECT_TRUE(std::equal(after.begin() + 68, after.end(), b.bytes().begin() + 68));
  EXPECT_EQ(LoadWord(after.data() + pointAt), 0u);
}

TEST_F(TourModel, WriteHeaderWithExtrasLaysOutANewFile) {
  Tour tour(u"new", u"\\Tours\\new.TUR");
  env.Write(tour.path, {});
  tour.fileHandle = env.fs.Open(tour.path, FileOpen::ReadWrite);
  std::uint8_t start[8];
  StoreWord(start, Word(kTagStart));
  StoreWord(start + 4, 1000);
  ASSERT_TRUE(tour.fileHandle.Write(start, 8));
  tour.box = TourBox{1, 2, 3, 4};
  tour.SetVisible(1, true);
  ASSERT_TRUE(WriteHeader(tour, false, true));
  // The handle is left where the version record belongs and that record is not written, so the
  // expected bytes are a standard file cut at the same offset.
  EXPECT_EQ(tour.fileHandle.Position().value_or(0), kHeaderVersionOffset);
  tour.fileHandle.Close();
  TourFileBuilder expected = TourFileBuilder::Standard(1000, 0x0000FF, 1, false, u"2009/03/23", TourBox{1, 2, 3, 4});
  EXPECT_EQ(env.Read(tour.path), expected.Cut(kHeaderVersionOffset));
}

TEST_F(TourModel, WriteBoxOnlyWhereABoxRecordBelongs) {
  // An old file that was given a property header: offset 68 holds its -5.
  TourFileBuilder old;
  old.Start(1000).Properties(0xFF, 1, false, u"d").Version(6);
  old.BlockFor(0, 0);
  old.Point(FixturePoint(0, 1, 1));
  const WString path = env.Write(u"\\Tours\\old.TUR", old.bytes());
  struct Case {
    std::uint32_t version;
  } cases[] = {{9}, {7}};
  for (const Case& c : cases) {
    Tour tour(u"old", path);
    ASSERT_TRUE(ReadHeader(tour, false));
    // The version is set by hand to differ from the file's own 6. With 9, a check of tour.version
    // alone would pass and the box would land on the version record, so the word at offset 68 has
    // to decide.
    tour.version = c.version;
    tour.box = TourBox{1, 2, 3, 4};
    DeviceFile f = env.fs.Open(path, FileOpen::ReadWrite);
    EXPECT_FALSE(WriteBox(tour, f));
    EXPECT_FALSE(WriteHeader(tour, true, true));
    EXPECT_EQ(env.Read(path), old.bytes());
  }
  const WString current = env.Write(u"\\Tours\\cur.TUR", TourFileBuilder::Standard().bytes());
  Tour tour(u"cur", current);
  tour.box = TourBox{1, 2, 3, 4};
  DeviceFile f = env.fs.Open(current, FileOpen::ReadWrite);
  ASSERT_TRUE(WriteBox(tour, f));
  Tour back(u"cur", current);
  ASSERT_TRUE(ReadHeader(back, true));
  EXPECT_EQ(back.box, (TourBox{1, 2, 3, 4}));
}

TEST_F(TourModel, DescriptionsAreAppendedAndCutToTheCapacity) {
  const WString path = env.Write(u"\\Tours\\d.TUR", TourFileBuilder::Standard().bytes());
  Tour tour(u"d", path);
  WString text = u"untouched";
  ASSERT_TRUE(GetDescription(&tour, text, 4096));
  EXPECT_EQ(text, u"");
  // Each call appends a block at the end of the file and turns the header's pointer to it. The
  // file without entries ends at kFirstEntryOffset. "first" needs 12 bytes of block header and 12
  // of text, so the second block starts 24 bytes further on.
  ASSERT_TRUE(SetDescription(tour, u"first"));
  const std::uint32_t firstAt = tour.descriptionOffset;
  EXPECT_EQ(firstAt, kFirstEntryOffset);
  ASSERT_TRUE(SetDescription(tour, u"second text"));
  EXPECT_GT(tour.descriptionOffset, firstAt);
  ASSERT_TRUE(GetDescription(&tour, text, 4096));
  EXPECT_EQ(text, u"second text");
  ASSERT_TRUE(GetDescription(&tour, text, 8));  // 8 bytes: three characters and the terminator
  EXPECT_EQ(text, u"sec");
  const std::vector<std::uint8_t> bytes = env.Read(path);
  EXPECT_EQ(DecodeText(bytes.data() + firstAt + 12, 12), u"first");  // the old block stays
  EXPECT_TRUE(GetDescription(nullptr, text, 10));
  EXPECT_EQ(text, u"");
}

// The first two rows keep a correct length and break the pointer: one leads beyond the file, the
// other 4 bytes into the block, where no tag stands. The last two keep the pointer and break the
// length. GetDescription returns true in each row.
TEST_F(TourModel, BrokenDescriptionPointersReadAsEmpty) {
  struct Case {
    std::uint32_t pointer;
    std::uint32_t lengthWord;
  } cases[] = {{0x7FFFFFF0, 8}, {kFirstEntryOffset + 4, 8}, {kFirstEntryOffset, 0xFFFFFFF0}, {kFirstEntryOffset, 0}};
  for (const Case& c : cases) {
    TourFileBuilder b = TourFileBuilder::Standard();
    b.Description(u"abc");
    b.Patch(static_cast<std::uint32_t>(kDescriptionPointerOffset), c.pointer);
    b.Patch(static_cast<std::uint32_t>(kFirstEntryOffset) + 8, c.lengthWord);
    Tour tour(u"b", env.Write(u"\\Tours\\b.TUR", b.bytes()));
    WString text = u"x";
    EXPECT_TRUE(GetDescription(&tour, text, 1 << 20));
    // An oversized length reads what the file holds; a block of no bytes
    // is an empty text.
    EXPECT_EQ(text, c.lengthWord == 0xFFFFFFF0 ? u"abc" : u"") << c.pointer;
  }
}

// Three annotated points serve these tests: a named symbol with both texts, a time stamp with
// offset words but no texts, and a record with no offset words at all.
class PointTexts : public TourModel {
 protected:
  void SetUp() override {
    TourFileBuilder b = TourFileBuilder::Standard();
    b.BlockFor(100, 100);
    waypoint = b.Waypoint(FixturePoint(0, 100, 100), "GeoCache", u"Old name", u"Old description");
    stamp = b.Annotated(FixturePoint(1, 100, 100), TourRecord::TimeStamp(42));
    // A legacy category record without offset words.
    TourRecord legacy;
    // With the two top bits clear, type 100 is a record of one word, so there is no place for a
    // name or description offset.
    legacy.typeWord = 100;
    plain = b.Annotated(FixturePoint(2, 100, 100), legacy);
    tour = std::make_unique<Tour>(u"t", env.Write(u"\\Tours\\t.TUR", b.bytes()));
    original = b.bytes();
  }
  // Byte offsets of the points, not of their records. In a version 9 file the record starts 36
  // bytes later, with its name offset at +40 and its description offset at +44, both counted from
  // the point.
  std::uint32_t waypoint = 0, stamp = 0, plain = 0;
  std::unique_ptr<Tour> tour;
  std::vector<std::uint8_t> original;
};

TEST_F(PointTexts, ReadAndReplace) {
  WString name, description;
  ASSERT_TRUE(ReadPointTexts(tour.get(), waypoint, &name, &description));
  EXPECT_EQ(name, u"Old name");
  EXPECT_EQ(description, u"Old description");
  const std::uint32_t oldNameOffset = LoadWord(original.data() + waypoint + 40);

  const WString newName = u"abc";
  const WString noDescription;
  ASSERT_TRUE(WritePointTexts(*tour, waypoint, &newName, &noDescription));
  const std::vector<std::uint8_t> bytes = env.Read(tour->path);
  // New block at the end, 3 characters in 8 bytes; the old one superseded.
  const std::uint32_t nameOffset = LoadWord(bytes.data() + waypoint + 40);
  EXPECT_EQ(waypoint + nameOffset, original.size());
  EXPECT_EQ(LoadWord(bytes.data() + waypoint + nameOffset + 8), 8u);
  // The block repeats its distance from the point in its second word, which ties the two together.
  // The replaced block gets 0 there but keeps its place, so no later entry moves.
  EXPECT_EQ(LoadWord(bytes.data() + waypoint + nameOffset + 4), nameOffset);
  EXPECT_EQ(LoadWord(bytes.data() + waypoint + oldNameOffset + 4), 0u);
  EXPECT_EQ(LoadWord(bytes.data() + waypoint + 44), 0u);  // empty text: not stored
  EXPECT_EQ(LoadWord(bytes.data() + waypoint + 36), kNamedSymbolRecordWord);

  ASSERT_TRUE(ReadPointTexts(tour.get(), waypoint, &name, &description));
  EXPECT_EQ(name, u"abc");
  EXPECT_EQ(description, u"");
  // The walk sees the same.
  RecordingWalker walker(tour.get());
  ASSERT_TRUE(walker.Walk());
  const auto record = std::find_if(walker.events.begin(), walker.events.end(),
                                   [](const testing::WalkEvent& e) { return e.kind == testing::WalkEvent::Record; });
  ASSERT_NE(record, walker.events.end());
  EXPECT_EQ(record->text, u"abc");
}

TEST_F(PointTexts, TimeStampsTakeTextsAndRecordsWithoutSlotsRefuse) {
  const WString name = u"Lunch";
  ASSERT_TRUE(WritePointTexts(*tour, stamp, &name, nullptr));
  WString readName, readDescription = u"keep";
  ASSERT_TRUE(ReadPointTexts(tour.get(), stamp, &readName, nullptr));
  EXPECT_EQ(readName, u"Lunch");
  const std::vector<std::uint8_t> before = env.Read(tour->path);
  // The one-word record ends at plain + 40. A name offset written there would overwrite what
  // follows, here the block just appended for the time stamp.
  EXPECT_FALSE(WritePointTexts(*tour, plain, &name, &name));
  EXPECT_EQ(env.Read(tour->path), before);  // no word of the record overwritten
  ASSERT_TRUE(ReadPointTexts(tour.get(), plain, &readName, &readDescription));
  EXPECT_EQ(readName, u"");
  EXPECT_EQ(readDescription, u"");
}

TEST_F(PointTexts, HostileOffsetsReadAsEmpty) {
  // The first value wraps round to 16 bytes before the point, the second lands inside the point
  // itself, the third on the file's last word, where a 12-byte block header has no room. The name
  // reads as empty, yet the call succeeds because the record is intact.
  const std::uint32_t values[] = {0xFFFFFFF0, 8, static_cast<std::uint32_t>(original.size() - waypoint - 4)};
  for (std::uint32_t v : values) {
    std::vector<std::uint8_t> bytes = original;
    StoreWord(bytes.data() + waypoint + 40, v);
    env.Write(tour->path, bytes);
    WString name = u"x";
    EXPECT_TRUE(ReadPointTexts(tour.get(), waypoint, &name, nullptr));
    EXPECT_EQ(name, u"") << v;
  }
  WString name = u"x";
  // A point offset outside the file fails and leaves the name alone, while a null tour fails and
  // clears it.
  EXPECT_FALSE(ReadPointTexts(tour.get(), 0x7FFFFFF0, &name, nullptr));
  EXPECT_EQ(name, u"x");
  EXPECT_FALSE(ReadPointTexts(nullptr, waypoint, &name, nullptr));
  EXPECT_EQ(name, u"");
}

TEST_F(PointTexts, DeletedRecordsKeepTheirPoint) {
  // DeleteRecord takes the record's offset, the point's plus 36. In the trace the first point has
  // no R, but its N and D blocks are still met in sequence, so the walk has to know the deleted
  // record's length to step over it.
  ASSERT_TRUE(DeleteRecord(*tour, waypoint + 36));
  EXPECT_FALSE(tour->fileHandle.IsOpen());
  RecordingWalker walker(tour.get());
  ASSERT_TRUE(walker.Walk());
  EXPECT_EQ(walker.Trace(), "SNNDVBPNDPRPR");  // the deleted record's point remains
  EXPECT_EQ(walker.Records()[0].TypeCode(), kRecordTimeStamp);
  EXPECT_FALSE(DeleteRecord(*tour, 0x7FFFFFF0));
}

TEST_F(PointTexts, HandlersReadTextsUnderTheWalksLock) {
  struct Walker : RecordingWalker {
    using RecordingWalker::RecordingWalker;
    std::vector<WString> names;
    bool lockedForOthers = true;
    std::uint32_t OnRecord(const TourRecord& r) override {
      WString name;
      ReadPointTexts(tour, recordOffset, &name, nullptr);  // re-enters the lock
      names.push_back(name);
      // The lock is recursive, so try_lock on the walking thread would succeed in any case. A
      // second thread shows whether others are kept out. It unlocks at once if it got in, and the
      // join keeps the flag free of races.
      std::thread other([&] {
        if (tour->lock.try_lock()) {
          lockedForOthers = false;
          tour->lock.unlock();
        }
      });
      other.join();
      return RecordingWalker::OnRecord(r);
    }
  } walker(tour.get());
  ASSERT_TRUE(walker.Walk());
  EXPECT_EQ(walker.names, (std::vector<WString>{u"Old name", u"", u""}));
  EXPECT_TRUE(walker.lockedForOthers);
}

TEST_F(TourModel, RenameMovesTheFileAndClearsTheLegacyEntry) {
  std::vector<WString> deleted;
  SetLegacyEntryDeleter([&](WStringView subkey) { deleted.emplace_back(subkey); });
  const WString path = env.Write(u"\\Tours\\a.TUR", TourFileBuilder::Standard().bytes());
  Tour tour(u"a", path);
  // The date is changed in memory and not saved, so finding it in the renamed file shows that
  // Rename writes the properties too.
  tour.date = u"2001/01/01";
  tour.Rename(u"b");
  EXPECT_EQ(tour.path, u"\\Tours\\b.TUR");
  EXPECT_EQ(tour.name, u"b");
  EXPECT_EQ(deleted, std::vector<WString>{u"Tour\\a"});
  EXPECT_FALSE(env.fs.Exists(u"\\Tours\\a.TUR"));
  Tour back(u"b", tour.path);
  ASSERT_TRUE(ReadHeader(back, false));
  EXPECT_EQ(back.date, u"2001/01/01");  // properties saved

  // A taken name: nothing changes, the message names the old path.
  env.Write(u"\\Tours\\c.TUR", {});
  tour.Rename(u"c");
  EXPECT_EQ(tour.path, u"\\Tours\\b.TUR");
  EXPECT_EQ(tour.name, u"b");
  EXPECT_EQ(deleted.size(), 1u);
  const auto shown = env.platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"Error while renaming \\Tours\\b.TUR!");
  EXPECT_EQ(shown[0].caption, u"Error");
  EXPECT_TRUE(shown[0].setForeground);
  // The deleter refers to the local vector, so it must not outlive this function.
  SetLegacyEntryDeleter(nullptr);
}

// MoveTo puts what follows oldRoot in the path behind newRoot: "\SD\Tours\Sub\b.TUR" without
// "\SD\Tours" leaves "Sub\b.TUR". The old root comes without a closing backslash, the new one with
// it. In the third row the root differs from the path in letter case, which must not matter.
TEST_F(TourModel, MoveToKeepsThePathBelowTheOldRoot) {
  struct Case {
    const char16_t* path;
    const char16_t* oldRoot;
    const char16_t* newRoot;
    const char16_t* target;
  } cases[] = {
      // The Manager's item move: the item's folder, the picked folder.
      {u"\\Storage Card\\Tours\\a.TUR", u"\\Storage Card\\Tours", u"\\My Documents\\Archive\\",
       u"\\My Documents\\Archive\\a.TUR"},
      // A folder move keeps the part below the folder's parent.
      {u"\\SD\\Tours\\Sub\\b.TUR", u"\\SD\\Tours", u"\\Backup\\", u"\\Backup\\Sub\\b.TUR"},
      {u"\\sd\\tours\\Deep\\er\\c.TUR", u"\\SD\\Tours", u"\\Backup\\", u"\\Backup\\Deep\\er\\c.TUR"},
  };
  for (const Case& c : cases) {
    env.Write(c.path, {1, 2, 3, 4});
    Tour tour(u"x", c.path);
    EXPECT_TRUE(tour.MoveTo(c.oldRoot, c.newRoot)) << ToUtf8(c.path);
    EXPECT_EQ(tour.path, c.target);
    EXPECT_TRUE(env.fs.IsFile(c.target));
  }
  Tour missing(u"m", u"\\SD\\Tours\\m.TUR");
  EXPECT_FALSE(missing.MoveTo(u"\\SD\\Tours", u"\\Backup\\"));
  EXPECT_EQ(missing.path, u"\\Backup\\m.TUR");  // the path follows even so
}

TEST_F(TourModel, ViewSlots) {
  struct Item : TourMap {
    WString InfoText() override { return {}; }
  } item;
  // There are two slots. AttachView returns the slot's index, the same index for a view already
  // attached, and -1 when both are taken. DetachView returns true when no view remains: false
  // after 7, as 9 is still attached, then true after 9.
  EXPECT_EQ(item.AttachView(7), 0);
  EXPECT_EQ(item.AttachView(9), 1);
  EXPECT_EQ(item.AttachView(7), 0);
  EXPECT_EQ(item.AttachView(11), -1);
  EXPECT_TRUE(item.IsAttached(9));
  EXPECT_FALSE(item.DetachView(7));
  EXPECT_TRUE(item.DetachView(9));
  EXPECT_FALSE(item.IsAttachedAny());

  Tour tour;
  // A Tour stores kTourViewId whatever id it is given, so detaching 4 clears the slot that 77
  // filled. Its DetachView returns false even though nothing remains attached.
  EXPECT_EQ(tour.AttachView(77), 0);
  EXPECT_EQ(tour.views[0], kTourViewId);
  EXPECT_FALSE(tour.DetachView(4));
  EXPECT_FALSE(tour.IsAttachedAny());
}

TEST_F(TourModel, InfoTextNamesPathDateAndSize) {
  const WString path = env.Write(u"\\Tours\\i.TUR", TourFileBuilder::Standard().bytes());
  Tour tour(u"i", path);
  EXPECT_EQ(tour.InfoText(), u"File: \\Tours\\i.TUR\r\nDate: 2009/03/23\r\nSize: 120 bytes");
  Tour missing(u"m", u"\\Tours\\m.TUR");
  EXPECT_EQ(missing.InfoText(), u"File: \\Tours\\m.TUR\r\nDate: 2009/03/23\r\nSize: 0 bytes");
}

}  // namespace
}  // namespace qf
