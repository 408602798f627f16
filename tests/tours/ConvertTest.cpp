// Converting old tour files to version 9: the converted file walks like the
// original, in the new units, with its texts still reached.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "TourWriteSupport.h"
#include "geo/Utm.h"
#include "support/ConvertedTourCheck.h"

namespace qf {
namespace {

using testing::BlockLengthsAgree;
using testing::FixturePoint;
using testing::TourFileBuilder;
using testing::TourWriteEnv;
using testing::WalkEvent;

// Version 6 points carry no time, so the converter numbers them from here in steps of 3: the sixth
// point gets 841320537 + 15 = 841320552.
constexpr Seconds1980 kFirstTime = 841320537;  // 2006-08-29 12:08:57

class Convert : public ::testing::Test {
 protected:
  // Names of the walk's records, in order.
  static std::vector<WString> RecordNames(const TourWriteEnv::Walked& w) {
    // Name and description are joined by a bar, so a record without a description ends in one, as
    // in "moved name|".
    std::vector<WString> names;
    for (const WalkEvent& e : w.events)
      if (e.kind == WalkEvent::Record) names.push_back(e.text + u"|" + e.description);
    return names;
  }

  TourWriteEnv env;
};

// Builds one file holding the entries that conversion treats differently: an extra word, a
// waypoint with texts, a deleted point, a relocated point, an unknown altitude and a deleted
// record. The walk of the original is taken first, because afterwards path holds the converted
// file.
TEST_F(Convert, AVersionSixFileWalksLikeTheOriginalInNewUnits) {
  TourFileBuilder b;
  b.Start(1000).Properties(0x00FF00, 1, true, u"2006/08/29").Version(6);
  b.BlockFor(1000, 1000);
  b.Point(FixturePoint(0, 1000, 1000, 450, 12));
  TourPoint extra = FixturePoint(1, 1100, 1000, 470, 15);
  extra.flags |= kPointExtraWord;
  b.Point(extra, 0xABCDEF01);
  b.Waypoint(FixturePoint(2, 1200, 1000, 480, 3), "GeoCache", u"Name 2", u"Description 2");
  b.TimeMark(5000);
  b.DeletedPoint(kPointAnnotated);
  // The offset of the stub is kept because the copy, written after the second block's points, has
  // to be tied to it. The walk then meets point 3 in the stub's place and not at the end.
  const std::uint32_t stub = b.RelocatedStub(FixturePoint(3, 1300, 1000, 490, 4));
  b.BlockFor(200000, 1000);
  b.Point(FixturePoint(4, 200000, 1000, kUnknownAltitude, 20));
  TourRecord gone = TourRecord::NamedSymbol("Gone");
  // Only the record is marked deleted, not its point. Point 5 must therefore survive conversion,
  // but without its annotation flag.
  gone.typeWord |= kRecordDeleted;
  b.Annotated(FixturePoint(5, 200100, 1000, -20, 6500), gone);
  b.RelocatedCopy(stub, FixturePoint(3, 1300, 1000, 490, 4), TourRecord::NamedSymbol("Moved"), u"moved name");
  b.End(100, 200, 300);
  const WString path = env.Write(u"\\Old\\six.TUR", b.bytes());
  const auto original = env.Walk(path);
  ASSERT_EQ(original.points.size(), 6u);

  const ConvertResult result = ConvertTourFile(path);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.points, 6u);
  EXPECT_EQ(result.fromVersion, 6u);
  EXPECT_EQ(result.oldPath, u"\\Old\\six.TUR_old");
  // The old file is compared byte for byte, since it is the user's only way back from a
  // conversion.
  EXPECT_EQ(env.Read(result.oldPath), b.bytes());

  const auto w = env.Walk(path);
  ASSERT_TRUE(w.ok);
  EXPECT_FALSE(w.truncated);
  // The header kept, blocks rebuilt from the points, the deleted point and
  // the deleted record gone, the relocated copy in its point's place.
  EXPECT_EQ(w.trace, "SNVBPPXPRNDMPRBPPNE");
  EXPECT_TRUE(BlockLengthsAgree(w.events));
  for (const WalkEvent& e : w.events) {
    if (e.kind == WalkEvent::Version) {
      EXPECT_EQ(e.value, 9u);
    }
  }
  ASSERT_EQ(w.points.size(), original.points.size());
  for (std::size_t i = 0; i < w.points.size(); ++i) {
    SCOPED_TRACE(i);
    const TourPoint& o = original.points[i];
    const TourPoint& p = w.points[i];
    EXPECT_EQ(p.lon, o.lon);
    EXPECT_EQ(p.lat, o.lat);
    // Altitudes go from metres to hundredths, so -20 becomes -2000. The unknown altitude is a
    // marker and not a measure; multiplied, it would turn into a false height.
    EXPECT_EQ(p.altitude, o.altitude == kUnknownAltitude ? kUnknownAltitude : o.altitude * 100);
    // Speeds grow tenfold in an unsigned 16-bit field: 6500 becomes 65000, which still fits below
    // 65535 but would be negative if read as signed.
    EXPECT_EQ(p.speed, static_cast<std::uint16_t>(o.speed * 10));
    EXPECT_EQ(p.time, kFirstTime + 3 * i);
    EXPECT_EQ(p.Word7(), o.Word7());
    EXPECT_EQ(p.easting, o.easting);
  }
  EXPECT_EQ(w.points[1].flags, 1u | kPointExtraWord);
  EXPECT_EQ(w.points[2].flags, 2u | kPointAnnotated);
  EXPECT_EQ(w.points[3].flags, 3u | kPointAnnotated);  // the copy, numbered
  EXPECT_EQ(w.points[5].flags, 5u);                    // its record was deleted
  EXPECT_EQ(w.points[5].speed, static_cast<std::uint16_t>(65000));
  EXPECT_EQ(RecordNames(w), (std::vector<WString>{u"Name 2|Description 2", u"moved name|"}));
  EXPECT_EQ(w.records[1].SymbolName(), "Moved");
  EXPECT_EQ(w.events.back().record.words[1], 200u);  // the summary as it was

  // The header is read back through the ordinary reader too, so that type and date are shown to
  // survive for the program and not just for the walk.
  Tour converted(u"six", path);
  ASSERT_TRUE(ReadHeader(converted, false));
  EXPECT_EQ(converted.type, kTourMapCacheList);
  EXPECT_EQ(converted.date, u"2006/08/29");
}

// Version 4 points have no UTM fields, so the converter has to compute them from longitude and
// latitude. The type words must come out as the bare type numbers, 0xFFF for a named symbol and
// 0x217 for a time stamp.
TEST_F(Convert, VersionFourGainsUtmAndLosesMeaninglessRecordBits) {
  TourFileBuilder b = TourFileBuilder::Bare(4);
  b.BlockFor(20000000, 84000000);
  b.Point(FixturePoint(0, 20000000, 84000000, 300, 5));
  b.Annotated(FixturePoint(1, 20001000, 84000000, 301, 5), TourRecord::NamedSymbol("Old"));
  b.Annotated(FixturePoint(2, 20002000, 84000000, 302, 5), TourRecord::TimeStamp(77));
  const WString path = env.Write(u"\\four.TUR", b.bytes());
  ASSERT_TRUE(ConvertTourFile(path).ok);
  const auto w = env.Walk(path);
  EXPECT_EQ(w.trace, "SVBPPRPR");
  ASSERT_EQ(w.points.size(), 3u);
  // cUTM takes the latitude first, while FixturePoint takes the longitude first. The casts below
  // drop the fraction, as the stored whole numbers do.
  const cUTM utm(84000000, 20000000);
  EXPECT_EQ(w.points[0].easting, static_cast<std::int32_t>(utm.Easting()));
  EXPECT_EQ(w.points[0].northing, static_cast<std::int32_t>(utm.Northing()));
  EXPECT_EQ(w.points[0].zone, utm.Zone());
  EXPECT_EQ(w.points[0].band, utm.Band());
  EXPECT_EQ(w.points[2].altitude, 30200);
  ASSERT_EQ(w.records.size(), 2u);
  EXPECT_EQ(w.records[0].typeWord, 0x00000FFFu);
  EXPECT_EQ(w.records[0].SymbolName(), "Old");
  EXPECT_EQ(w.records[1].typeWord, 0x00000217u);
  EXPECT_EQ(w.records[1].words[1], 77u);
}

// The description comes after twenty waypoints, so any change in the size of an entry adds up
// before it. GetDescription finds the text through the pointer in the header, which must hold the
// block's new offset.
TEST_F(Convert, TheDescriptionPointerFollowsItsBlock) {
  TourFileBuilder b;
  b.Start(1000).Properties(0x0000FF, 1, false, u"d").Box(TileOf(0, 0)).DescriptionPointer(0).Version(8);
  b.BlockFor(10, 10);
  for (std::uint32_t i = 0; i < 20; ++i)
    b.Waypoint(FixturePoint(i, 10 + static_cast<std::int32_t>(i), 10, 100), "GeoCache", WFormat("wp %u", i));
  b.Description(u"About this tour");
  const WString path = env.Write(u"\\eight.TUR", b.bytes());
  ASSERT_TRUE(ConvertTourFile(path).ok);
  Tour tour(u"eight", path);
  WString text;
  ASSERT_TRUE(GetDescription(&tour, text, 4096));
  EXPECT_EQ(text, u"About this tour");
  const auto w = env.Walk(path);
  ASSERT_EQ(w.records.size(), 20u);
  EXPECT_EQ(RecordNames(w)[19], u"wp 19|");
  EXPECT_EQ(w.points[19].time, FixturePoint(19, 0, 0).time);  // version 8 keeps its times
  // Version 8 already stores altitudes in the new unit, so 100 stays 100 and is not multiplied
  // again.
  EXPECT_EQ(w.points[19].altitude, 100);
}

// Three refusals: a file that is no tour, one whose _old name is already taken, and one that does
// not exist. In the second case neither the tour nor the earlier _old file, told apart by its 4
// bytes, may be overwritten.
TEST_F(Convert, FilesThatCannotBeConvertedStayAsTheyAre) {
  const WString notTour = env.Write(u"\\x.TUR", {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_FALSE(ConvertTourFile(notTour).ok);
  EXPECT_EQ(env.Read(notTour).size(), 8u);
  EXPECT_FALSE(env.fs.Exists(u"\\x.TUR_old"));

  TourFileBuilder b = TourFileBuilder::Bare(6);
  b.Point(FixturePoint(0, 5, 5));
  const WString twice = env.Write(u"\\t.TUR", b.bytes());
  env.Write(u"\\t.TUR_old", {9, 9, 9, 9});
  EXPECT_FALSE(ConvertTourFile(twice).ok);
  EXPECT_EQ(env.Read(twice), b.bytes());
  EXPECT_EQ(env.Read(u"\\t.TUR_old").size(), 4u);
  EXPECT_FALSE(ConvertTourFile(u"\\missing.TUR").ok);
}

// True when a part file (a conversion's new file written aside) is left in
// the folder of path.
bool PartFileLeft(const TourWriteEnv& env, WStringView path) {
  // Looks at the folder itself and not at subfolders. The folder must exist, or the iterator
  // throws; the callers have just written a file into it.
  for (const auto& e : std::filesystem::directory_iterator(env.Host(path).parent_path()))
    if (e.path().filename().string().find(".part-") != std::string::npos) return true;
  return false;
}

// Converts the file at path and checks the result against the original:
// refused and unchanged, or kept as _old and walking to the same points.
void ConvertAndCompare(TourWriteEnv& env, const WString& path, const std::vector<std::uint8_t>& bytes,
                       bool mustConvert) {
  // Points and time counter are both read before converting: afterwards path holds the new file,
  // and the times given to points without one are checked against the counter's value from before.
  const auto original = testing::CollectPoints(path);
  const Seconds1980 firstTime = ConverterTimeCounter();
  const ConvertResult result = ConvertTourFile(path);
  EXPECT_FALSE(PartFileLeft(env, path));
  if (!result.ok) {
    EXPECT_FALSE(mustConvert) << result.error;
    // A refusal has to give a reason and leave no trace: same bytes, no _old file and no part
    // file.
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(env.Read(path), bytes);
    EXPECT_FALSE(env.fs.Exists(path + u"_old"));
    return;
  }
  EXPECT_EQ(env.Read(result.oldPath), bytes);
  // A failed ASSERT leaves only this function, not the test that called it, so a caller that loops
  // must look for failures itself.
  ASSERT_TRUE(original.has_value());
  const auto converted = testing::CollectPoints(path);
  ASSERT_TRUE(converted.has_value());
  // The comparison returns a text describing the difference, and an empty one when the points
  // agree.
  EXPECT_EQ(testing::CompareConvertedPoints(*original, *converted, firstTime), "");
  EXPECT_EQ(result.points, converted->size());
}

TEST_F(Convert, PointsBeforeAnyVersionRecordKeepTheirLayout) {
  // Written in the layout a walk starts with: no -5 before the points.
  TourFileBuilder b;
  b.Start(1000);
  b.BlockFor(1000, 1000);
  for (std::uint32_t i = 0; i < 3; ++i)
    b.Point(FixturePoint(i, 1000 + 50 * static_cast<std::int32_t>(i), 1000, 450 + static_cast<std::int32_t>(i), 12));
  const WString path = env.Write(u"\\early.TUR", b.bytes());
  const auto before = env.Walk(path);
  ASSERT_EQ(before.points.size(), 3u);
  // The distance is measured in a lambda so that the tour and its walker are gone before the file
  // is replaced.
  const double distance = [&] {
    Tour tour(u"early", path);
    TourWalker walker(&tour);
    walker.Walk();
    return walker.distance;
  }();

  ConvertAndCompare(env, path, b.bytes(), true);
  const auto after = env.Walk(path);
  // The converted file gains a version record, and it stands before the block so that the points
  // after it are read in the new layout.
  EXPECT_EQ(after.trace, "SVBPPP");
  Tour tour(u"early", path);
  TourWalker walker(&tour);
  ASSERT_TRUE(walker.Walk());
  EXPECT_EQ(walker.version, 9u);
  EXPECT_NEAR(walker.distance, distance, 0.01);
}

// The start entry is two words, the tag -3 (FD FF FF FF in little-endian order) and a value. The
// inputs stop after 4 and 6 bytes, so the value is missing in one and halved in the other.
TEST_F(Convert, AFileOfOnlyTheStartTagIsRefusedAndKept) {
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}, std::vector<std::uint8_t>{0xFD, 0xFF, 0xFF, 0xFF, 1, 2}}) {
    const WString path = env.Write(u"\\start.TUR", bytes);
    const ConvertResult result = ConvertTourFile(path);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("no whole start entry"), std::string::npos) << result.error;
    EXPECT_EQ(env.Read(path), bytes);
    EXPECT_FALSE(env.fs.Exists(u"\\start.TUR_old"));
    EXPECT_FALSE(PartFileLeft(env, path));
  }
}

// Found by the conversion fuzz target: a text block whose length is no
// multiple of 4 was copied with its odd bytes, shifting every later entry
// off the word grid; a text that a record reaches but the walk does not
// meet (damaged entries before it) was dropped.
TEST_F(Convert, DamagedTextBlocksKeepTheWordGridAndTheirTexts) {
  TourFileBuilder b = TourFileBuilder::Bare(8);
  b.BlockFor(10, 10);
  b.Waypoint(FixturePoint(0, 10, 10), "GeoCache", u"first", u"one");
  // A name block claiming 6 text bytes: the walk steps over 4 of them.
  b.Int(kTagName).Word(0).Word(6).Word(0x00680068);
  b.Waypoint(FixturePoint(1, 11, 10), "GeoCache", u"second");
  // A block the walk steps over whole, holding a text only a record reaches.
  const WString hidden = u"reached by its record only";
  // The outer name block has a 12-byte header and claims exactly the size of the inner block as
  // its text. A walk that steps over the outer one lands on the third waypoint and never meets the
  // inner one.
  const std::uint32_t outer = b.Offset();
  const std::size_t innerBytes = EncodeTextBlock(kTagDescription, 0, hidden).size();
  b.Int(kTagName).Word(0).Word(static_cast<std::uint32_t>(innerBytes));
  const std::uint32_t inner = b.Offset();
  b.Text(kTagDescription, 0, hidden);
  ASSERT_EQ(b.Offset(), outer + 12 + innerBytes);
  const std::uint32_t third = b.Waypoint(FixturePoint(2, 12, 10), "GeoCache", u"third", u"x");
  // A point takes 36 bytes here, so its record starts at third + 36 with the type word. That word
  // and the version decide which word of the record holds the description's offset.
  const std::uint32_t typeWord = b.WordAt(third + 36);
  const int slot = RecordDescriptionOffsetWord(typeWord, 8);
  ASSERT_GT(slot, 0);
  // The offset counts from the point, and the text lies before it, so the unsigned difference
  // wraps. With inner at 200 and third at 300 it is 4294967196, and adding 300 wraps back to 200.
  b.Patch(third + 36 + 4 * static_cast<std::uint32_t>(slot), inner - third);  // before the point: wraps
  const WString path = env.Write(u"\\damaged.TUR", b.bytes());
  const auto original = testing::CollectPoints(path);
  ASSERT_TRUE(original.has_value());
  ASSERT_EQ(original->size(), 3u);
  ASSERT_TRUE((*original)[2].record.has_value());
  // Makes sure that the original really reaches the hidden text; otherwise the comparison below
  // could pass without it.
  ASSERT_EQ((*original)[2].record->description, hidden);
  ConvertAndCompare(env, path, b.bytes(), true);
}

TEST_F(Convert, EverySampleAndManyDamagedCopiesWalkToTheSamePoints) {
  std::vector<std::vector<std::uint8_t>> samples;
  for (const testing::SampleTourFile& sample : testing::SampleTourFiles()) samples.push_back(sample.bytes);
  {
    TourFileBuilder b;  // points before any version record
    b.Start(1000);
    b.BlockFor(0, 0);
    for (std::uint32_t i = 0; i < 5; ++i) b.Point(FixturePoint(i, static_cast<std::int32_t>(i), 0, 10, 3));
    samples.push_back(b.bytes());
  }
  for (std::size_t s = 0; s < samples.size(); ++s) {
    SCOPED_TRACE("sample " + std::to_string(s));
    const WString path = env.Write(WFormat("\\sample%zu.TUR", s), samples[s]);
    ConvertAndCompare(env, path, samples[s], true);
  }
  // Mutated copies: bytes and words changed, cut, version records dropped
  // or moved, entries repeated.
  std::mt19937 random(20261218);
  int converted = 0;
  for (int m = 0; m < 600; ++m) {
    std::vector<std::uint8_t> bytes = samples[static_cast<std::size_t>(m) % samples.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && bytes.size() > 12; ++e) {
      // Counting from word 2 spares the 8 bytes of the start entry. The size check in the loop
      // keeps the divisor above zero after an earlier edit has cut the file short.
      const std::size_t word = 2 + random() % (bytes.size() / 4 - 2);
      switch (random() % 5) {
        case 0: bytes[4 * word + random() % 4] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
        case 1:
          // Stores a value from -1 to -10, the range in which the entry tags -3, -5 and -6 lie, so
          // that data can turn into the start of an entry.
          StoreWord(bytes.data() + 4 * word, static_cast<std::uint32_t>(-1 - static_cast<int>(random() % 10)));
          break;
        // The cut may fall inside a word, which leaves up to three odd bytes at the end.
        case 2: bytes.resize(4 * word + random() % 4); break;
        case 3: {
          // Drop a version record: the points after it are read in another layout.
          for (std::size_t w = 2; w + 1 < bytes.size() / 4; ++w)
            if (LoadInt(bytes.data() + 4 * w) == kTagVersion) {
              bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(4 * w),
                          bytes.begin() + static_cast<std::ptrdiff_t>(4 * w + 8));
              // Leaves the search after the first match; the break after the loop ends the case.
              break;
            }
          break;
        }
        default: {
          const std::size_t words = 1 + random() % 12;
          if (4 * (word + words) <= bytes.size())
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(4 * word),
                         bytes.begin() + static_cast<std::ptrdiff_t>(4 * word),
                         bytes.begin() + static_cast<std::ptrdiff_t>(4 * (word + words)));
        }
      }
    }
    SCOPED_TRACE("mutant " + std::to_string(m));
    const WString path = env.Write(WFormat("\\m\\mutant%d.TUR", m), bytes);
    ConvertAndCompare(env, path, bytes, false);
    // An _old file exists only after a successful conversion, so it serves as the sign of one.
    converted += env.fs.Exists(path + u"_old") ? 1 : 0;
    if (::testing::Test::HasFailure()) break;
  }
  // Refusing a mutant is allowed, so a converter that refused them all would pass every
  // comparison. More than half of the 600 must therefore be converted.
  EXPECT_GT(converted, 300);
}

}  // namespace
}  // namespace qf
