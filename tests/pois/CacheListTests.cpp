// The active cache list: creating and closing it with its questions,
// marking positions, the POI sheet after a mark, the registry mirror, and
// continuing a list after the program was killed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "pois/CacheList.h"
#include "pois/Manager.h"
#include "pois/ManagerViews.h"
#include "pois/PoiDialogs.h"
#include "pois/PoiStore.h"
#include "settings/Settings.h"
#include "support/HelperProcess.h"
#include "tours/TourMapList.h"
#include "tours/TourWriteSupport.h"

namespace qf {
namespace {

using testing::BlockLengthsAgree;
using testing::WalkEvent;

// Narrow text lets the expectations use plain literals and print readably when they fail.
std::string U8(WStringView text) { return ToUtf8(text); }

// Replaces the symbol picker and the POI sheet. With markPick set, a choice also marks the
// position, so the picker itself does the writing; without it, a symbol is returned but nothing is
// added to the list.
class FakePoiDialogs : public PoiDialogs {
 public:
  std::optional<std::string> PickSymbol(const void*) override {
    ++picks;
    if (pick && markPick) MarkPosition(*pick);
    return pick;
  }
  void OpenPoiSheet(const void*) override {
    ++sheets;
    // Copied at the moment of opening, so the test sees the point the sheet was opened for,
    // whatever is marked later.
    pending = PoiStore::Instance().Pending();
  }
  std::optional<std::string> pick;
  bool markPick = true;
  int picks = 0, sheets = 0;
  PoiStore::PendingPoint pending;
};

// The cache-list code works on process-wide state, to which the constructor hands pointers to this
// fixture's members. The destructor has to take them all back before the members go. The tour list
// keeps a pointer to hooks, so hooks is declared above it.
class CacheListTest : public ::testing::Test {
 protected:
  CacheListTest() {
    InstallTourMapList(&list);
    CacheListEnvironment environment;
    environment.source = &gps;
    environment.tourFolder = &folder;
    ConfigureCacheList(environment);
    SetPoiDialogs(&dialogs);
    Manager::Instance().Reset();
    PoiStore::ResetForTests();
    folder.folder = u"\\Caches\\";
    folder.filterIndex = 0;
  }
  ~CacheListTest() override {
    // Runs first, while the tour list and the position source are still in place, because it lets
    // go of the active document. The rest then removes the pointers into this object.
    SaveAtExit();
    ConfigureCacheList({});
    SetPoiDialogs(nullptr);
    SetManagerViews(nullptr);
    Manager::Instance().Reset();
    InstallTourMapList(nullptr);
  }

  // Answers the save dialog with path and makes it the active list.
  void StartList(const char16_t* path, int filterIndex = 0) {
    FileDialogResult r;
    r.path = path;
    r.filterIndex = filterIndex;
    // The answer has to be queued before NewCacheList opens the dialog. With an empty queue the
    // dialog counts as cancelled.
    env.platform.fileDialogs.answers.push_back(r);
    NewCacheList(nullptr);
  }
  // Needs an active list, since the path is taken from its tour without a check.
  std::vector<std::uint8_t> Bytes() const { return env.Read(ActiveCacheListTour()->path); }

  testing::TourWriteEnv env;
  ManagerListHooks hooks;
  TourMapList list{&hooks};
  testing::FakeFixSource gps;
  TourFolderState folder;
  FakePoiDialogs dialogs;
};

TEST_F(CacheListTest, NewListProposesATimedNameAndBecomesActive) {
  StartList(u"\\Caches\\Trip\\Monday.TUR", 0);
  ASSERT_EQ(env.platform.fileDialogs.requests.size(), 1u);
  const FileDialogRequest& request = env.platform.fileDialogs.requests[0];
  EXPECT_EQ(request.kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(U8(request.title), "New Tour");
  EXPECT_EQ(U8(request.filter), "TOUR Files\n*.tur\n\n");
  // The name comes from the test clock, which stands at 12:00 on 23 March 2009.
  EXPECT_EQ(U8(request.proposedName), "CL2009-03-23_12-00.TUR");
  EXPECT_EQ(U8(request.folder), "\\Caches\\");

  Tour* tour = ActiveCacheListTour();
  ASSERT_TRUE(tour);
  // The new tour has to be known in several places at once: the tour list, the file system, the
  // recording store, and the manager as both selected and destination tour.
  EXPECT_TRUE(list.Contains(tour));
  EXPECT_EQ(tour->type, kTourMapCacheList);
  EXPECT_TRUE(env.fs.IsFile(u"\\Caches\\Trip\\Monday.TUR"));
  EXPECT_EQ(U8(env.store.path), "\\Caches\\Trip\\Monday.TUR");
  EXPECT_EQ(Manager::Instance().selectedTour, tour);
  EXPECT_EQ(Manager::Instance().destinationTour, tour);
  EXPECT_EQ(U8(Manager::Instance().LabelOf(*tour)), "*#[Monday]");
  // The dialog's folder is remembered for the next time.
  EXPECT_EQ(U8(folder.folder), "\\Caches\\Trip\\");
}

TEST_F(CacheListTest, CancelledDialogLeavesNoList) {
  NewCacheList(nullptr);
  // The dialog was shown once, so it was the cancelled answer that prevented the list, not an
  // earlier exit.
  EXPECT_EQ(env.platform.fileDialogs.requests.size(), 1u);
  EXPECT_EQ(ActiveCacheList(), nullptr);
  EXPECT_EQ(list.Count(kTourMapCacheList), 0);
}

TEST_F(CacheListTest, NewListWhileActiveAndNoKeepsTheOldOne) {
  StartList(u"\\Caches\\CL1.TUR");
  TourDocument* first = ActiveCacheList();
  ASSERT_TRUE(first);
  env.platform.messageBoxes.QueueAnswer(MessageAnswer::No);
  NewCacheList(nullptr);
  EXPECT_EQ(ActiveCacheList(), first);
  // The one request is from StartList. The question about the open list comes before the file
  // dialog, so No ends the call without asking for a name.
  EXPECT_EQ(env.platform.fileDialogs.requests.size(), 1u) << "no file dialog after No";
  const auto shown = env.platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(U8(shown[0].text), "Do you like to close CL1 ?");
  EXPECT_EQ(U8(shown[0].caption), "Close");
  EXPECT_EQ(shown[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(shown[0].defaultButton, 1);
  EXPECT_EQ(U8(env.store.path), "\\Caches\\CL1.TUR");

  // Yes closes it and asks for the next file.
  env.platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);
  // StartList goes through the same question: the queued Yes closes CL1, and then the dialog takes
  // the queued path.
  StartList(u"\\Caches\\CL2.TUR");
  ASSERT_TRUE(ActiveCacheList());
  EXPECT_EQ(U8(ActiveCacheListTour()->name), "CL2");
  EXPECT_EQ(U8(env.store.path), "\\Caches\\CL2.TUR");
}

TEST_F(CacheListTest, StaleRegistryRecordingDoesNotCaptureTheNewList) {
  // A path left in the store normally means a recording to continue. A new list must replace it,
  // neither continuing the old file nor creating it.
  env.store.path = u"\\Gone\\Old.TUR";
  StartList(u"\\Caches\\Fresh.TUR");
  ASSERT_TRUE(ActiveCacheList());
  EXPECT_EQ(U8(ActiveCacheListTour()->path), "\\Caches\\Fresh.TUR");
  EXPECT_FALSE(env.fs.Exists(u"\\Gone\\Old.TUR"));
}

TEST_F(CacheListTest, TimeStampThenAddPoiOpensNoSheet) {
  StartList(u"\\Caches\\CL.TUR");
  MarkTimeStamp();
  const std::vector<std::uint8_t> b = Bytes();
  ASSERT_GE(b.size(), 52u);
  // The mark is read from the end of the file: its point starts 52 bytes before the end, with the
  // flags first and the longitude at +4. The time stamp record is the last 16 bytes, four words:
  // its type, two zeros and the clock.
  const std::size_t point = b.size() - 52;
  EXPECT_NE(LoadWord(&b[point]) & kPointAnnotated, 0u);
  EXPECT_EQ(LoadInt(&b[point + 4]), gps.fix.position.longitude);
  EXPECT_EQ(LoadWord(&b[b.size() - 16]), kTimeStampRecordWord);
  EXPECT_EQ(LoadWord(&b[b.size() - 12]), 0u);
  EXPECT_EQ(LoadWord(&b[b.size() - 8]), 0u);
  EXPECT_EQ(LoadWord(&b[b.size() - 4]), env.platform.clock.Now());

  // The picker chose something but (as when choosing for another point)
  // wrote nothing: the last record is still the time stamp.
  dialogs.pick = "Hotel";
  dialogs.markPick = false;
  AddPoi(nullptr, std::nullopt, nullptr);
  EXPECT_EQ(dialogs.picks, 1);
  EXPECT_EQ(dialogs.sheets, 0);
  // The last record in the file decides about the sheet. It is still the earlier time stamp and
  // not a symbol, so there is no new point to describe.
  EXPECT_EQ(ReadLastMark(*ActiveCacheListTour()).lastWordLow, kTimeStampRecordType);
}

TEST_F(CacheListTest, AddPoiOpensTheSheetForThePointJustWritten) {
  StartList(u"\\Caches\\CL.TUR");
  AddPoi(nullptr, std::string_view(kGeoCacheSymbol), nullptr);
  ASSERT_EQ(dialogs.sheets, 1);
  const std::size_t size = Bytes().size();
  EXPECT_EQ(dialogs.pending.ref.tour, ActiveCacheListTour());
  // The offset is that of the point, not of the end of the mark. A symbol mark's point starts 84
  // bytes before the end, against 52 for a bare time stamp, since more follows it.
  EXPECT_EQ(dialogs.pending.ref.offset, size - 84);
  EXPECT_EQ(dialogs.pending.ref.symbol, "GeoCache");
  EXPECT_TRUE(dialogs.pending.active);
  EXPECT_EQ(dialogs.pending.point.lon, gps.fix.position.longitude);
  EXPECT_EQ(dialogs.pending.point.lat, gps.fix.position.latitude);
  // The sheet gets the receiver's speed scaled by 36/100: 500 would become 180.
  EXPECT_EQ(dialogs.pending.point.speed, gps.fix.position.speed * 36 / 100);
  // The list is the destination: its waypoints know the new point.
  EXPECT_EQ(Manager::Instance().destinationWaypoints.Count(), 1u);

  // Without a symbol the picker marks and the sheet follows.
  gps.fix.position.longitude += 1000;
  // The longitude was moved by 1000 first, so a sheet still holding the first point would fail the
  // comparison below.
  dialogs.pick = "Hotel";
  AddPoi(nullptr, std::nullopt, nullptr);
  EXPECT_EQ(dialogs.sheets, 2);
  EXPECT_EQ(dialogs.pending.ref.symbol, "Hotel");
  EXPECT_EQ(dialogs.pending.point.lon, gps.fix.position.longitude);
  EXPECT_EQ(Manager::Instance().destinationWaypoints.Count(), 2u);

  // Left without a choice: nothing marked, no sheet.
  dialogs.pick.reset();
  // The file size is the proof that nothing was marked: any mark would make the file longer.
  const std::size_t before = Bytes().size();
  AddPoi(nullptr, std::nullopt, nullptr);
  EXPECT_EQ(dialogs.sheets, 2);
  EXPECT_EQ(Bytes().size(), before);
}

TEST_F(CacheListTest, MarkingWithoutAListDoesNothing) {
  MarkPosition("GeoCache");
  MarkTimeStamp();
  AddPoi(nullptr, std::string_view("GeoCache"), nullptr);
  EXPECT_EQ(dialogs.sheets, 0);
  EXPECT_EQ(list.Count(kTourMapCacheList), 0);
  // Closing with no list open succeeds at once and asks nothing.
  EXPECT_TRUE(CloseCacheList(nullptr));
  EXPECT_TRUE(env.platform.messageBoxes.shown().empty());
}

TEST_F(CacheListTest, ExitKeepsTheListForTheNextStart) {
  StartList(u"\\Caches\\CL.TUR");
  MarkPosition("GeoCache");
  // Set by hand, since no position updates run in this test.
  env.store.saved.distance = 1234;  // what the position updates counted
  Tour* tour = ActiveCacheListTour();
  SaveAtExit();
  // Leaving the program drops the document but keeps the stored path, from which the next start
  // knows what to continue. The tour also stays in the list.
  EXPECT_EQ(ActiveCacheList(), nullptr);
  EXPECT_EQ(TravelledDistance(), 0);
  EXPECT_EQ(U8(env.store.path), "\\Caches\\CL.TUR");
  EXPECT_TRUE(list.Contains(tour));
  const std::size_t size = env.Read(u"\\Caches\\CL.TUR").size();

  // Set again so that the distance to be restored is known, whatever SaveAtExit stored.
  env.store.saved.distance = 1234;
  ResumeAtStart();
  ASSERT_TRUE(ActiveCacheList());
  EXPECT_EQ(ActiveCacheListTour(), tour) << "the listed tour is continued, not read again";
  EXPECT_EQ(TravelledDistance(), 1234);
  const std::vector<std::uint8_t> b = env.Read(u"\\Caches\\CL.TUR");
  // Continuing appends 16 bytes and rewrites nothing before them that would change the size: a
  // start tag with the time, then a version tag with 9.
  ASSERT_EQ(b.size(), size + 16);
  EXPECT_EQ(LoadInt(&b[size]), kTagStart);
  EXPECT_EQ(LoadWord(&b[size + 4]), env.platform.clock.Now());
  EXPECT_EQ(LoadInt(&b[size + 8]), kTagVersion);
  EXPECT_EQ(LoadWord(&b[size + 12]), 9u);
}

TEST_F(CacheListTest, ClosingWritesTheFinalPointTimeMarkAndSummary) {
  StartList(u"\\Caches\\CL.TUR");
  MarkPosition("GeoCache");
  env.platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);
  ASSERT_TRUE(CloseCacheList(nullptr));
  EXPECT_EQ(ActiveCacheList(), nullptr);
  EXPECT_TRUE(env.store.path.empty());
  const auto walked = env.Walk(u"\\Caches\\CL.TUR");
  ASSERT_TRUE(walked.ok);
  ASSERT_GE(walked.trace.size(), 3u);
  // The trace has one letter for each thing met in the file, so its end shows the closing point,
  // the time mark and the summary in that order.
  EXPECT_EQ(walked.trace.substr(walked.trace.size() - 3), "PME") << walked.trace;
  // One point from MarkPosition and one from closing. The closing point carries no record, so its
  // annotated flag must be clear.
  ASSERT_EQ(walked.points.size(), 2u);
  EXPECT_EQ(walked.points.back().flags & kPointAnnotated, 0u);
  EXPECT_TRUE(BlockLengthsAgree(walked.events));
}

TEST(SettingsRecordingStoreTest, GivesBackTheStoredPath) {
  testing::TempDir dir;
  DeviceFileSystem fs(dir / "device", kDefaultProgramFolder, dir / "program");
  // Without a file name the values live only in this object, which is enough because the same
  // settings object reads them back.
  Registry registry;
  testing::FakePlatform platform;
  platform.Install(&fs, &registry);
  OptionWords words;
  Settings settings(registry, fs, words);
  SettingsRecordingStore store(settings);

  RecordingState counters;
  counters.pointCount = 17;
  counters.startTime = 900000000;
  // The fraction is lost in storage: 1234.9 comes back as 1234.0, cut and not rounded.
  counters.distance = 1234.9f;
  store.SaveCounters(&counters);
  store.SavePath(u"\\My.Documents\\CL2009-11-16_07-00.TUR");
  // The settings hold the path without ".TUR"; the store takes the ending off when saving and puts
  // it back when reading.
  EXPECT_EQ(U8(settings.ReadRecording().file), "\\My.Documents\\CL2009-11-16_07-00");

  WString path;
  RecordingState read;
  store.Read(path, read);
  EXPECT_EQ(U8(path), "\\My.Documents\\CL2009-11-16_07-00.TUR");
  EXPECT_EQ(read.pointCount, 17u);
  EXPECT_EQ(read.startTime, 900000000u);
  EXPECT_EQ(read.distance, 1234.0f);

  store.SavePath(u"");
  store.SaveCounters(nullptr);
  // Read into the same variables on purpose: path and the count of 17 must be overwritten, not
  // left as they were when nothing is stored.
  store.Read(path, read);
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(read.pointCount, 0u);
}

// The helper's marks (tests/helpers/cachelist_recorder.cpp).
std::int32_t RecorderLon(std::uint32_t j) { return static_cast<std::int32_t>(20000000 + j * 150000); }

// The program's next start after the recorder was killed, an hour later,
// with the receiver at recorder position lonIndex: the cache-list code set
// up as the start-up sets it up.
struct NextStart {
  // The order matters: the file system and registry go in first, and ConfigureCacheList comes
  // last, when the tour list and receiver position are ready. The clock moves on 3600 * 1000 ms,
  // so the new start tag has a time of its own. Pointers to the members stay installed, so the
  // caller has to uninstall them before this object goes.
  NextStart(testing::TourWriteEnv& env, Registry& registry, std::uint32_t lonIndex) {
    env.platform.Install(&env.fs, &registry);
    env.platform.clock.AdvanceMs(3600 * 1000);
    Manager::Instance().Reset();
    InstallTourMapList(&list);
    gps.fix.position.longitude = RecorderLon(lonIndex);
    environment.source = &gps;
    ConfigureCacheList(environment);
  }
  ManagerListHooks hooks;
  TourMapList list{&hooks};
  testing::FakeFixSource gps;
  CacheListEnvironment environment;
};

TEST(CacheListCrashTest, KilledRecordingIsContinuedAndClosed) {
  testing::TourWriteEnv env;
  SetRecordingStore(nullptr);  // the registry, as the helper used it
  const std::filesystem::path regFile = env.dir / "registry.dat";
  constexpr std::uint32_t kMarks = 8;
  {
    // The recorder runs as a real process so that the kill gives it no chance to run destructors
    // or finish its file.
    testing::HelperProcess child("cachelist_recorder", {(env.dir / "device").string(), regFile.string(),
                                                        "\\Caches\\Run.TUR", std::to_string(kMarks)});
    ASSERT_TRUE(child.Started());
    bool waiting = false;
    // The recorder prints "W" once it is waiting, after its eight marks. Killing it only then
    // makes the file's content certain, so this test can compare exact counts. If the output ends
    // first, waiting stays false and the test stops.
    while (std::optional<std::string> line = child.NextLine()) {
      if (*line == "W") {
        waiting = true;
        break;
      }
    }
    ASSERT_TRUE(waiting) << "the recorder ended early";
    ASSERT_TRUE(child.Kill());
  }
  // Taken before the next start touches the file, as the measure for what resuming adds.
  const std::vector<std::uint8_t> killed = env.Read(u"\\Caches\\Run.TUR");
  ASSERT_FALSE(killed.empty());
  const auto before = env.Walk(u"\\Caches\\Run.TUR");
  ASSERT_TRUE(before.ok);
  ASSERT_EQ(before.points.size(), kMarks);

  // The next start: same registry, same device.
  Registry registry(regFile);
  ASSERT_EQ(registry.Loaded(), Registry::LoadResult::Loaded);
  // Position 11 gives 20000000 + 11 * 150000 = 21650000, away from the recorder's last mark at
  // index 7, 21050000. The closing point can thus be told from the recorded ones.
  NextStart start(env, registry, kMarks + 3);

  ResumeAtStart();
  ASSERT_TRUE(ActiveCacheList());
  const std::vector<std::uint8_t> resumed = env.Read(u"\\Caches\\Run.TUR");
  ASSERT_EQ(resumed.size(), killed.size() + 16);
  EXPECT_EQ(LoadInt(&resumed[killed.size()]), kTagStart);
  EXPECT_EQ(LoadWord(&resumed[killed.size() + 4]), env.platform.clock.Now());
  EXPECT_EQ(LoadInt(&resumed[killed.size() + 8]), kTagVersion);
  EXPECT_EQ(LoadWord(&resumed[killed.size() + 12]), 9u);
  // The document goes on from the last block header, whose length the
  // killed recorder never wrote.
  std::uint32_t lastHeader = 0, lastLength = 0;
  // No early exit: each block overwrites the one before, so the last header remains.
  for (const WalkEvent& e : before.events)
    if (e.kind == WalkEvent::Block) {
      lastHeader = e.offset;
      lastLength = e.value;
    }
  // Zero would mean that the walk found no block, and the comparisons below would have nothing to
  // stand on.
  ASSERT_NE(lastHeader, 0u);
  EXPECT_EQ(ActiveCacheList()->BlockStart(), lastHeader);

  MarkPosition("After");
  env.platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);
  ASSERT_TRUE(CloseCacheList(nullptr));
  WString stored;
  // The stored path must be cleared by closing, or the next start would continue a finished list.
  registry.GetString(RegRoot::LocalMachine, u"SOFTWARE\\Morvane\\Quillfer", u"CurTour", &stored);
  EXPECT_TRUE(stored.empty());

  const auto after = env.Walk(u"\\Caches\\Run.TUR");
  ASSERT_TRUE(after.ok);
  EXPECT_FALSE(after.truncated);
  EXPECT_TRUE(BlockLengthsAgree(after.events)) << after.trace;
  // Eight marks from the recorder, then "After" at index 8 with a record, then the closing point
  // at index 9 without one. That is why there are ten points but only nine records.
  ASSERT_EQ(after.points.size(), kMarks + 2);
  for (std::uint32_t j = 0; j < kMarks; ++j) EXPECT_EQ(after.points[j].lon, RecorderLon(j)) << j;
  EXPECT_NE(after.points[kMarks].flags & kPointAnnotated, 0u);
  EXPECT_EQ(after.points[kMarks + 1].flags & kPointAnnotated, 0u);
  EXPECT_EQ(after.points[kMarks + 1].lon, RecorderLon(kMarks + 3));
  // Symbols and time stamps as marked, then the continuation's mark.
  ASSERT_EQ(after.records.size(), kMarks + 1);
  EXPECT_EQ(after.trace.substr(after.trace.size() - 3), "PME") << after.trace;
  // One start from the recorder and one from continuing the list.
  EXPECT_EQ(std::count(after.trace.begin(), after.trace.end(), 'S'), 2) << after.trace;
  bool repaired = false;
  for (std::size_t i = 0; i + 1 < after.events.size(); ++i)
    if (after.events[i].kind == WalkEvent::Block && after.events[i].offset == lastHeader) {
      for (std::size_t k = i + 1; k < after.events.size(); ++k)
        if (after.events[k].kind == WalkEvent::Block) {
          // A block's length runs from 24 bytes past its own header's offset to the next header:
          // with headers at 100 and 400 it would be 276.
          EXPECT_EQ(after.events[i].value, after.events[k].offset - lastHeader - 24);
          // A correct length alone is not enough; it must also differ from the one found after the
          // kill, which proves that continuing the list filled it in.
          repaired = after.events[i].value != lastLength;
          break;
        }
      break;
    }
  EXPECT_TRUE(repaired) << "the last block's length was " << lastLength;

  // There is no fixture to do this, and the installed pointers lead into start, which ends with
  // the test.
  ConfigureCacheList({});
  InstallTourMapList(nullptr);
  Manager::Instance().Reset();
}

// The recorder killed at random moments while it marks (in the middle of a
// point, a record, a block header or a registry save): the next start
// continues the list with every mark reported before the kill, and the
// closed list walks whole.
TEST(CacheListCrashTest, KilledInTheMiddleOfAWriteIsContinuedWithEveryReportedMark) {
  std::random_device seedSource;
  // A failure prints the seed, and with it the same waits and pauses can be drawn again. The exact
  // moment of the kill still depends on the machine.
  const unsigned seed = seedSource();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int continued = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round has its own device folder and registry file, so nothing from the previous kill
    // can be continued by mistake.
    testing::TourWriteEnv env;
    SetRecordingStore(nullptr);
    const std::filesystem::path regFile = env.dir / "registry.dat";
    std::uint32_t reported = 0;  // marks reported as done
    bool anyReport = false;
    {
      // 100000 marks are far more than the at most 40 lines read below, so the recorder should
      // still be writing when the kill comes.
      testing::HelperProcess child("cachelist_recorder",
                                   {(env.dir / "device").string(), regFile.string(), "\\Caches\\Run.TUR", "100000"});
      ASSERT_TRUE(child.Started());
      // With zero lines the kill can come before the list or its registry entry exists, which the
      // two early exits below allow for.
      const int wait = std::uniform_int_distribution<int>(0, 40)(random);
      for (int i = 0; i < wait; ++i) {
        const std::optional<std::string> line = child.NextLine();
        ASSERT_TRUE(line.has_value()) << "the recorder ended early";
        ASSERT_EQ(line->rfind("M ", 0), 0u) << *line;
        // Marks are numbered from 0, so "M 7" means that eight are done.
        reported = static_cast<std::uint32_t>(std::stoul(line->substr(2))) + 1;
        anyReport = true;
      }
      // The pause only moves the kill to another point of the next writes.
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
      ASSERT_TRUE(child.Kill()) << "the recorder ended on its own";
      // Lines printed before the kill may still be unread. Leaving them out would make reported
      // too small, and the upper limit on the points below could then fail for a correct file.
      while (const std::optional<std::string> line = child.NextLine()) {
        if (line->rfind("M ", 0) == 0) reported = static_cast<std::uint32_t>(std::stoul(line->substr(2))) + 1;
      }
    }
    if (!env.fs.Exists(u"\\Caches\\Run.TUR")) {
      ASSERT_FALSE(anyReport) << "reported marks but left no list";
      continue;  // killed before the list was created
    }

    Registry registry(regFile);
    // Only damage is ruled out. A registry file that is not there yet is allowed, as the kill may
    // come before the first save.
    ASSERT_NE(registry.Loaded(), Registry::LoadResult::Corrupt);
    NextStart start(env, registry, 200000);

    ResumeAtStart();
    if (!ActiveCacheList()) {
      // Killed before the list was stored as the one being recorded.
      EXPECT_EQ(reported, 0u);
      ConfigureCacheList({});
      InstallTourMapList(nullptr);
      Manager::Instance().Reset();
      continue;
    }
    ++continued;
    MarkPosition("After");
    env.platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);
    ASSERT_TRUE(CloseCacheList(nullptr));

    const auto after = env.Walk(u"\\Caches\\Run.TUR");
    ASSERT_TRUE(after.ok);
    EXPECT_FALSE(after.truncated) << after.trace;
    EXPECT_TRUE(BlockLengthsAgree(after.events)) << after.trace;
    // Every reported mark, at most one more that landed before the kill,
    // then the continuation's mark and the closing point.
    ASSERT_GE(after.points.size(), reported + 2);
    ASSERT_LE(after.points.size(), reported + 3);
    // Takes off the continuation's mark and the closing point. What remains must be the recorder's
    // marks from index 0 on without a gap, including the unreported one if it is there.
    const std::size_t recorded = after.points.size() - 2;
    for (std::uint32_t j = 0; j < recorded; ++j) EXPECT_EQ(after.points[j].lon, RecorderLon(j)) << j;
    EXPECT_NE(after.points[recorded].flags & kPointAnnotated, 0u);
    EXPECT_EQ(after.points[recorded + 1].lon, RecorderLon(200000));

    // Needed in every round that made a NextStart, also before the continue above, because start
    // ends with the round and the next one installs its own.
    ConfigureCacheList({});
    InstallTourMapList(nullptr);
    Manager::Instance().Reset();
  }
  // Rounds killed too early prove little, so more than half of the twelve must have got as far as
  // continuing a list.
  EXPECT_GT(continued, 6);
}

}  // namespace
}  // namespace qf
