/*
 * Writes small tours point by point into a temporary device file system, builds waypoint lists
 * from them and checks distances, texts and the offsets that lead back into the file. TourWriter
 * does the writing; its Finish must come before the list is built, because the document still
 * holds buffered data until then. The writer has to stay alive while the list is used, since it
 * may own the tour that the entries point to. The sorting tests need no file and work on a list
 * made by hand.
 */
#include <gtest/gtest.h>

#include <memory>

#include "PoiTestSupport.h"
#include "geo/Geo.h"
#include "pois/WaypointList.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

namespace qf {
namespace {

using testing::MetresNorth;
using testing::PoiTestEnv;

constexpr std::int32_t kLon = 20000000;
constexpr std::int32_t kLat = 84000000;

// Writes a cache list point by point through a TourDocument and hands out
// the tour.
class TourWriter {
 public:
  explicit TourWriter(WStringView path)
      : doc_(std::make_unique<TourDocument>(nullptr, path, -1, kTourMapCacheList, false)) {}

  // A plain track point, without a symbol record. ASSERT works here because the function returns
  // void; the functions that return an offset have to use EXPECT.
  void Track(double metresNorth) {
    ASSERT_TRUE(doc_->AppendPoint(kLon, kLat + MetresNorth(metresNorth), 0, 0, false, 0, nullptr, false));
  }
  // A named-symbol point; returns its offset.
  std::uint32_t Waypoint(double metresNorth, std::string_view symbol, WStringView name = {},
                         WStringView description = {}, bool standAlone = false) {
    // The offset must be taken before the symbol record is appended, because Annotated works it
    // out from the end of the file.
    const std::uint32_t at = Annotated(metresNorth, standAlone);
    EXPECT_TRUE(doc_->AppendRecord(symbol, 0, 0, 0));
    if (!name.empty() || !description.empty()) {
      const WString n(name), d(description);
      // An empty view goes in as null, so that text is not stored and the entry later has no value
      // for it rather than an empty one.
      EXPECT_TRUE(WritePointTexts(*doc_->tour, at, name.empty() ? nullptr : &n, description.empty() ? nullptr : &d));
    }
    return at;
  }
  // Written just like a waypoint on the track; the symbol alone tells the list builder to leave it
  // out.
  void TimeStamp(double metresNorth) {
    Annotated(metresNorth, false);
    EXPECT_TRUE(doc_->AppendRecord(kTimeStampSymbol, 0, 0, 0));
  }
  // Ends the document (it writes what it buffered); the tour stays with the
  // tour list, or with the writer when the document kept it.
  Tour* Finish() {
    // The order matters: the pointer is read while the document exists, and the tour is released
    // before the document is destroyed. Afterwards doc_ is null and nothing more can be appended.
    Tour* tour = doc_->tour;
    owned_.reset(doc_->ReleaseTour());
    doc_.reset();
    return tour;
  }

 private:
  std::uint32_t Annotated(double metresNorth, bool standAlone) {
    EXPECT_TRUE(doc_->AppendPoint(kLon, kLat + MetresNorth(metresNorth), 0, 0, true, standAlone ? kPointStandAlone : 0,
                                  nullptr, true));
    // The new point takes up the last 36 bytes of the file, so at a size of 136 it starts at 100.
    // This holds only right after the append.
    return static_cast<std::uint32_t>(doc_->tour->fileHandle.Size().value_or(0)) - 36;
  }
  std::unique_ptr<Tour> owned_;
  std::unique_ptr<TourDocument> doc_;
};

class WaypointListTest : public ::testing::Test {
 protected:
  // The distance mode is shared by the process; a mode left by another test would change the
  // lengths expected here.
  WaypointListTest() { ResetGeoDistanceMode(); }
  PoiTestEnv env;
};

TEST_F(WaypointListTest, DistancesAlongTheTrackSkipStandAloneWaypoints) {
  TourWriter w(u"\\Caches\\walk.TUR");
  const std::uint32_t a = w.Waypoint(0, "GeoCache", u"Start", u"At the car park");
  w.Track(750);
  w.Waypoint(1500, "Hotel", u"Inn");
  w.Track(1800);
  // Off the track but on its line, so the track length stays as it is.
  w.Waypoint(2000, "Summit", u"Lookout", {}, true);
  w.Track(3000);
  w.Waypoint(4000, "GeoCache");
  Tour* tour = w.Finish();

  WaypointList list;
  // A value that differs from the expected 1, so that the reset by BuildWaypointList becomes
  // visible.
  list.reference.lon = 777;
  BuildWaypointList(list, tour);
  ASSERT_EQ(list.Count(), 4u);
  struct Expect {
    float fromStart, toNext;
    const char* symbol;
  };
  // Distances are in kilometres. The Inn lies 1.5 along the track and its next waypoint is the
  // cache at 4, hence 2.5: the stand-alone Lookout between them is passed over. Lookout itself
  // gets -1 and 0, and the last entry has no next one, so 0.
  const Expect expect[] = {{0, 1.5f, "GeoCache"}, {1.5f, 2.5f, "Hotel"}, {-1, 0, "Summit"}, {4, 0, "GeoCache"}};
  for (std::size_t i = 0; i < 4; ++i) {
    const WaypointEntry& e = *WaypointAt(list, i);
    EXPECT_EQ(e.index, i);
    EXPECT_NEAR(e.fromStart, expect[i].fromStart, 0.002) << i;
    EXPECT_NEAR(e.toNext, expect[i].toNext, 0.002) << i;
    EXPECT_EQ(e.ref.symbol, expect[i].symbol);
    EXPECT_EQ(e.ref.tour, tour);
  }
  // The loop allows a tolerance, but -1 is a marker and has to be exact.
  EXPECT_EQ(list.entries[2].fromStart, -1.0f);
  EXPECT_EQ(list.entries[2].toNext, 0.0f);

  // Texts, point copies and references.
  EXPECT_EQ(list.entries[0].name, std::optional<WString>(u"Start"));
  EXPECT_EQ(list.entries[0].description, std::optional<WString>(u"At the car park"));
  EXPECT_EQ(list.entries[1].name, std::optional<WString>(u"Inn"));
  EXPECT_FALSE(list.entries[1].description.has_value());
  EXPECT_FALSE(list.entries[3].name.has_value());
  EXPECT_EQ(list.entries[0].ref.offset, a);
  EXPECT_EQ(list.entries[3].point.lat, kLat + MetresNorth(4000));
  EXPECT_NE(list.entries[2].point.flags & kPointStandAlone, 0u);
  WString name;
  // Reads the name from the file again through the stored offset, which shows that the reference
  // leads to the right point.
  ASSERT_TRUE(ReadPointTexts(tour, list.entries[1].ref.offset, &name, nullptr));
  EXPECT_EQ(name, u"Inn");
  EXPECT_EQ(list.reference.lon, 1);
  EXPECT_EQ(list.reference.lat, 1);

  EXPECT_EQ(WaypointAt(list, 4), nullptr);
  ClearWaypointList(list);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(WaypointAt(list, 0), nullptr);
}

TEST_F(WaypointListTest, TimeStampsGiveNoEntries) {
  TourWriter w(u"\\Caches\\stamps.TUR");
  w.TimeStamp(0);
  w.Track(100);
  w.TimeStamp(200);
  Tour* tour = w.Finish();
  WaypointList list;
  BuildWaypointList(list, tour);
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(WaypointListTest, RebuildDropsTheOldEntries) {
  TourWriter w(u"\\Caches\\one.TUR");
  w.Waypoint(0, "Hotel", u"Inn");
  Tour* tour = w.Finish();
  WaypointList list;
  BuildWaypointList(list, tour);
  BuildWaypointList(list, tour);
  // The second build replaces the entries instead of adding the same waypoint again.
  EXPECT_EQ(list.Count(), 1u);
  list.reference.lon = 5;
  // A null tour is allowed: it empties the list and resets the reference like any other build.
  BuildWaypointList(list, nullptr);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.reference.lon, 1);

  // A tour whose file is gone leaves the list empty.
  Tour missing(u"missing", u"\\Caches\\missing.TUR");
  BuildWaypointList(list, &missing);
  EXPECT_EQ(list.Count(), 0u);
}

// Holds one pair of names that differ only in case, two unnamed entries and one with the
// stand-alone distance -1. The index keeps the starting position, so Order can tell where each
// entry went.
WaypointList SortFixture() {
  WaypointList list;
  struct Item {
    const char16_t* name;  // null: unnamed
    float fromStart;
  };
  const Item items[] = {{u"bravo", 2}, {nullptr, 5}, {u"Alpha", 3}, {u"charlie", -1}, {nullptr, 1}, {u"alpha", 4}};
  for (const Item& item : items) {
    WaypointEntry e;
    e.index = static_cast<std::uint32_t>(list.entries.size());
    if (item.name) e.name = WString(item.name);
    e.fromStart = item.fromStart;
    list.entries.push_back(e);
  }
  return list;
}

std::vector<std::uint32_t> Order(const WaypointList& list) {
  std::vector<std::uint32_t> order;
  for (const WaypointEntry& e : list.entries) order.push_back(e.index);
  return order;
}

TEST(WaypointSort, EveryOrder) {
  // Entries by index: 0 bravo/2, 1 -/5, 2 Alpha/3, 3 charlie/-1, 4 -/1, 5 alpha/4.
  struct Case {
    int order;
    std::vector<std::uint32_t> expected;
  };
  // Orders 1 and 2 sort by name up and down with unnamed entries last both times; 3 and 4 do the
  // same with unnamed as empty, so 4 ends up equal to 2. Orders 5 and 6 go by distance, where -1
  // counts as the smallest. Other numbers change nothing. Going down, Alpha (2) still precedes
  // alpha (5), so it is not simply the upward result reversed.
  const Case cases[] = {
      {0, {0, 1, 2, 3, 4, 5}}, {1, {2, 5, 0, 3, 1, 4}},  // equal names keep their order
      {2, {3, 0, 2, 5, 1, 4}}, {3, {1, 4, 2, 5, 0, 3}},  // unnamed compare as empty
      {4, {3, 0, 2, 5, 1, 4}}, {5, {3, 4, 0, 2, 5, 1}},  {6, {1, 5, 2, 0, 4, 3}},
      {7, {0, 1, 2, 3, 4, 5}}, {-1, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    // A fresh list for each case, because ties keep the order they come in with.
    WaypointList list = SortFixture();
    SortWaypointList(list, c.order);
    EXPECT_EQ(Order(list), c.expected) << "order " << c.order;
  }
  WaypointList empty;
  SortWaypointList(empty, 1);
  EXPECT_EQ(empty.Count(), 0u);
}

}  // namespace
}  // namespace qf
