// Scans of folder trees into the tour list, the legacy registry list, the
// header upgrade of old files and the tour lengths.

#include <gtest/gtest.h>

#include "TourWriteSupport.h"
#include "platform/Registry.h"
#include "tours/RememberedTourFiles.h"
#include "tours/TourMapList.h"

namespace qf {
namespace {

using testing::FixturePoint;
using testing::TourFileBuilder;
using testing::TourWriteEnv;

// Stands in for the program around the list. Its answers are plain fields read at each call, so a
// test can change folders between two rescans of the same list, and selected keeps the tours
// handed to SelectTour in call order.
class ScanHooks : public TourListHooks {
 public:
  WString SelectedTourName() override { return selectedName; }
  void SelectTour(Tour* tour) override { selected.push_back(tour); }
  std::vector<WString> SearchFolders() override { return folders; }
  // Only the cache-list tree has a stored state here; tours get an empty one.
  WString TreeState(std::uint8_t type) override { return type == kTourMapCacheList ? cacheListState : WString(); }

  WString selectedName;
  std::vector<Tour*> selected;
  std::vector<WString> folders;
  WString cacheListState;
};

// Each test starts with the same folder tree but builds its own list. The members are set up in
// declaration order before the constructor body runs, so trip is ready when its bytes are written.
class TourMapListScan : public ::testing::Test {
 protected:
  TourMapListScan() {
    env.platform.Install(&env.fs, &registry);
    // One folder that is never created and one with a trailing backslash, so the scan meets both
    // spellings and a missing path.
    hooks.folders = {u"\\Tours", u"\\Missing", u"\\Other\\"};
    env.Write(u"\\Tours\\a.TUR", Standard(true).bytes());
    env.Write(u"\\Tours\\Maps\\b.TUR", Standard(false).bytes());
    // The two OSM folders differ in case and in the rest of their names. Neither x nor y may turn
    // up in a list.
    env.Write(u"\\Tours\\OSMcache\\x.TUR", Standard(false).bytes());
    env.Write(u"\\Tours\\osmTiles\\y.TUR", Standard(false).bytes());
    env.Write(u"\\Tours\\notes.txt", {1, 2, 3});
    env.Write(u"\\Tours\\Trip.TUR", trip.bytes());
    env.Write(u"\\Other\\c.TUR", Standard(true).bytes());
  }

  // The header date, 2001/01/01, differs from the creation date the tests expect, which shows
  // where a listed date comes from. The two points lie 300 units of latitude apart, so a
  // statistics walk has a distance to measure.
  static TourFileBuilder Standard(bool cacheList) {
    TourFileBuilder b = TourFileBuilder::Standard(1000, 0x00FF00, 1, cacheList, u"2001/01/01");
    b.BlockFor(1000, 1000);
    b.Point(FixturePoint(0, 1000, 1000));
    b.Point(FixturePoint(1, 1000, 1300));
    return b;
  }
  // A file without a property header, which is what the upgrade looks for. Its waypoint has a name
  // block reached through offset words in the record, so the upgrade has to keep that text
  // reachable when the bytes before it grow.
  static TourFileBuilder Trip() {
    TourFileBuilder b = TourFileBuilder::Bare(7);
    b.BlockFor(2000, 2000);
    b.Point(FixturePoint(0, 2000, 2000, 100));
    b.Waypoint(FixturePoint(1, 2100, 2000, 200), "GeoCache", u"cache");
    return b;
  }
  // Keeps the list's own order, so the comparisons check the order of the items as well as their
  // presence.
  static std::vector<WString> Names(const TourMapList& list, std::uint8_t type) {
    std::vector<WString> names;
    for (TourMap* item : list.Items(type)) names.push_back(item->name);
    return names;
  }

  TourWriteEnv env;
  Registry registry;
  ScanHooks hooks;
  TourFileBuilder trip = Trip();
};

TEST_F(TourMapListScan, StartupScanListsUpgradesAndMarks) {
  hooks.selectedName = u"b";
  hooks.cacheListState = u"Other;01|Other";
  const WString legacy = u"SOFTWARE\\Morvane\\Quillfer\\Tour\\";
  env.Write(u"\\Old\\legacy.TUR", Standard(false).bytes());
  registry.SetString(RegRoot::LocalMachine, legacy + u"Legacy", u"Filename", u"\\Old\\legacy.TUR");
  registry.SetString(RegRoot::LocalMachine, legacy + u"Legacy", u"Date", u"2008/01/01");
  registry.SetDword(RegRoot::LocalMachine, legacy + u"Legacy", u"Visible", 1);
  registry.SetDword(RegRoot::LocalMachine, legacy + u"Legacy", u"Colour", 0xFF0000);
  // No file is ever written at this path. The tour is still listed, but with loaded at 0.
  registry.SetString(RegRoot::LocalMachine, legacy + u"Gone", u"Filename", u"\\Old\\gone.TUR");
  // The same name as a file in the search folders, with another path. The item keeps its place
  // among the registry tours, but ends up with the path the scan found.
  registry.SetString(RegRoot::LocalMachine, legacy + u"b", u"Filename", u"\\elsewhere\\b.TUR");

  TourMapList list(&hooks);
  int owner = 0;
  list.StartupScan(&owner);
  EXPECT_TRUE(list.scanned);

  // OSM folders are skipped, other folders are not; the missing search path
  // yields nothing. Registry tours come first; an existing name is kept.
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"a", u"c"}));
  EXPECT_EQ(Names(list, kTourMapTour), (std::vector<WString>{u"Legacy", u"Gone", u"b", u"Trip"}));
  ASSERT_EQ(hooks.selected.size(), 1u);
  EXPECT_EQ(hooks.selected[0]->name, u"b");

  Tour* a = static_cast<Tour*>(list.FindByName(kTourMapCacheList, u"a"));
  EXPECT_EQ(a->path, u"\\Tours\\a.TUR");
  EXPECT_EQ(a->colourIndex, 3);
  EXPECT_EQ(a->visible, 1);
  EXPECT_EQ(a->date, u"23/03/2009");  // the file's creation date, device time
  EXPECT_EQ(a->views[0], kTourViewId);
  EXPECT_EQ(a->loaded, 1u);
  // The folder marked hidden in the cache-list tree: invisible, not saved.
  TourMap* c = list.FindByName(kTourMapCacheList, u"c");
  EXPECT_EQ(c->visible, 0);
  EXPECT_EQ(c->visibleSaved, 1);

  // Asked for in lower case although the registry key is Legacy: names are found without regard to
  // case.
  Tour* legacyTour = static_cast<Tour*>(list.FindByName(kTourMapTour, u"legacy"));
  // The date comes from the registry entry, not from the file's creation date as for scanned
  // tours.
  EXPECT_EQ(legacyTour->date, u"2008/01/01");
  EXPECT_EQ(legacyTour->colourIndex, 6);
  EXPECT_EQ(legacyTour->visible, 1);
  EXPECT_EQ(legacyTour->loaded, 1u);
  EXPECT_EQ(list.FindByName(kTourMapTour, u"Gone")->loaded, 0u);
  EXPECT_EQ(list.FindByName(kTourMapTour, u"b")->path, u"\\Tours\\Maps\\b.TUR");

  // Trip had no header: listed invisible, then given one; the old file is
  // kept and the new one walks the same.
  Tour* tripTour = static_cast<Tour*>(list.FindByName(kTourMapTour, u"Trip"));
  EXPECT_EQ(tripTour->visible, 0);
  EXPECT_EQ(tripTour->date, u"23/03/2009");
  EXPECT_EQ(env.Read(u"\\Tours\\Trip.TUR_orig"), trip.bytes());
  // The upgrade adds 60 bytes to the file.
  EXPECT_EQ(env.Read(u"\\Tours\\Trip.TUR").size(), trip.bytes().size() + 60);
  EXPECT_FALSE(env.fs.Exists(u"\\Tours\\Trip.TURtmp"));
  Tour reread(u"Trip", u"\\Tours\\Trip.TUR");
  ASSERT_TRUE(ReadHeader(reread, false));
  // The invisible state from the listing is also what the new header stores.
  EXPECT_EQ(reread.visibleSaved, 0);
  EXPECT_EQ(reread.type, kTourMapTour);
  EXPECT_EQ(reread.date, u"23/03/2009");
  const auto before = env.Walk(u"\\Tours\\Trip.TUR_orig");
  const auto after = env.Walk(u"\\Tours\\Trip.TUR");
  EXPECT_EQ(after.trace, "SNVBPPRN");
  EXPECT_EQ(after.points, before.points);
  ASSERT_EQ(after.events.back().kind, testing::WalkEvent::Name);
  EXPECT_EQ(after.events.back().text, u"cache");
  // A second start has nothing to upgrade.
  list.UpgradeHeaders();
  // A second upgrade of the same file would have made it 120 bytes longer than the original.
  EXPECT_EQ(env.Read(u"\\Tours\\Trip.TUR").size(), trip.bytes().size() + 60);

  // Progress: one window per search path, 4 per tour file found.
  const auto windows = env.platform.progress.created();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].initialText, u"Scanning tours...");
  EXPECT_TRUE(windows[0].withOwner);
  // Three tour files count under \Tours: a, b and Trip, so 3 times 4 gives 12. The text file and
  // the files in the OSM folders add nothing.
  EXPECT_EQ(windows[0].window->percents(), (std::vector<int>{4, 8, 12}));
  EXPECT_EQ(windows[0].window->text(), u"Scanning \\Tours\\Maps\\");
  EXPECT_TRUE(windows[0].window->Closed());
  EXPECT_EQ(windows[2].window->text(), u"Scanning \\Other\\");
  EXPECT_EQ(env.platform.waitCursor.depth, 0);
  EXPECT_GE(env.platform.waitCursor.shows, 1);
}

TEST_F(TourMapListScan, RescanKeepsItemsInUseAndListsNothingTwice) {
  TourMapList list(&hooks);
  list.Rescan();
  TourMap* a = list.FindByName(kTourMapCacheList, u"a");
  ASSERT_NE(a, nullptr);
  // An item in use must survive the rescan as the same object, which the pointer comparison below
  // checks; a fresh item of the same name would not do.
  list.SetInUse(a, true);
  env.Write(u"\\Tours\\new.TUR", Standard(true).bytes());
  list.Rescan();
  EXPECT_EQ(list.FindByName(kTourMapCacheList, u"a"), a);
  // Search folders are listed in their given order, so new comes before c from \Other.
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"a", u"new", u"c"}));
  list.SetInUse(a, false);
  EXPECT_EQ(list.ReadTourFile(u"\\Tours\\none.TUR"), nullptr);
}

// A list brought in from outside the search folders (written beside an
// imported file) comes back with every rescan, once; one in a search
// folder is not remembered; a gone file is forgotten and a renamed one
// followed.
TEST_F(TourMapListScan, ListsRememberedOutsideTheSearchFoldersComeBackWithEveryRescan) {
  env.Write(u"\\Downloads\\walk.TUR", Standard(true).bytes());
  {
    // This list is gone before the next one is made, so the second can learn of walk only from
    // what was remembered.
    TourMapList first(&hooks);
    first.Rescan();
    Tour* inside = static_cast<Tour*>(first.FindByName(kTourMapCacheList, u"a"));
    ASSERT_NE(inside, nullptr);
    first.RememberIfOutside(*inside);
    Tour* walk = first.ReadTourFile(u"\\Downloads\\walk.TUR");
    ASSERT_NE(walk, nullptr);
    first.RememberIfOutside(*walk);
    first.RememberIfOutside(*walk);
  }
  EXPECT_EQ(RememberedTourFiles(), (std::vector<WString>{u"\\Downloads\\walk.TUR"}));

  // The next start.
  TourMapList list(&hooks);
  list.Rescan();
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"a", u"c", u"walk"}));
  list.Rescan();
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"a", u"c", u"walk"}));

  // Renamed in the Manager: remembered under the new name.
  static_cast<Tour*>(list.FindByName(kTourMapCacheList, u"walk"))->Rename(u"hike");
  EXPECT_EQ(RememberedTourFiles(), (std::vector<WString>{u"\\Downloads\\hike.TUR"}));
  list.Rescan();
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"a", u"c", u"hike"}));

  // Its folder became a search folder: found by the scan, listed once.
  hooks.folders.push_back(u"\\downloads");
  list.Rescan();
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"a", u"c", u"hike"}));
  // Outside the search folders again, so the deletion below tests the remembered path and not the
  // scan.
  hooks.folders.pop_back();

  // Deleted: not listed and forgotten.
  ASSERT_TRUE(static_cast<bool>(env.fs.DeleteFile(u"\\Downloads\\hike.TUR")));
  list.Rescan();
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"a", u"c"}));
  EXPECT_TRUE(RememberedTourFiles().empty());
}

TEST(RememberedTourFilesFolders, InFoldersComparesWholeFolderNamesWithoutCase) {
  // One folder without and one with a trailing backslash. \My Documents2 merely shares the
  // beginning of a name, and the folder's own path does not count as inside it.
  const std::vector<WString> folders = {u"\\My Documents", u"\\Storage Card\\"};
  struct Case {
    const char16_t* path;
    bool inside;
  } const cases[] = {
      {u"\\My Documents\\a.TUR", true},         {u"\\my documents\\Sub\\b.TUR", true},
      {u"\\Storage Card\\c.TUR", true},         {u"\\My Documents2\\a.TUR", false},
      {u"\\Downloads\\My Documents\\a.TUR", false}, {u"\\My Documents", false},
  };
  for (const Case& c : cases) EXPECT_EQ(InFolders(c.path, folders), c.inside) << ToUtf8(c.path);
  EXPECT_TRUE(InFolders(u"\\x.TUR", {u"\\"}));
}

TEST_F(TourMapListScan, LengthsComeFromAStatisticsWalk) {
  TourMapList list(&hooks);
  list.Rescan();
  list.ComputeAllLengths();
  Tour* b = static_cast<Tour*>(list.FindByName(kTourMapTour, u"b"));
  // A separate tour on the same file, so the walk for comparison does not go through the listed
  // item.
  Tour probe(u"b", b->path);
  TourWalker walker(&probe);
  ASSERT_TRUE(walker.Walk());
  // Without this check, two lengths of 0 would pass as equal.
  ASSERT_GT(walker.distance, 10.0);
  EXPECT_EQ(b->length, static_cast<std::int32_t>(walker.distance));
  EXPECT_EQ(static_cast<Tour*>(list.FindByName(kTourMapCacheList, u"a"))->length, 0);  // tours only
}

}  // namespace
}  // namespace qf
