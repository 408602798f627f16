// Appending to tour files: what a TourDocument writes reads back through the
// walker, block by block, with its records, texts, marks and summary.

#include <gtest/gtest.h>

#include <thread>

#include "TourWriteSupport.h"
#include "geo/Geo.h"
#include "geo/Utm.h"
#include "tours/TourMapList.h"

namespace qf {
namespace {

using testing::BlockLengthsAgree;
using testing::FakeFixSource;
using testing::FixturePoint;
using testing::TourFileBuilder;
using testing::TourWriteEnv;
using testing::WalkEvent;

std::uint32_t FileSize(DeviceFile& f) { return static_cast<std::uint32_t>(f.Size().value_or(0)); }

class TourDocumentTest : public ::testing::Test {
 protected:
  TourWriteEnv env;
};

TEST_F(TourDocumentTest, ImportRoundTripsThroughTheWalker) {
  WString path;
  TourBox box;
  std::uint32_t wpAt = 0;
  const WString name = u"GC12345 Über den Wolken", description = u"Hint: under the stone";
  {
    TourDocument doc(nullptr, u"\\Caches\\gc.TUR", 3, kTourMapCacheList, false);
    ASSERT_NE(doc.tour->name, kErrorTourName);
    EXPECT_EQ(doc.tour->name, u"gc");
    EXPECT_EQ(doc.tour->date, u"2009/03/23 12:00:00");
    ASSERT_TRUE(doc.tour->fileHandle.IsOpen());  // an import keeps its file open

    // A track point from arguments, a complete point, a waypoint with texts,
    // a time stamp and a point in the next tile to the west.
    ASSERT_TRUE(doc.AppendPoint(1000, 2000, 12345, 0x12345, false, 0, nullptr, false));
    TourPoint given = FixturePoint(99, 1100, 2100, -300, 450, 123456);
    given.satsUsed = 9;
    ASSERT_TRUE(doc.AppendPoint(1, 1, 0, 0, false, kPointSegmentStart | kPointRelocated, &given, false));
    TourPoint wp = FixturePoint(0, 1200, 2200, 5000, 0, 654321);
    ASSERT_TRUE(doc.AppendPoint(1, 1, 0, 0, true, kPointStandAlone, &wp, true));
    wpAt = FileSize(doc.tour->fileHandle) - 36;
    ASSERT_TRUE(doc.AppendRecord("Traditional Cache", 0, 0, 0));
    ASSERT_TRUE(WritePointTexts(*doc.tour, wpAt, &name, &description));
    env.platform.clock.AdvanceMs(30000);
    ASSERT_TRUE(doc.AppendPoint(1300, 2300, 0, 0, true, 0, nullptr, true));
    ASSERT_TRUE(doc.AppendRecord(kTimeStampSymbol, 0, 0, 0));
    ASSERT_TRUE(doc.AppendPoint(-5, 2300, 100, 10, false, 0, nullptr, false));
    EXPECT_EQ(doc.BufferedWords(), 9u);
    path = doc.tour->path;
    box = doc.tour->box;
    EXPECT_EQ(box, (TourBox{-116356, 116355, 116355, 0}));
  }
  // Destroying the document writes the buffered point.
  auto w = env.Walk(u"\\Caches\\gc.TUR");
  ASSERT_TRUE(w.ok);
  EXPECT_FALSE(w.truncated);
  // Header, block, point and the first time mark, point, waypoint with its
  // record and texts, time stamp, the next block with its point.
  EXPECT_EQ(w.trace, "SNNDVBPMPPRNDPRBP");
  EXPECT_TRUE(BlockLengthsAgree(w.events));
  ASSERT_EQ(w.points.size(), 5u);
  const Seconds1980 start = ToSeconds1980(2009, 3, 23, 12, 0, 0);

  const TourPoint& a = w.points[0];
  EXPECT_EQ(a.flags, 0u);
  EXPECT_EQ(a.lon, 1000);
  EXPECT_EQ(a.lat, 2000);
  EXPECT_EQ(a.altitude, 12345);
  EXPECT_EQ(a.Word4(), 0x2345u);  // speed alone, 16 bits, without a source
  EXPECT_EQ(a.time, start);
  cUTM utm(2000, 1000);
  EXPECT_EQ(a.easting, static_cast<std::int32_t>(utm.Easting()));
  EXPECT_EQ(a.northing, static_cast<std::int32_t>(utm.Northing()));
  EXPECT_EQ(a.zone, utm.Zone());
  EXPECT_EQ(a.band, utm.Band());

  const TourPoint& b = w.points[1];
  EXPECT_EQ(b.flags, 1u | kPointSegmentStart);  // the layout bit 28 is not taken from callers
  EXPECT_EQ(b.altitude, -300);
  EXPECT_EQ(b.Word4(), 450u | 3u << 16 | 9u << 24);
  EXPECT_EQ(b.time, 123456u);

  EXPECT_EQ(w.points[2].flags, 2u | kPointStandAlone | kPointAnnotated);
  EXPECT_EQ(w.points[2].time, 654321u);
  EXPECT_EQ(w.points[3].flags, 3u | kPointAnnotated);
  EXPECT_EQ(w.points[3].time, start + 30);
  EXPECT_EQ(w.points[4].lon, -5);

  ASSERT_EQ(w.records.size(), 2u);
  EXPECT_EQ(w.records[0].typeWord, kNamedSymbolRecordWord);
  EXPECT_EQ(w.records[0].SymbolName(), "Traditional Cache");
  const WalkEvent* wpRecord = nullptr;
  for (const WalkEvent& e : w.events)
    if (e.kind == WalkEvent::Record && !wpRecord) wpRecord = &e;
  ASSERT_NE(wpRecord, nullptr);
  EXPECT_EQ(wpRecord->offset, wpAt);
  EXPECT_EQ(wpRecord->text, name);
  EXPECT_EQ(wpRecord->description, description);
  EXPECT_EQ(w.records[1].typeWord, kTimeStampRecordWord);
  EXPECT_EQ(w.records[1].time, start + 30);

  // The header: a cache list, visible, colour 3, the box of both tiles.
  Tour reread(u"gc", path);
  ASSERT_TRUE(ReadHeader(reread, false));
  EXPECT_EQ(reread.type, kTourMapCacheList);
  EXPECT_EQ(reread.colourIndex, 3);
  EXPECT_EQ(reread.visibleSaved, 1);
  EXPECT_EQ(reread.box, box);
}

TEST_F(TourDocumentTest, BufferWritesAndRefusals) {
  TourDocument doc(nullptr, u"\\t.TUR", -1, kTourMapTour, false);
  doc.timeMarks = false;
  DeviceFile& f = doc.tour->fileHandle;
  EXPECT_FALSE(doc.AppendPoint(0, 0, 0, 0, false, 0, nullptr, false));  // 0, 0 only when annotated
  const std::uint32_t headerEnd = FileSize(f);
  EXPECT_EQ(headerEnd, 120u);
  for (int i = 0; i < 113; ++i) ASSERT_TRUE(doc.AppendPoint(10 + i, 10, 0, 0, false, 0, nullptr, false));
  // The block header is out, the first 113 points went in one write.
  EXPECT_EQ(FileSize(f), headerEnd + 24 + 113 * 36);
  EXPECT_EQ(doc.BufferedWords(), 0u);
  const std::uint64_t writes = doc.stats().writes;
  ASSERT_TRUE(doc.AppendPoint(200, 10, 0, 0, false, 0, nullptr, false));
  EXPECT_EQ(doc.BufferedWords(), 9u);
  EXPECT_EQ(doc.stats().writes, writes);
  ASSERT_TRUE(doc.Flush());
  EXPECT_EQ(doc.stats().writes, writes + 1);
  // Forced to storage at points 0, 25, 50, 75, 100.
  EXPECT_GE(doc.stats().storageFlushes, 5u);

  // A record is never written before its buffered point.
  ASSERT_TRUE(doc.AppendPoint(300, 10, 0, 0, true, 0, nullptr, false));
  ASSERT_TRUE(doc.AppendRecord("A symbol name that is longer than thirty-one", 7, 0, 0));
  auto w = env.Walk(u"\\t.TUR");
  ASSERT_EQ(w.records.size(), 1u);
  EXPECT_EQ(w.records[0].SymbolName(), "A symbol name that is longer th");
  EXPECT_EQ(w.records[0].reserved, 7u);
  EXPECT_EQ(w.points.size(), 115u);

  doc.tour->fileHandle.Close();
  EXPECT_FALSE(doc.AppendPoint(5, 5, 0, 0, false, 0, nullptr, true));
  EXPECT_FALSE(doc.AppendRecord("x", 0, 0, 0));
}

TEST_F(TourDocumentTest, TimeMarksEveryTenMinutes) {
  TourDocument doc(nullptr, u"\\m.TUR", -1, kTourMapTour, false);
  int redraws = 0;
  SetTimeMarkListener([&] { ++redraws; });
  struct Step {
    std::uint64_t advanceMs;
    bool annotated;
  } steps[] = {{0, false},   {300000, false}, {300000, false}, {1000, false},
               {1000, true}, {601000, true},  {0, false},      {601000, false}};
  for (const Step& s : steps) {
    env.platform.clock.AdvanceMs(s.advanceMs);
    ASSERT_TRUE(doc.AppendPoint(100, 100, 0, 0, s.annotated, 0, nullptr, true));
    if (s.annotated) {
      ASSERT_TRUE(doc.AppendRecord("x", 0, 0, 0));
    }
  }
  SetTimeMarkListener(nullptr);
  auto w = env.Walk(u"\\m.TUR");
  // Marks after the first point, after 601 s, after the annotated point's
  // interval has passed (at the next plain point), and after 601 s more.
  EXPECT_EQ(w.trace, "SNNDVBPMPPPMPRPRPMPM");
  EXPECT_EQ(redraws, 4);
  std::vector<std::uint32_t> marks;
  for (const WalkEvent& e : w.events)
    if (e.kind == WalkEvent::TimeMark) marks.push_back(e.value);
  const Seconds1980 t0 = ToSeconds1980(2009, 3, 23, 12, 0, 0);
  EXPECT_EQ(marks, (std::vector<std::uint32_t>{t0, t0 + 601, t0 + 1203, t0 + 1804}));
  EXPECT_EQ(LastTimeMark(), t0 + 1804);
}

TEST_F(TourDocumentTest, BlocksFollowTheTiles) {
  TourDocument doc(nullptr, u"\\b.TUR", -1, kTourMapTour, false);
  doc.timeMarks = false;
  // Tile edges, and the negative edge the literal rule puts outside its own
  // tile: several points there make one block, and the box holds them.
  const std::int32_t lons[] = {0, 116355, 116356, -1, -116356, -116356, -116356, -116357, -116355};
  for (std::int32_t lon : lons) ASSERT_TRUE(doc.AppendPoint(lon, 7, 0, 0, false, 0, nullptr, true));
  auto w = env.Walk(u"\\b.TUR");
  std::vector<std::int32_t> wests;
  for (const WalkEvent& e : w.events)
    if (e.kind == WalkEvent::Block) wests.push_back(e.point.lon);
  EXPECT_EQ(wests, (std::vector<std::int32_t>{0, 116356, -116356, -232712, -116356}));
  EXPECT_TRUE(BlockLengthsAgree(w.events));
  EXPECT_EQ(doc.tour->box, (TourBox{-232712, 116355, 232711, 0}));
  EXPECT_TRUE(doc.tour->box.Contains(-116356, 7));
  Tour reread(u"b", u"\\b.TUR");
  ASSERT_TRUE(ReadHeader(reread, true));
  EXPECT_EQ(reread.box, doc.tour->box);

  TourDocument edge(nullptr, u"\\e.TUR", -1, kTourMapTour, false);
  ASSERT_TRUE(edge.AppendPoint(-116356, -116356, 0, 0, false, 0, nullptr, true));
  EXPECT_EQ(edge.tour->box, (TourBox{-232712, -116356, -116356, -232712}));
}

TEST_F(TourDocumentTest, RecordingWritesFixValuesCountersAndSummary) {
  FakeFixSource gps;
  gps.fix.position.satsUsed = 0;
  gps.fix.position.fixMode = 0x102;
  Tour* tour = nullptr;
  {
    TourDocument doc(&gps, u"\\Rec\\CL1.TUR", 4, kTourMapCacheList, false);
    tour = doc.tour;
    ASSERT_NE(tour->name, kErrorTourName);
    EXPECT_EQ(doc.recording.active, 1u);
    EXPECT_TRUE(doc.started);
    EXPECT_FALSE(tour->fileHandle.IsOpen());  // a recording opens the file per append
    doc.recording.distance = 1234.9f;

    ASSERT_GE(doc.Open(), 120);
    ASSERT_TRUE(
        doc.AppendPoint(gps.fix.position.longitude, gps.fix.position.latitude, 52000, 180, false, 0, nullptr, true));
    doc.Close();
    EXPECT_EQ(env.store.counterSaves, 1);  // at point 0
    for (int i = 1; i < 27; ++i) {
      gps.fix.position.satsUsed = 5;
      ASSERT_GE(doc.Open(), 0);
      ASSERT_TRUE(doc.AppendPoint(20000000 + i, 84000000, 52000, 180, i == 26, 0, nullptr, true));
      if (i == 26) {
        ASSERT_TRUE(doc.AppendRecord(kTimeStampSymbol, 0, 0, 0));
      }
      doc.Close();
    }
    EXPECT_EQ(env.store.counterSaves, 2);  // and at point 25
    EXPECT_EQ(env.store.saved.pointCount, 25u);
    env.platform.clock.AdvanceMs(90000);
    doc.Finish();
    EXPECT_EQ(doc.recording.active, 0u);
    EXPECT_TRUE(env.store.path.empty());
    EXPECT_EQ(env.store.saved.pointCount, 0u);
  }
  auto w = env.Walk(u"\\Rec\\CL1.TUR");
  ASSERT_TRUE(w.ok);
  // -4 after the first point, time marks after the first and the final one.
  EXPECT_EQ(w.trace.substr(0, 9), "SNNDVBPMF");
  EXPECT_EQ(w.trace.substr(w.trace.size() - 4), "PRPE");  // no mark: the last is 90 s old
  ASSERT_EQ(w.points.size(), 28u);
  EXPECT_EQ(w.points[0].flags, kPointNoSatellites);
  EXPECT_EQ(w.points[0].Word4(), 180u | 0x02u << 16);
  EXPECT_EQ(w.points[1].flags, 1u);
  EXPECT_EQ(w.points[1].satsUsed, 5);
  const TourPoint& last = w.points.back();  // the final point from the fix
  EXPECT_EQ(last.lon, gps.fix.position.longitude);
  EXPECT_EQ(last.speed, 500 * 36 / 100);
  const WalkEvent& end = w.events.back();
  EXPECT_EQ(end.record.words[0], 1234u);  // metres
  EXPECT_EQ(end.record.words[1], 90u);    // seconds since the start
  EXPECT_EQ(end.record.words[2], ToSeconds1980(2009, 3, 23, 12, 1, 30));
}

}  // namespace
}  // namespace qf
