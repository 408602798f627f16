// Creating, registering, continuing and failing documents.

#include <gtest/gtest.h>

#include <thread>

#include "TourWriteSupport.h"
#include "tours/TourMapList.h"

namespace qf {
namespace {

using testing::BlockLengthsAgree;
using testing::FakeFixSource;
using testing::FixturePoint;
using testing::TourFileBuilder;
using testing::TourWriteEnv;
using testing::WalkEvent;

// Each test gets a fresh environment and fix source. A document given &gps records, with counters
// kept in env.store; one given nullptr only appends. Documents are locals of the test bodies, so
// they are destroyed before env.
class TourDocumentLifecycle : public ::testing::Test {
 protected:
  // Whether another thread could take the tour's lock now.
  static bool LockFree(Tour& tour) {
    bool free = false;
    // The attempt runs on a second thread because the calling thread may hold the lock itself:
    // try_lock would then be undefined on a plain mutex and would succeed on a recursive one.
    std::thread t([&] {
      free = tour.lock.try_lock();
      if (free) tour.lock.unlock();
    });
    t.join();
    return free;
  }

  TourWriteEnv env;
  FakeFixSource gps;
};

TEST_F(TourDocumentLifecycle, TargetsThatCannotBeCreated) {
  // A plain file takes the place of the parent directory, so nothing can be created below it.
  env.Write(u"\\file", {1, 2, 3});
  TourMapList list;
  InstallTourMapList(&list);
  for (FixSource* source : {static_cast<FixSource*>(nullptr), static_cast<FixSource*>(&gps)}) {
    TourDocument doc(source, u"\\file\\x.TUR", -1, kTourMapCacheList, false);
    // A failed document still has a tour to point at, a private one with the error name. It holds
    // no lock on it and refuses points.
    EXPECT_EQ(doc.tour->name, kErrorTourName);
    EXPECT_TRUE(doc.OwnsTour());
    EXPECT_TRUE(LockFree(*doc.tour));
    EXPECT_FALSE(doc.AppendPoint(5, 5, 0, 0, false, 0, nullptr, true));
  }
  // The failed tours were meant for the cache list, yet neither reached it.
  EXPECT_EQ(list.Count(kTourMapCacheList), 0);
  const auto shown = env.platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, u"Error while writing file \\file\\x.TUR!");
  EXPECT_EQ(shown[0].caption, u"Tour file");
}

TEST_F(TourDocumentLifecycle, ToursGoToTheListAndListedOnesAreReused) {
  TourMapList list;
  InstallTourMapList(&list);
  Tour* first = nullptr;
  {
    TourDocument doc(nullptr, u"\\L\\a.TUR", -1, kTourMapCacheList, false);
    first = doc.tour;
    // With a list installed the new tour belongs to the list, so the pointer in first stays valid
    // after the document is gone.
    EXPECT_FALSE(doc.OwnsTour());
    EXPECT_EQ(list.Head(kTourMapCacheList), first);
    // While it is written the tour survives a rescan.
    list.RemoveAll(kTourMapCacheList);
    EXPECT_TRUE(list.Contains(first));
    EXPECT_FALSE(list.Remove(first));
    ASSERT_TRUE(doc.AppendPoint(9, 9, 0, 0, false, 0, nullptr, true));
  }
  // Destroying the document ends the use that made Remove refuse above.
  EXPECT_FALSE(list.IsInUse(first));
  {
    // The file exists now: a second document appends to the listed tour.
    TourDocument again(nullptr, u"\\L\\A.tur", -1, kTourMapCacheList, false);
    EXPECT_TRUE(again.existing);
    // The path differs from the listed one in case only, \L\A.tur against \L\a.TUR, and still
    // finds the same tour, so the count stays at 1.
    EXPECT_EQ(again.tour, first);
    EXPECT_EQ(list.Count(kTourMapCacheList), 1);
  }
  {
    TourDocument rec(&gps, u"\\L\\rec.TUR", -1, kTourMapCacheList, false);
    EXPECT_EQ(list.Head(kTourMapCacheList), rec.tour);
    EXPECT_EQ(list.Count(kTourMapCacheList), 2);
  }
  // Without a source, without a path: nothing to open.
  TourDocument none(nullptr, u"", -1, kTourMapTour, false);
  EXPECT_EQ(none.tour->name, kErrorTourName);
}

TEST_F(TourDocumentLifecycle, AnExistingFileGetsASectionBeforeNewPoints) {
  // A version-6 file given again (as from the command line): left as it is
  // until points are appended, which then follow -3, time, -5, 9.
  TourFileBuilder b = TourFileBuilder::Bare(6);
  b.BlockFor(100, 100);
  b.Point(FixturePoint(0, 100, 100, 5));
  b.Point(FixturePoint(1, 101, 100, 6));
  const WString path = env.Write(u"\\old.TUR", b.bytes());
  TourDocument doc(nullptr, path, -1, kTourMapTour, false);
  EXPECT_TRUE(doc.existing);
  EXPECT_EQ(env.Read(path), b.bytes());
  EXPECT_FALSE(doc.tour->fileHandle.IsOpen());
  // The constructor left the existing file closed, so it has to be opened before a point can be
  // appended.
  ASSERT_GE(doc.Open(), 0);
  ASSERT_TRUE(doc.AppendPoint(200, 100, 700, 0, false, 0, nullptr, true));
  doc.Close();
  auto w = env.Walk(path);
  // SVBPP is the old content, SVBPM the new section with its point and time mark. The new point at
  // 200, 100 lies in the same tile as the old ones but still gets its own block header.
  EXPECT_EQ(w.trace, "SVBPPSVBPM");
  ASSERT_EQ(w.points.size(), 3u);
  EXPECT_EQ(w.points[1].altitude, 6);
  EXPECT_EQ(w.points[2].altitude, 700);
  EXPECT_EQ(w.version, 9u);
}

TEST_F(TourDocumentLifecycle, AnInterruptedRecordingIsContinued) {
  WString path;
  {
    TourDocument doc(&gps, u"\\Rec\\CL.TUR", -1, kTourMapCacheList, false);
    path = doc.tour->path;
    env.store.path = path;  // what the recording code keeps in "CurTour"
    // The steps of 60000 are shorter than a tile (116356), so no tile is skipped: longitudes 100
    // to 1740100 touch tiles 0 to 14 and start 15 blocks.
    for (int i = 0; i < 30; ++i) {
      ASSERT_GE(doc.Open(), 0);
      ASSERT_TRUE(doc.AppendPoint(100 + i * 60000, 100, 0, 0, true, 0, nullptr, true));
      ASSERT_TRUE(doc.AppendRecord("GeoCache", 0, 0, 0));
      doc.Close();
    }
  }  // the program ends without Finish
  auto before = env.Walk(path);
  std::uint32_t blocks = 0;
  EXPECT_TRUE(BlockLengthsAgree(before.events, &blocks));
  ASSERT_GE(blocks, 10u);

  // The next start: the list's tour is continued and its blocks repaired.
  Tour tour(u"CL", path);
  tour.type = kTourMapCacheList;
  TourDocument cont(&gps, &tour);
  EXPECT_EQ(cont.recording.active, 1u);
  EXPECT_EQ(cont.recording.pointCount, 25u);  // the counters stored at point 25
  RepairReport report;
  const std::uint32_t lastHeader = RepairBlocks(tour, &report);
  EXPECT_TRUE(report.readable);
  // Starting a block fills in the length of the one before, so closing the file after every point
  // leaves nothing to repair.
  EXPECT_TRUE(report.repaired.empty());
  const WalkEvent* lastBlock = nullptr;
  for (const WalkEvent& e : before.events)
    if (e.kind == WalkEvent::Block) lastBlock = &e;
  ASSERT_NE(lastBlock, nullptr);
  EXPECT_EQ(lastHeader, lastBlock->offset);
  EXPECT_EQ(lastBlock->value, 0u);  // the last block's length stays 0 until the next block
  // The new document does not know where the last block began. Given the header's offset, it can
  // fill in that length, still 0, when the distant point below starts another block.
  cont.SetBlockStart(lastHeader);
  ASSERT_GE(cont.Open(), 0);
  ASSERT_TRUE(cont.AppendPoint(10000000, 100, 0, 0, false, 0, nullptr, true));
  cont.Close();

  auto after = env.Walk(path);
  EXPECT_EQ(after.trace.substr(before.trace.size()), "SVBPM");
  EXPECT_TRUE(BlockLengthsAgree(after.events));
  ASSERT_EQ(after.points.size(), 31u);
  // Numbering resumes from the stored counter, so the 31st point gets number 25 although the file
  // already holds points up to 29.
  EXPECT_EQ(after.points.back().Number(), 25u);
}

TEST_F(TourDocumentLifecycle, ARecordingLeftInTheRegistryIsResumedInItsFile) {
  {
    TourDocument first(nullptr, u"\\Rec\\left.TUR", -1, kTourMapCacheList, false);
    ASSERT_TRUE(first.AppendPoint(5, 5, 0, 0, false, 0, nullptr, true));
  }
  // A path and counters left in the store stand for a recording that never reached Finish. They
  // take precedence over the path passed to the constructor.
  env.store.path = u"\\Rec\\left.TUR";
  env.store.saved.pointCount = 40;
  TourDocument doc(&gps, u"\\Rec\\new.TUR", -1, kTourMapCacheList, false);
  EXPECT_EQ(doc.tour->path, u"\\Rec\\left.TUR");
  EXPECT_EQ(doc.recording.pointCount, 40u);
  EXPECT_FALSE(env.fs.Exists(u"\\Rec\\new.TUR"));
  auto w = env.Walk(u"\\Rec\\left.TUR");
  // The trailing SV is the continuation section. A resumed recording writes it on construction,
  // before it has any point.
  EXPECT_EQ(w.trace, "SNNDVBPMSV");
}

TEST_F(TourDocumentLifecycle, AnEmptyFileIsGivenAWholeStart) {
  const WString path = env.Write(u"\\empty.TUR", {});
  Tour tour(u"empty", path);
  // Zero bytes hold no start to continue from, so the full header SNNDV is written instead of the
  // short SV section.
  TourDocument cont(nullptr, &tour);
  ASSERT_TRUE(cont.AppendPoint(7, 7, 0, 0, false, 0, nullptr, true));
  Tour reread(u"empty", path);
  EXPECT_TRUE(ReadHeader(reread, false));
  EXPECT_EQ(env.Walk(path).trace, "SNNDVBPM");
}

}  // namespace
}  // namespace qf
