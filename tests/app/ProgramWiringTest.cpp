// The program's wiring on a scratch device: finished imports taken up on
// the user-interface thread, an exit that keeps serving the workers, the
// demonstration caches becoming the destination, and bad input that must
// leave the program running.
#include "app/ProgramWiring.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <semaphore.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "geo/Geo.h"
#include "platform/DeviceFileSystem.h"
#include "platform/NamedEvent.h"
#include "platform/Registry.h"
#include "pois/Manager.h"
#include "pois/PoiSettings.h"
#include "pois/ProximityAlarm.h"
#include "settings/OptionWords.h"
#include "settings/RegistryText.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tours/RememberedTourFiles.h"
#include "tours/TourMapList.h"

namespace qf {
namespace {

// Climbs from this source file through tests/app and tests to the project root, so the test uses
// the data folder of the source tree. __FILE__ is the path given at build time and must still
// exist at run time.
std::filesystem::path SourceData() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data";
}

// Work the import workers hand to the user-interface thread and wait for,
// as the Qt services do: nothing happens until that thread pumps.
class UiThreadQueue {
 public:
  // False when nobody served the work within the limit (a deadlock).
  bool RunAndWait(std::function<void()> fn) {
    // Runs on the worker's thread. wait_for gives the mutex back while it sleeps; otherwise Pump
    // could never take it.
    std::unique_lock<std::mutex> lock(mutex_);
    // Tasks are served in the order they were queued, so a ticket is finished once served_ has
    // reached it: the second task gets ticket 2 and waits until two tasks have run.
    const std::uint64_t ticket = ++queued_;
    tasks_.push_back(std::move(fn));
    return done_.wait_for(lock, std::chrono::seconds(20), [&] { return served_ >= ticket; });
  }
  // Runs on the user-interface thread and returns at once when nothing is queued. A task queued
  // while another runs is still served by the same call, because the loop looks at the queue again
  // under the lock.
  void Pump() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs without the lock, so that workers can queue more work meanwhile.
      lock.unlock();
      task();
      lock.lock();
      // Counted only after the task has run; counting earlier could release the waiting worker
      // before its work was done.
      ++served_;
    }
    // Several workers may wait with different tickets, so each must wake and check its own.
    done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::function<void()>> tasks_;
  std::uint64_t queued_ = 0;
  std::uint64_t served_ = 0;
};

// Message boxes as a worker meets them: Show blocks the calling thread until the queue is pumped,
// then gives the request's default answer. A box that nobody served within the limit is counted in
// unserved instead of hanging the test.
class UiThreadMessageBoxes : public MessageBoxes {
 public:
  explicit UiThreadMessageBoxes(UiThreadQueue& queue) : queue_(queue) {}
  MessageAnswer Show(const MessageBoxRequest& request) override {
    // The text is copied into the task, which runs on the pumping thread. Since shown is changed
    // only there, it needs no lock.
    if (!queue_.RunAndWait([this, text = request.text] { shown.push_back(text); })) ++unserved;
    return DefaultAnswer(request);
  }
  std::vector<WString> shown;  // user-interface thread
  // Atomic because it is incremented on the calling thread, not on the one that pumps.
  std::atomic<int> unserved{0};

 private:
  UiThreadQueue& queue_;
};

// Builds the program's parts by hand around a scratch device and registry, with a fake poster in
// place of the window's message queue. Nothing arrives by itself: a test passes Deliver, directly
// or inside its own callback, to FinishImports, and finished tours then reach takenUp.
class ProgramWiringTest : public ::testing::Test {
 protected:
  ProgramWiringTest() : files(dir / "device", kDefaultProgramFolder, SourceData()), registry(dir / "registry") {
    std::filesystem::create_directories(dir / "device");
    platform.Install(&files, &registry);
    // Read-only applies to the load, which then restores, sets up and deletes nothing; the save
    // operations still write to the scratch registry.
    settings = std::make_unique<Settings>(registry, files, words, SettingsEnvironment{u"", {}, true});
    PoiSettings poi;
    poi.words = &words;
    poi.dataFolder = settings->dataFolder;
    poi.programFolder = settings->ProgramFolder();
    SetPoiSettings(poi);
    // The Manager and the alarm are process-wide, so what an earlier test left in them must go
    // before the wiring is built.
    Manager::Instance().Reset();
    ProximityAlarm::ResetForTests();
    InstallTourMapList(&list);
    ImportDriver::Options options;
    options.settings = settings.get();
    options.eventName = eventName;
    driver = std::make_unique<ImportDriver>(options);
    ProgramWiring::Parts parts;
    parts.settings = settings.get();
    parts.tours = &list;
    parts.imports = driver.get();
    parts.words = &words;
    parts.poster = &platform.poster;
    wiring = std::make_unique<ProgramWiring>(parts);
    wiring->onTourTakenUp = [this](Tour& tour) { takenUp.push_back(tour.path); };
  }
  // Imports still running need the wiring and the driver, so they are finished first. The wiring
  // goes before the driver because it was given a plain pointer to it, and the semaphore's system
  // name is removed last, since it would outlive the process.
  ~ProgramWiringTest() override {
    wiring->FinishImports([this] { Deliver(); });
    wiring.reset();
    driver.reset();
    Manager::Instance().Reset();
    InstallTourMapList(nullptr);
    SetPoiSettings({});
    sem_unlink(NamedEvent::SystemNameFor(eventName).c_str());
  }

  // The main window's share of the posted messages.
  void Deliver() {
    // The messages are cleared before they are handled, so one that the handling itself posts
    // stays for the next call.
    const int imported = platform.poster.Count(WM_TOUR_IMPORTED);
    platform.poster.Clear();
    for (int i = 0; i < imported; ++i) wiring->OnToursImported();
  }

  // Takes a path with forward slashes below the device root and returns it as the device sees it:
  // "Caches/walk.txt" is written to device/Caches/walk.txt and returned as "\Caches\walk.txt".
  // Binary mode keeps the bytes exactly as given.
  WString WriteDeviceFile(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path host = dir / "device" / relative;
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
    std::string device = "\\" + relative;
    for (char& c : device) c = c == '/' ? '\\' : c;
    return FromUtf8(device);
  }

  // The process id keeps test processes running at the same time from sharing one system-wide
  // event.
  const std::string eventName = "QuillferWiringTest-" + std::to_string(getpid());
  // Members are built in this order and destroyed in reverse: the folder must outlive the file
  // system and registry placed in it, and words must outlive settings, which holds a reference to
  // it.
  testing::TempDir dir;
  testing::FakePlatform platform;
  DeviceFileSystem files;
  Registry registry;
  OptionWords words;
  std::unique_ptr<Settings> settings;
  TourMapList list;
  std::unique_ptr<ImportDriver> driver;
  std::unique_ptr<ProgramWiring> wiring;
  std::vector<WString> takenUp;
};

TEST_F(ProgramWiringTest, ExitServesTheWorkersUntilTheLastImportHasEnded) {
  UiThreadQueue ui;
  UiThreadMessageBoxes boxes(ui);
  // Only the message boxes are exchanged; the other services stay those the fixture installed. The
  // queue and boxes are declared before the scope, so they outlive it.
  PlatformServices services = Services();
  services.messageBoxes = &boxes;
  ScopedServices scope(services);

  // One line with both a position and a named cache, which is why the summary below counts one
  // track point and one waypoint.
  const WString source = WriteDeviceFile("Caches/walk.txt", "48.1,11.5,500,0,2009/11/16,07:05:00,Geocache,Mill\r\n");
  ASSERT_EQ(driver->ImportFile(source, false).status, ImportStatus::Started);
  // The worker's summary waits for this thread: an exit that only joined
  // the worker would never return.
  wiring->FinishImports([&] {
    ui.Pump();
    Deliver();
  });
  EXPECT_EQ(driver->RunningImports(), 0u);
  EXPECT_EQ(boxes.unserved.load(), 0);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], u"1 track points and 1 waypoints/POI's imported!");
  // The tour was taken up here, from the list, once.
  ASSERT_EQ(takenUp.size(), 1u);
  EXPECT_EQ(takenUp[0], u"\\Caches\\walk.TUR");
  EXPECT_NE(list.FindByPath(kTourMapCacheList, u"\\Caches\\walk.TUR"), nullptr);
}

TEST_F(ProgramWiringTest, DemoCachesBecomeTheDestinationWithTheGuideOn) {
  Tour* ready = nullptr;
  wiring->onDemoReady = [&](Tour& tour) { ready = &tour; };
  ASSERT_TRUE(wiring->StartDemo());
  // With the default folder list this is "\My Documents\Tessory\GeoCaches\demo-caches.TUR".
  EXPECT_EQ(wiring->DemoTourPath(), settings->folders[0] + u"\\GeoCaches\\demo-caches.TUR");
  wiring->FinishImports([this] { Deliver(); });

  ASSERT_NE(ready, nullptr);
  const Manager& manager = Manager::Instance();
  EXPECT_EQ(manager.destinationTour, ready);
  EXPECT_EQ(manager.selectedTour, ready);
  EXPECT_TRUE(words.DestinationGuide());
  EXPECT_TRUE(words.Has(OptionWord::Cfg7, kCfg7NavigationSound));
  std::vector<WString> names;
  // The name is optional; an entry without one would appear as an empty text and fail the
  // comparison, which also checks the order.
  for (const WaypointEntry& e : manager.destinationWaypoints.entries) names.push_back(e.name.value_or(u""));
  EXPECT_EQ(names, (std::vector<WString>{u"Brewer's Gate", u"Ferryman's Bench", u"Weir Watch", u"Last Orders"}));
}

TEST_F(ProgramWiringTest, SelectedTourAndDestinationSurviveARestart) {
  const WString source = WriteDeviceFile("Caches/walk.txt", "48.1,11.5,500,0,2009/11/16,07:05:00,Geocache,Mill\r\n");
  ASSERT_EQ(driver->ImportFile(source, false).status, ImportStatus::Started);
  wiring->FinishImports([this] { Deliver(); });
  // The list hands out a more general type, so the cast yields null, caught by the next line, if
  // the entry is not a Tour.
  Tour* walk = dynamic_cast<Tour*>(list.FindByPath(kTourMapCacheList, u"\\Caches\\walk.TUR"));
  ASSERT_NE(walk, nullptr);

  // The run selects the list and guides to a point; the exit saves.
  Manager& manager = Manager::Instance();
  manager.SelectTour(walk);
  manager.destinationPoint.lon = DegreesToGeo(11.5);
  manager.destinationPoint.lat = DegreesToGeo(-48.1);
  // The test sets no sources itself, so the selection and destination can reach the key only
  // through functions installed while the parts were built.
  settings->SaveAll(false);
  std::uint32_t value = 0;
  ASSERT_EQ(registry.GetDword(RegRoot::LocalMachine, kSettingsKey, u"DestLat", &value), RegStatus::Ok);
  // The registry holds unsigned words; the cast back shows that a southern, negative latitude
  // keeps its sign.
  EXPECT_EQ(static_cast<std::int32_t>(value), DegreesToGeo(-48.1));

  // The next start, after its scan, finds both again.
  manager.Reset();
  ASSERT_EQ(manager.selectedTour, nullptr);
  wiring->RestoreSelections();
  EXPECT_EQ(manager.selectedTour, walk);
  EXPECT_EQ(manager.destinationTour, walk);
  EXPECT_EQ(manager.destinationPoint.lon, DegreesToGeo(11.5));
  EXPECT_EQ(manager.destinationPoint.lat, DegreesToGeo(-48.1));

  // A selected tour that is gone selects nothing; a missing destination
  // leaves the point as it is.
  manager.Reset();
  // This name is also the default for a missing "SelTour", so the case equals a device on which no
  // tour was ever selected.
  registry.SetString(RegRoot::LocalMachine, kSettingsKey, u"SelTour", u"Tour Innenstadt");
  registry.DeleteValue(RegRoot::LocalMachine, kSettingsKey, u"DestLon");
  registry.DeleteValue(RegRoot::LocalMachine, kSettingsKey, u"DestLat");
  wiring->RestoreSelections();
  EXPECT_EQ(manager.selectedTour, nullptr);
  EXPECT_EQ(manager.destinationPoint.lon, 0);
  EXPECT_EQ(manager.destinationPoint.lat, 0);
}

// With nothing selected (a new device), the first list imported is shown;
// a later one does not take its place.
TEST_F(ProgramWiringTest, TheFirstListImportedIsShown) {
  const WString first = WriteDeviceFile("Caches/first.txt", "48.1,11.5,500,0,2009/11/16,07:05:00,Geocache,Mill\r\n");
  const WString second = WriteDeviceFile("Caches/second.txt", "48.2,11.6,500,0,2009/11/16,07:05:00,Geocache,Weir\r\n");
  Manager& manager = Manager::Instance();
  ASSERT_EQ(manager.selectedTour, nullptr);
  for (const WString& source : {first, second}) {
    ASSERT_EQ(driver->ImportFile(source, false).status, ImportStatus::Started);
    wiring->FinishImports([this] { Deliver(); });
  }
  Tour* shown = dynamic_cast<Tour*>(list.FindByPath(kTourMapCacheList, u"\\Caches\\first.TUR"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(manager.selectedTour, shown);
  EXPECT_EQ(manager.destinationTour, shown);
  EXPECT_EQ(manager.destinationWaypoints.Count(), 1u);
  EXPECT_FALSE(manager.HasDestination());  // no cache chosen for the guide
}

// A list imported again (a newer pocket query under the old name) takes the
// place of the one it replaces: still selected, the destination kept, so
// the roadbook and the guide go on; a list that was neither stays neither.
TEST_F(ProgramWiringTest, AListImportedAgainKeepsItsPlace) {
  const std::string mill = "48.1,11.5,500,0,2009/11/16,07:05:00,Geocache,Mill\r\n";
  const std::string weir = "48.2,11.6,500,0,2009/11/16,07:05:00,Geocache,Weir\r\n";
  const WString walkSource = WriteDeviceFile("Caches/walk.txt", mill);
  const WString nearSource = WriteDeviceFile("Caches/near.txt", weir);
  const auto import = [&](const WString& source) {
    ASSERT_EQ(driver->ImportFile(source, false).status, ImportStatus::Started);
    wiring->FinishImports([this] { Deliver(); });
  };
  const auto find = [&](const char16_t* path) { return dynamic_cast<Tour*>(list.FindByPath(kTourMapCacheList, path)); };
  import(walkSource);
  import(nearSource);
  Manager& manager = Manager::Instance();
  manager.SelectTour(find(u"\\Caches\\walk.TUR"));
  TourPoint target{TourPoint::NoTime{}};
  target.lon = DegreesToGeo(11.5);
  target.lat = DegreesToGeo(48.1);
  manager.SetDestination(target, find(u"\\Caches\\walk.TUR"), true);
  const WString label = manager.destinationText[0];

  WriteDeviceFile("Caches/walk.txt", mill + weir);
  import(walkSource);
  Tour* walk = find(u"\\Caches\\walk.TUR");
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(manager.selectedTour, walk);
  EXPECT_EQ(manager.destinationTour, walk);
  EXPECT_EQ(manager.destinationWaypoints.Count(), 2u);  // the new list's caches
  EXPECT_EQ(manager.destinationPoint.lon, target.lon);
  EXPECT_EQ(manager.destinationPoint.lat, target.lat);
  EXPECT_EQ(ToUtf8(manager.destinationText[0]), ToUtf8(label));

  // Neither selected nor the destination's: nothing moves.
  import(nearSource);
  EXPECT_EQ(manager.selectedTour, walk);
  EXPECT_EQ(manager.destinationTour, walk);

  // The selected list replaced while the destination is in another list:
  // that destination stays.
  Tour* near = find(u"\\Caches\\near.TUR");
  target.lon = DegreesToGeo(11.6);
  target.lat = DegreesToGeo(48.2);
  manager.SetDestination(target, near, true);
  import(walkSource);
  EXPECT_EQ(manager.selectedTour, find(u"\\Caches\\walk.TUR"));
  EXPECT_EQ(manager.destinationTour, near);
  EXPECT_EQ(manager.destinationPoint.lat, target.lat);
}

// An import writes its list beside the source. From a folder outside the
// search folders that list is still there at the next start (its scan
// reads the remembered file); one in a search folder needs no memory.
TEST_F(ProgramWiringTest, ListImportedFromOutsideTheSearchFoldersIsListedAtTheNextStart) {
  ManagerListHooks hooks(settings.get());
  list.SetHooks(&hooks);
  ASSERT_GT(settings->folderCount, 0);
  std::string first = ToUtf8(settings->folders[0]).substr(1);
  for (char& c : first) c = c == '\\' ? '/' : c;
  const std::string line = "48.1,11.5,500,0,2009/11/16,07:05:00,Geocache,Mill\r\n";
  const WString outside = WriteDeviceFile("Downloads/walk.txt", line);
  const WString inside = WriteDeviceFile(first + "/near.txt", line);
  for (const WString& source : {outside, inside})
    ASSERT_EQ(driver->ImportFile(source, false).status, ImportStatus::Started);
  wiring->FinishImports([this] { Deliver(); });
  ASSERT_EQ(takenUp.size(), 2u);
  EXPECT_EQ(RememberedTourFiles(), (std::vector<WString>{u"\\Downloads\\walk.TUR"}));

  TourMapList next(&hooks);
  next.StartupScan();
  EXPECT_NE(next.FindByPath(kTourMapCacheList, u"\\Downloads\\walk.TUR"), nullptr);
  EXPECT_NE(next.FindByPath(kTourMapCacheList, settings->folders[0] + u"\\near.TUR"), nullptr);
  EXPECT_EQ(next.Count(kTourMapCacheList), 2);
  next.SetHooks(nullptr);
  list.SetHooks(nullptr);
}

TEST_F(ProgramWiringTest, BadInputLeavesNothingHalfDone) {
  // A hand-over naming a file that does not exist imports nothing.
  wiring->HandOverPath(u"\\Host\\no\\such\\caches.gpx");
  EXPECT_EQ(driver->RunningImports(), 0u);
  EXPECT_EQ(list.Count(kTourMapCacheList), 0);
  // A demonstration list that is missing starts nothing either.
  EXPECT_FALSE(wiring->StartDemo(u"\\nowhere\\demo.gpx"));
  EXPECT_TRUE(wiring->DemoTourPath().empty());
  EXPECT_TRUE(platform.messageBoxes.shown().empty());
}

TEST_F(ProgramWiringTest, CorruptActiveCacheListIsContinuedWithoutLosingItsBytes) {
  std::string garbage = "\xF9\xFF\xFF\xFF garbage that is no tour at all";
  garbage.append(300, '\x7F');
  const WString path = WriteDeviceFile("My Documents/Tessory/broken.TUR", garbage);
  // Names the broken file as the recording in progress, with zeros for the counters.
  settings->SaveRecording(path, nullptr);
  ResumeAtStart();
  SaveAtExit();
  std::ifstream in(dir / "device" / "My Documents" / "Tessory" / "broken.TUR", std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file may have grown, since a continued recording can append, but the old bytes must still
  // stand unchanged at its start.
  ASSERT_GE(after.size(), garbage.size());
  EXPECT_EQ(after.substr(0, garbage.size()), garbage);
}

}  // namespace
}  // namespace qf
