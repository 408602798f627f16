// Imported waypoints in one write: AppendWaypoint and
// AppendWaypointWithTextsAt lay out exactly the bytes that appending the
// point, its record and its texts one by one gives, and cost one write per
// waypoint once its block is started.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TourWriteSupport.h"
#include "support/WaypointRecord.h"

namespace qf {
namespace {

using testing::FixturePoint;
using testing::TourWriteEnv;

struct Waypoint {
  TourPoint point;
  std::string symbol;
  WString name;
  WString description;
};

// Three waypoints: two in one tile, the third in the tile to the west, so
// that blocks start and their length words get patched in between.
std::vector<Waypoint> Waypoints(const std::string& symbol, const WString& name, const WString& description) {
  return {{FixturePoint(0, 1000, 2000, 5000, 12, 7000), symbol, name, description},
          {FixturePoint(0, 1500, 2500, -300, 0, 7100), symbol, name + u"2", description},
          {FixturePoint(0, -400, 2500, 0, 0, 7200), symbol, name, description + u"3"}};
}

class TourDocumentWaypointTest : public ::testing::Test {
 protected:
  // The file a fresh import document leaves after append ran on it.
  std::vector<std::uint8_t> Build(bool bulk, const std::function<void(TourDocument&)>& append) {
    {
      TourDocument doc(nullptr, u"\\w.TUR", -1, kTourMapCacheList, false);
      EXPECT_TRUE(doc.tour->fileHandle.IsOpen());
      doc.syncAtEnd = bulk;
      append(doc);
    }
    std::vector<std::uint8_t> bytes = env.Read(u"\\w.TUR");
    std::filesystem::remove(env.Host(u"\\w.TUR"));  // the next build creates it anew
    return bytes;
  }

  TourWriteEnv env;
};

TEST_F(TourDocumentWaypointTest, OneWriteGivesTheBytesOfPointRecordAndTextsAppendedOneByOne) {
  const WString longText(46095, u'\u00E4');
  const struct Case {
    const char* label;
    std::string symbol;
    WString name, description;
  } cases[] = {
      {"no texts", "Geocache", u"", u""},
      {"name only", "Geocache", u"GC1234", u""},
      {"description only", "Waypoint", u"", u"under the stone\r\nHINT: tree"},
      {"both, odd lengths", "Traditional Cache", u"M\u00FChle", u"abc"},
      {"longest description", "Geocache", u"GC9", longText},
      {"symbol like the time-stamp marker", kTimeStampSymbol, u"n", u"d"},
      {"symbol cut to 31 characters", std::string(40, 's'), u"n", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (bool bulk : {true, false}) {
      SCOPED_TRACE(bulk ? "bulk" : "forced to storage");
      // Name cases get a suffix on the second waypoint; an empty name stays
      // empty there too.
      std::vector<Waypoint> waypoints = Waypoints(c.symbol, c.name, c.description);
      if (c.name.empty()) waypoints[1].name.clear();
      if (c.description.empty()) waypoints[2].description.clear();

      std::vector<std::uint32_t> expectedAt;
      const std::vector<std::uint8_t> expected = Build(bulk, [&](TourDocument& doc) {
        for (const Waypoint& w : waypoints) {
          ASSERT_TRUE(doc.AppendPoint(1, 1, 0, 0, true, kPointStandAlone, &w.point, true));
          const auto at = static_cast<std::uint32_t>(*doc.tour->fileHandle.Size() - kTourPointBytes);
          expectedAt.push_back(at);
          ASSERT_TRUE(AppendWaypointRecord(doc, w.symbol, 0, 0));
          if (!w.name.empty() || !w.description.empty()) {
            ASSERT_TRUE(WritePointTexts(*doc.tour, at, &w.name, &w.description));
          }
        }
      });
      std::vector<std::uint32_t> at;
      std::vector<std::uint64_t> writes;
      const std::vector<std::uint8_t> actual = Build(bulk, [&](TourDocument& doc) {
        for (const Waypoint& w : waypoints) {
          const std::uint64_t before = doc.stats().writes;
          at.push_back(doc.AppendWaypoint(w.point, kPointStandAlone, w.symbol, w.name, w.description));
          writes.push_back(doc.stats().writes - before);
        }
      });
      EXPECT_EQ(actual, expected);
      EXPECT_EQ(at, expectedAt);
      // The second waypoint shares the first one's block: its entry is the
      // only write.
      ASSERT_EQ(writes.size(), 3u);
      EXPECT_EQ(writes[1], 1u);
    }
  }
}

TEST_F(TourDocumentWaypointTest, TextsWrittenBeforeTheirPointAreReachedThroughWrappedOffsets) {
  const std::vector<Waypoint> waypoints = Waypoints("red-circle", u"Placemark", u"on the ridge");
  // The texts of every waypoint first (as a KML import's first pass does),
  // then the points with their records; one waypoint without any text.
  auto writeTexts = [&](TourDocument& doc, std::vector<std::uint32_t>& nameAt, std::vector<std::uint32_t>& descAt) {
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
      ASSERT_TRUE(doc.Flush());
      const bool texts = i != 1;
      nameAt.push_back(texts ? AppendText(doc.tour->fileHandle, 0, kTagName, waypoints[i].name) : 0);
      descAt.push_back(texts ? AppendText(doc.tour->fileHandle, 0, kTagDescription, waypoints[i].description) : 0);
    }
  };
  for (bool bulk : {true, false}) {
    SCOPED_TRACE(bulk ? "bulk" : "forced to storage");
    const std::vector<std::uint8_t> expected = Build(bulk, [&](TourDocument& doc) {
      std::vector<std::uint32_t> nameAt, descAt;
      writeTexts(doc, nameAt, descAt);
      for (std::size_t i = 0; i < waypoints.size(); ++i) {
        ASSERT_TRUE(doc.AppendPoint(1, 1, 0, 0, true, kPointSegmentStart, &waypoints[i].point, true));
        const auto at = static_cast<std::uint32_t>(*doc.tour->fileHandle.Size() - kTourPointBytes);
        ASSERT_TRUE(AppendWaypointRecord(doc, waypoints[i].symbol, nameAt[i] == 0 ? 0 : nameAt[i] - at,
                                         descAt[i] == 0 ? 0 : descAt[i] - at));
      }
    });
    const std::vector<std::uint8_t> actual = Build(bulk, [&](TourDocument& doc) {
      std::vector<std::uint32_t> nameAt, descAt;
      writeTexts(doc, nameAt, descAt);
      for (std::size_t i = 0; i < waypoints.size(); ++i) {
        SCOPED_TRACE(i);
        const std::uint32_t at = doc.AppendWaypointWithTextsAt(waypoints[i].point, kPointSegmentStart,
                                                               waypoints[i].symbol, nameAt[i], descAt[i]);
        ASSERT_NE(at, 0u);
        WString name, description;
        ASSERT_TRUE(ReadPointTexts(doc.tour, at, &name, &description));
        EXPECT_EQ(name, i == 1 ? WString() : waypoints[i].name);
        EXPECT_EQ(description, i == 1 ? WString() : waypoints[i].description);
      }
    });
    EXPECT_EQ(actual, expected);
  }
}

// An import written aside and behind: the same file as written straight
// through, waypoint by waypoint (blocks started in new tiles and their
// lengths patched, the box growing, texts before their points, the tour
// description written by the caller after a Flush, the gathered bytes
// passing the block size), in a small part of the writes.
TEST_F(TourDocumentWaypointTest, WritingBehindGivesTheSameFileInFewWrites) {
  const WString longText(3000, u'x');
  struct Result {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> at;
    std::uint64_t writes = 0;
  };
  auto build = [&](bool behind) {
    Result r;
    {
      TourDocument doc(nullptr, u"\\w.TUR", -1, kTourMapCacheList, false, TourDocument::Target::Aside);
      EXPECT_TRUE(doc.WritesAside());
      doc.syncAtEnd = true;
      if (behind) doc.EnableWriteBehind();
      for (int i = 0; i < 200; ++i) {
        // Tiles change every few points, east and west.
        const TourPoint p = FixturePoint(0, (i / 3) * (i % 2 ? 7000000 : -5000000), 80000000 + i * 50000, 100 * i,
                                         static_cast<std::uint16_t>(i % 9), 7000 + static_cast<std::uint32_t>(i));
        if (i % 10 == 3) {
          const std::uint32_t nameAt = doc.AppendTextBlock(kTagName, WFormat("before %d", i));
          const std::uint32_t descAt = doc.AppendTextBlock(kTagDescription, longText);
          r.at.push_back(nameAt);
          r.at.push_back(descAt);
          r.at.push_back(doc.AppendWaypointWithTextsAt(p, 0, "Geocache", nameAt, descAt));
        } else {
          r.at.push_back(doc.AppendWaypoint(p, kPointStandAlone, "Geocache", WFormat("GC%d", i),
                                            i % 4 == 0 ? longText : WString(u"short")));
        }
        if (i == 100) {
          EXPECT_TRUE(doc.Flush());
          EXPECT_TRUE(SetDescription(*doc.tour, u"The list's own description"));
        }
      }
      EXPECT_TRUE(doc.Commit());
      r.writes = doc.stats().writes;
    }
    r.bytes = env.Read(u"\\w.TUR");
    std::filesystem::remove(env.Host(u"\\w.TUR"));
    return r;
  };
  const Result straight = build(false);
  const Result behind = build(true);
  ASSERT_GT(straight.bytes.size(), 3 * TourDocument::kWriteBehindBytes);
  EXPECT_TRUE(behind.bytes == straight.bytes);
  EXPECT_EQ(behind.at, straight.at);
  EXPECT_EQ(std::count(behind.at.begin(), behind.at.end(), 0u), 0);
  // A few writes per gathered block (the block, the box, a length word
  // behind it), against two or three a waypoint.
  EXPECT_GT(straight.writes, 400u) << behind.writes;
  EXPECT_LT(behind.writes * 10, straight.writes);
}

TEST_F(TourDocumentWaypointTest, NothingIsStoredWithoutAnOpenFile) {
  TourDocument doc(nullptr, u"\\w.TUR", -1, kTourMapCacheList, false);
  doc.tour->fileHandle.Close();
  const std::uint64_t writes = doc.stats().writes;
  const TourPoint p = FixturePoint(0, 1000, 2000);
  EXPECT_EQ(doc.AppendWaypoint(p, kPointStandAlone, "Geocache", u"n", u"d"), 0u);
  EXPECT_EQ(doc.AppendWaypointWithTextsAt(p, 0, "Geocache", 0, 0), 0u);
  EXPECT_EQ(doc.stats().writes, writes);
  EXPECT_EQ(doc.BufferedWords(), 0u);
}

}  // namespace
}  // namespace qf
