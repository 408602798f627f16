// Converting old tour files to version 9: the converted file walks like the
// original, in the new units, with its texts still reached.

#include <gtest/gtest.h>

#include "TourWriteSupport.h"
#include "geo/Utm.h"

namespace qf {
namespace {

using testing::BlockLengthsAgree;
using testing::FixturePoint;
using testing::TourFileBuilder;
using testing::TourWriteEnv;
using testing::WalkEvent;

constexpr Seconds1980 kFirstTime = 841320537;  // 2006-08-29 12:08:57

class Convert : public ::testing::Test {
 protected:
  // Names of the walk's records, in order.
  static std::vector<WString> RecordNames(const TourWriteEnv::Walked& w) {
    std::vector<WString> names;
    for (const WalkEvent& e : w.events)
      if (e.kind == WalkEvent::Record) names.push_back(e.text + u"|" + e.description);
    return names;
  }

  TourWriteEnv env;
};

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
  const std::uint32_t stub = b.RelocatedStub(FixturePoint(3, 1300, 1000, 490, 4));
  b.BlockFor(200000, 1000);
  b.Point(FixturePoint(4, 200000, 1000, kUnknownAltitude, 20));
  TourRecord gone = TourRecord::NamedSymbol("Gone");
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
    EXPECT_EQ(p.altitude, o.altitude == kUnknownAltitude ? kUnknownAltitude : o.altitude * 100);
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

  Tour converted(u"six", path);
  ASSERT_TRUE(ReadHeader(converted, false));
  EXPECT_EQ(converted.type, kTourMapCacheList);
  EXPECT_EQ(converted.date, u"2006/08/29");
}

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
  EXPECT_EQ(w.points[19].altitude, 100);
}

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

}  // namespace
}  // namespace qf
