// Repairs after an interruption: block lengths, and the end of a file cut
// in the middle of an entry.

#include <gtest/gtest.h>

#include "TourWriteSupport.h"

namespace qf {
namespace {

using testing::BlockLengthsAgree;
using testing::FixturePoint;
using testing::TourFileBuilder;
using testing::TourWriteEnv;

class TourRepair : public ::testing::Test {
 protected:
  TourWriteEnv env;
};

TEST_F(TourRepair, BlockLengthsAreSetFromTheHeadersThatFollow) {
  TourFileBuilder b = TourFileBuilder::Standard();
  const std::uint32_t first = b.Block(TileOf(0, 0), 0);
  b.Point(FixturePoint(0, 1, 1));
  b.Point(FixturePoint(1, 2, 1));
  const std::uint32_t second = b.Block(TileOf(200000, 0), 999);
  b.Point(FixturePoint(2, 200000, 1));
  b.Waypoint(FixturePoint(3, 200001, 1), "GeoCache", u"name", u"text");
  const std::uint32_t third = b.Block(TileOf(400000, 0), 0);
  b.Point(FixturePoint(4, 400000, 1));
  const WString path = env.Write(u"\\r.TUR", b.bytes());

  Tour tour(u"r", path);
  RepairReport report;
  EXPECT_EQ(RepairBlocks(tour, &report), third);
  EXPECT_TRUE(report.readable);
  EXPECT_EQ(report.blocks, 3u);
  ASSERT_EQ(report.repaired.size(), 2u);
  EXPECT_EQ(report.repaired[0].headerOffset, first);
  EXPECT_EQ(report.repaired[0].oldLength, 0u);
  EXPECT_EQ(report.repaired[0].newLength, second - first - 24);
  EXPECT_EQ(report.repaired[1].oldLength, 999u);
  EXPECT_EQ(report.repaired[1].newLength, third - second - 24);
  auto w = env.Walk(path);
  EXPECT_TRUE(BlockLengthsAgree(w.events));
  EXPECT_EQ(w.points.size(), 5u);
  EXPECT_FALSE(tour.fileHandle.IsOpen());  // left as it was found

  RepairBlocks(tour, &report);  // nothing left to do
  EXPECT_TRUE(report.repaired.empty());
  EXPECT_EQ(RepairBlocks(*std::make_unique<Tour>(u"none", u"\\none.TUR"), &report), 0u);
  EXPECT_FALSE(report.readable);
}

TEST_F(TourRepair, CutEndsAreMadeWholeBeforeAppending) {
  TourFileBuilder b = TourFileBuilder::Standard();
  b.BlockFor(10, 10);
  b.Point(FixturePoint(0, 10, 10));
  const std::uint32_t waypoint = b.Waypoint(FixturePoint(1, 11, 10), "GeoCache", u"a waypoint name");
  const std::uint32_t name = waypoint + 36 + 48;  // its name block follows the record
  const std::uint32_t last = b.Point(FixturePoint(2, 12, 10));
  const std::uint32_t size = b.Offset();
  // A text block that claims more than any text, followed by more than one
  // buffered write: not a cut append, so left alone.
  TourFileBuilder hostile = b;
  hostile.Int(kTagDescription).Word(0).Word(0x7FFFFFF0);
  hostile.Bytes(std::vector<std::uint8_t>(9000, 0x55));

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint64_t cut, padded, unreadable;
    std::size_t points;  // after the repair
  } cases[] = {
      {"whole", b.bytes(), 0, 0, 0, 3},
      {"in a point", b.Cut(last + 10), 10, 0, 0, 2},
      {"after an annotated point", b.Cut(waypoint + 36), 36, 0, 0, 1},
      {"in its record", b.Cut(waypoint + 40), 40, 0, 0, 1},
      {"in a text block", b.Cut(name + 14), 0, size - (name + 14) - (size - last), 0, 2},
      {"in the start", b.Cut(4), 4, 0, 0, 0},
      {"hostile length", hostile.bytes(), 0, 0, 9012, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WString path = env.Write(u"\\cut.TUR", c.bytes);
    Tour tour(u"cut", path);
    const TailRepair repair = RepairTail(tour);
    EXPECT_EQ(repair.cut, c.cut);
    EXPECT_EQ(repair.padded, c.padded);
    EXPECT_EQ(repair.unreadable, c.unreadable);
    if (c.unreadable) continue;
    auto repaired = env.Walk(path);
    EXPECT_FALSE(repaired.truncated);
    EXPECT_EQ(repaired.points.size(), c.points);

    // What is appended next is read.
    {
      TourDocument more(nullptr, &tour);
      ASSERT_TRUE(more.AppendPoint(500, 500, 77, 0, false, 0, nullptr, true));
    }
    auto after = env.Walk(path);
    EXPECT_FALSE(after.truncated);
    ASSERT_EQ(after.points.size(), c.points + 1);
    EXPECT_EQ(after.points.back().altitude, 77);
  }
  // Not a tour file: untouched.
  const WString other = env.Write(u"\\notes.TUR", {1, 2, 3, 4, 5, 6});
  Tour notes(u"notes", other);
  EXPECT_EQ(RepairTail(notes).cut, 0u);
  EXPECT_EQ(env.Read(other).size(), 6u);
}

// Found by the repair fuzz target: a cut text block whose damaged length
// is no multiple of 4 was padded past the words the walk steps over, so the
// next repair found a torn tail again.
TEST_F(TourRepair, ASecondRepairOfAnOddTextBlockFindsNothing) {
  TourFileBuilder b = TourFileBuilder::Standard();
  b.BlockFor(10, 10);
  b.Point(FixturePoint(0, 10, 10));
  b.Int(kTagName).Word(0).Word(242).Word(0x00410041);  // cut after 4 of 242 bytes
  const WString path = env.Write(u"\\odd.TUR", b.bytes());
  for (int round = 0; round < 2; ++round) {
    Tour tour(u"odd", path);
    RepairReport report;
    RepairBlocks(tour, &report);
    EXPECT_TRUE(report.readable);
    EXPECT_EQ(report.tail.cut, 0u) << "round " << round;
    // To the 12 + 240 bytes the walk steps over: 236 more than the 16 there.
    EXPECT_EQ(report.tail.padded, round == 0 ? 236u : 0u) << "round " << round;
  }
  EXPECT_EQ(env.Read(path).size() % 4, 0u);
}

}  // namespace
}  // namespace qf
