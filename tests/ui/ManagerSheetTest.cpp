// The "Manager" sheet driven through its tree, its menus and its pages in
// the real main window: what the commands leave on disk, in the tour list
// and in the registry.
#include <gtest/gtest.h>

#include <fstream>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "PoiWindowFixture.h"
#include "app/QtMainMenuBar.h"
#include "app/QtManagerSheet.h"
#include "platform/StringTable.h"
#include "pois/CacheList.h"
#include "pois/ManagerCommands.h"
#include "pois/ManagerDialog.h"
#include "settings/Settings.h"
#include "tours/RecordingStore.h"

namespace qf {
namespace {

using testing::CacheSpec;

// One place serves both as the position of the cache in each list and as the fix a recording
// starts from.
constexpr std::int32_t kLon = 19198622;
constexpr std::int32_t kLat = 83775804;

// Scripts a modal sheet: a test pushes a driver into drivers, queues menu commands and dialog
// answers, then calls OpenFromMenu. The driver runs while the sheet is open and has to close it
// with accept or reject. Tests check afterwards that drivers is empty, since a sheet that never
// opened would otherwise skip the expectations inside the driver unnoticed.
class ManagerSheetTest : public testing::PoiWindowFixture {
 protected:
  ManagerSheetTest() {
    // The order matters: listHooks keeps a pointer to settings, and tours keeps a plain pointer to
    // listHooks.
    settings = std::make_unique<Settings>(registry, files, words);
    listHooks = std::make_unique<ManagerListHooks>(settings.get());
    tours.SetHooks(listHooks.get());
    // The German tests need this module in the program folder. copy_file without options throws if
    // the target exists, so the fixture must start with a fresh directory.
    std::filesystem::copy_file(std::filesystem::path(QUILLFER_SOURCE_DATA_DIR) / "ZubDEU.DLL",
                               dir / "program" / "ZubDEU.DLL");
    Hooks().toggleManager = [this] {
      OpenProgramManager(*settings, window.get(), [this](ManagerDialog& sheet) {
        // Replaces the name prompt. With newName empty it returns false and leaves name untouched,
        // so a rename gets no name; otherwise it supplies newName.
        sheet.askName = [this](WString& name) {
          if (newName.empty()) return false;
          name = newName;
          return true;
        };
        // Choose must run after the menu has started its own event loop, so it is posted with a
        // zero timer instead of being called here. The menu is the timer's context object: if the
        // menu is destroyed first, the call is dropped rather than reaching a dead object.
        sheet.onMenu = [this](QMenu& menu) { QTimer::singleShot(0, &menu, [this, &menu] { Choose(menu); }); };
        Drive(sheet);
      });
    };
    ResetSortCycle();
  }
  ~ManagerSheetTest() override {
    // The manager is a singleton that outlives the fixture, so its selection, destination and last
    // folder would otherwise carry over into the next test.
    Manager::Instance().Reset();
    ReleaseLanguageModule();
    // The members are destroyed after this body, so the hooks are detached first; otherwise tours
    // would be left pointing at a deleted listHooks.
    tours.SetHooks(nullptr);
  }

  // Writes a list with exactly one cache, which is why a test that selects it later expects one
  // destination waypoint. The returned Tour lets tests compare identity and read the visibility
  // flags.
  Tour* List(WStringView path) { return WriteCacheList(path, {CacheSpec{kLon, kLat, u"Old Mill"}}); }

  // The Tools menu's "Manager".
  void OpenFromMenu() {
    window->activateWindow();
    // The action is found by its command number, not its text, so this also works after a switch
    // to German. The tests rely on trigger returning once the sheet is closed.
    for (QAction* a : window->MenuBar()->ToolsMenu()->actions())
      if (a->data().toUInt() == kCmdManager) a->trigger();
  }
  // A tap on a row of the tree (on its text, not its check box).
  static void Tap(ManagerDialog& sheet, const QStringList& labels) {
    QTreeWidgetItem* row = sheet.Row(labels);
    // A fatal assertion here leaves only Tap, not the calling driver, which goes on with its next
    // line.
    ASSERT_NE(row, nullptr) << labels.join("/").toStdString();
    // A row below a collapsed parent has no visible rectangle, so its ancestors are opened and the
    // layout is allowed to settle before the position is read.
    for (QTreeWidgetItem* up = row->parent(); up != nullptr; up = up->parent()) up->setExpanded(true);
    QCoreApplication::processEvents();
    const QRect r = sheet.Tree()->visualItemRect(row);
    // Ten pixels in from the right edge keeps the click away from the check box at the left, which
    // would toggle the row instead of opening its menu.
    QTest::mouseClick(sheet.Tree()->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 10, r.center().y()));
  }
  // The next menu's item of the command queued in commands (text kept).
  void Choose(QMenu& menu) {
    // Starts afresh for each menu, so menuTexts describes the last menu shown.
    menuTexts.clear();
    QAction* pick = nullptr;
    for (QAction* a : menu.actions()) {
      if (a->isSeparator()) continue;
      menuTexts << a->text();
      if (!commands.empty() && a->data().toInt() == commands.front()) pick = a;
    }
    // One queued command is used up per menu, even when the menu has no such item; the next menu
    // then takes the next command.
    if (!commands.empty()) commands.erase(commands.begin());
    // With nothing to choose the menu has to be closed, or it would wait for input and hang the
    // test.
    if (pick == nullptr) {
      menu.close();
      return;
    }
    // Return acts on the active item, so the choice goes through the menu's own key handling
    // instead of triggering the action directly.
    menu.setActiveAction(pick);
    QTest::keyClick(&menu, Qt::Key_Return);
  }
  bool Exists(WStringView path) { return files.Exists(path); }
  // Gives the texts of the direct children with any marks they carry. A missing folder and an
  // empty one both give an empty list.
  QStringList TopLabels(ManagerDialog& sheet, const QStringList& folder) {
    QStringList out;
    QTreeWidgetItem* row = sheet.Row(folder);
    if (row == nullptr) return out;
    for (int i = 0; i < row->childCount(); ++i) out << row->child(i)->text(0);
    return out;
  }
  // A new cache list \\My Documents\\Caches\\walk.TUR, recorded from a fix
  // at the sample place.
  void StartRecordingWalk() {
    CreateFolders(u"\\My Documents\\Caches");
    CurrentFix().position.longitude = kLon;
    CurrentFix().position.latitude = kLat;
    // The answer must be queued before NewCacheList asks for the file.
    platform.fileDialogs.answers.push_back(FileDialogResult{u"\\My Documents\\Caches\\walk.TUR", 0});
    NewCacheList(nullptr);
  }
  // Opens the sheet from the Tools menu, taps the row (its menu takes the
  // command) and closes the sheet; returns the rows below folder as the
  // sheet shows them after the command (none when folder is empty).
  QStringList RunOnRow(int command, const QStringList& row, const QStringList& folder = {}) {
    // Assigning rather than appending drops a command left over from an earlier run.
    commands = {command};
    QStringList labels;
    // Capturing locals by reference is sound because the driver runs inside OpenFromMenu, before
    // this function returns.
    drivers.push_back([&](QDialog& d) {
      auto& sheet = static_cast<ManagerDialog&>(d);
      Tap(sheet, row);
      // Read while the sheet is still open, so the labels show whether the tree was refreshed by
      // the command itself and not by a later reopening.
      if (!folder.isEmpty()) labels = TopLabels(sheet, folder);
      sheet.accept();
    });
    OpenFromMenu();
    EXPECT_TRUE(drivers.empty());
    return labels;
  }

  // Declared before listHooks, which points to it: members are destroyed in reverse order, so the
  // hooks go first.
  std::unique_ptr<Settings> settings;
  std::unique_ptr<ManagerListHooks> listHooks;
  // The answer to the next name prompts; empty means the prompt is refused.
  WString newName;
  // Command numbers to pick, one per menu, in order.
  std::vector<int> commands;
  QStringList menuTexts;
};

TEST_F(ManagerSheetTest, RenamedListKeepsItsFolderUnderTheNewName) {
  List(u"\\My Documents\\Caches\\alpha.TUR");
  Open(96, 240, 320);
  newName = u"beta";
  commands = {ManagerDialog::kItemRename};
  QStringList after;
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<ManagerDialog&>(d);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);
    Tap(sheet, {"My Documents", "Caches", "alpha"});
    after = TopLabels(sheet, {"My Documents", "Caches"});
    sheet.accept();
  });
  OpenFromMenu();
  EXPECT_TRUE(drivers.empty());
  // A tap opens the item menu (no On/Off without the Enter key).
  EXPECT_EQ(menuTexts, (QStringList{"Rename", "Delete", "Move", "Selected", "Export", "Description", "Properties"}));
  EXPECT_FALSE(Exists(u"\\My Documents\\Caches\\alpha.TUR"));
  EXPECT_TRUE(Exists(u"\\My Documents\\Caches\\beta.TUR"));
  EXPECT_EQ(after, QStringList{"beta"});
  EXPECT_FALSE(Manager::Instance().busy);
}

TEST_F(ManagerSheetTest, MovedListLandsInTheChosenFolder) {
  List(u"\\My Documents\\Caches\\alpha.TUR");
  CreateFolders(u"\\My Documents\\Found");
  // The search path is the common parent of the source and destination folders.
  settings->folders[0] = u"\\My Documents";
  settings->folderCount = 1;
  Open(96, 240, 320);
  platform.fileDialogs.answers.push_back(FileDialogResult{u"\\My Documents\\Found", 0});
  const QStringList found =
      RunOnRow(ManagerDialog::kItemMove, {"My Documents", "Caches", "alpha"}, {"My Documents", "Found"});
  // Exactly one dialog, and of the folder kind: the move asks for a destination folder, not for a
  // file name.
  ASSERT_EQ(platform.fileDialogs.requests.size(), 1u);
  EXPECT_EQ(platform.fileDialogs.requests[0].kind, FileDialogRequest::Kind::Folder);
  EXPECT_FALSE(Exists(u"\\My Documents\\Caches\\alpha.TUR"));
  EXPECT_TRUE(Exists(u"\\My Documents\\Found\\alpha.TUR"));
  EXPECT_EQ(found, QStringList{"alpha"});
  EXPECT_EQ(Manager::Instance().lastFolder, u"\\My Documents\\Found");
}

TEST_F(ManagerSheetTest, DeleteAsksAndYesTakesTheFileNoKeepsIt) {
  struct Case {
    // Yes removes both file and list entry, No removes the entry but leaves the file on disk, and
    // Cancel changes nothing.
    MessageAnswer answer;
    bool fileStays, itemStays;
  } cases[] = {
      {MessageAnswer::Yes, false, false}, {MessageAnswer::No, true, false}, {MessageAnswer::Cancel, true, true}};
  Open(96, 240, 320);
  for (const Case& c : cases) {
    List(u"\\My Documents\\Caches\\alpha.TUR");
    platform.messageBoxes.QueueAnswer(c.answer);
    const QStringList left =
        RunOnRow(ManagerDialog::kItemDelete, {"My Documents", "Caches", "alpha"}, {"My Documents", "Caches"});
    EXPECT_EQ(Exists(u"\\My Documents\\Caches\\alpha.TUR"), c.fileStays);
    EXPECT_EQ(tours.FindByName(kTourMapCacheList, u"alpha") != nullptr, c.itemStays);
    EXPECT_EQ(left.contains("alpha"), c.itemStays);
    const auto shown = platform.messageBoxes.shown();
    // The boxes pile up over the loop, so the newest is the one to check; the assertion keeps
    // back() from being called on an empty list.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().caption, u"Deleting");
    EXPECT_EQ(shown.back().buttons, MessageButtons::YesNoCancel);
    // After Cancel the entry is still in the tour list, so it is removed by hand.
    if (TourMap* item = tours.FindByName(kTourMapCacheList, u"alpha")) tours.Remove(item);
  }
}

// The list being recorded (or imported) cannot go: Delete says so instead
// of asking and then doing nothing.
TEST_F(ManagerSheetTest, DeleteOfAListInUseSaysSoAndKeepsIt) {
  Tour* alpha = List(u"\\My Documents\\Caches\\alpha.TUR");
  // Marks the list as in use directly, without starting a recording.
  tours.SetInUse(alpha, true);
  Open(96, 240, 320);
  const QStringList left =
      RunOnRow(ManagerDialog::kItemDelete, {"My Documents", "Caches", "alpha"}, {"My Documents", "Caches"});
  const auto shown = platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, FormatText(LoadString(kListInUseString), {u"alpha"}));
  EXPECT_NE(shown[0].buttons, MessageButtons::YesNoCancel);
  EXPECT_TRUE(Exists(u"\\My Documents\\Caches\\alpha.TUR"));
  EXPECT_EQ(tours.FindByName(kTourMapCacheList, u"alpha"), alpha);
  EXPECT_EQ(left, QStringList{"alpha"});
  tours.SetInUse(alpha, false);
}

// The folder of the list being recorded keeps its name and place: renamed,
// the recording's next marks would go to a folder that is gone.
TEST_F(ManagerSheetTest, FolderOfTheListBeingRecordedStaysWhereItIs) {
  StartRecordingWalk();
  ASSERT_NE(ActiveCacheListTour(), nullptr);
  Open(96, 240, 320);
  newName = u"Trips";
  for (int command : {ManagerDialog::kFolderRename, ManagerDialog::kFolderDelete}) {
    SCOPED_TRACE(command);
    // The new name and the queued Yes would let either command go through, so the file staying in
    // place shows that the command was refused and not merely left unanswered.
    platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);
    RunOnRow(command, {"My Documents", "Caches"});
    const auto shown = platform.messageBoxes.shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, FormatText(LoadString(kFolderHoldsActiveListString), {u"walk"}));
    EXPECT_TRUE(Exists(u"\\My Documents\\Caches\\walk.TUR"));
  }
  // The recording goes on into its file.
  const auto before = std::filesystem::file_size(dir / "device" / "My Documents" / "Caches" / "walk.TUR");
  // The file growing after a new mark shows that the recording still writes to the same path after
  // both refused commands.
  MarkPosition("GeoCache");
  EXPECT_GT(std::filesystem::file_size(dir / "device" / "My Documents" / "Caches" / "walk.TUR"), before);
  SaveAtExit();
}

// Renamed or moved while it is recorded, the list's new path is what the
// registry keeps for the next start (also after a crash, before any exit).
TEST_F(ManagerSheetTest, ListBeingRecordedIsRememberedUnderItsNewPath) {
  CreateFolders(u"\\My Documents\\Found");
  StartRecordingWalk();
  ASSERT_NE(ActiveCacheListTour(), nullptr);
  Open(96, 240, 320);
  // The cases build on each other: the first renames walk to evening, the second moves evening to
  // Found. They cannot be reordered.
  struct Case {
    int command;
    QStringList row;
    const char16_t* remembered;
  } cases[] = {
      {ManagerDialog::kItemRename, {"My Documents", "Caches", "walk"}, u"\\My Documents\\Caches\\evening.TUR"},
      {ManagerDialog::kItemMove, {"My Documents", "Caches", "evening"}, u"\\My Documents\\Found\\evening.TUR"},
  };
  newName = u"evening";
  // Used by the second case; the rename takes its name from newName instead.
  platform.fileDialogs.answers.push_back(FileDialogResult{u"\\My Documents\\Found", 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RunOnRow(c.command, c.row);
    ASSERT_TRUE(Exists(c.remembered));
    WString path;
    RecordingState counters;
    // Read straight after the command and before SaveAtExit, so the path must have been stored by
    // the rename or move itself.
    CurrentRecordingStore().Read(path, counters);
    EXPECT_EQ(ToUtf8(path), ToUtf8(c.remembered));
  }
  SaveAtExit();
}

// The cache details an import writes beside a list (hints, logs) belong to
// it: renamed, moved or deleted with the list, never left to the next list
// of the old name.
TEST_F(ManagerSheetTest, CacheDetailsGoWhereTheListGoes) {
  struct Case {
    int command;
    const char* detailsAfter;  // below My Documents, where the details must be; empty: gone
  } cases[] = {
      {ManagerDialog::kItemRename, "Caches/beta.cachedetails"},
      {ManagerDialog::kItemMove, "Found/alpha.cachedetails"},
      {ManagerDialog::kItemDelete, ""},
  };
  CreateFolders(u"\\My Documents\\Found");
  settings->folders[0] = u"\\My Documents";
  settings->folderCount = 1;
  Open(96, 240, 320);
  const std::filesystem::path caches = dir / "device" / "My Documents" / "Caches";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    List(u"\\My Documents\\Caches\\alpha.TUR");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the command runs.
    std::ofstream(caches / "alpha.cachedetails") << "hint of alpha";
    // A stale file where the list goes must not become its details.
    if (*c.detailsAfter != '\0') std::ofstream(dir / "device" / "My Documents" / c.detailsAfter) << "stale";
    // Each round supplies a name, a folder and a Yes, although a command needs just one of them;
    // this keeps the loop body the same for all three cases.
    newName = u"beta";
    platform.fileDialogs.answers.push_back(FileDialogResult{u"\\My Documents\\Found", 0});
    platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);
    RunOnRow(c.command, {"My Documents", "Caches", "alpha"});
    std::vector<std::string> detailsLeft;
    // The whole tree is searched, so a copy left in the old place is found as well. generic_string
    // gives forward slashes, matching the table.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "device" / "My Documents"))
      if (entry.path().extension() == ".cachedetails")
        detailsLeft.push_back(entry.path().lexically_relative(dir / "device" / "My Documents").generic_string());
    if (*c.detailsAfter == '\0') {
      // The streamed message is evaluated only when the check fails, so front() is not called on
      // an empty vector.
      EXPECT_TRUE(detailsLeft.empty()) << detailsLeft.front();
    } else {
      // Comparing the full vector demands a single details file: for the rename,
      // Caches/beta.cachedetails and no leftover alpha.cachedetails.
      EXPECT_EQ(detailsLeft, std::vector<std::string>{c.detailsAfter});
      std::ifstream moved(dir / "device" / "My Documents" / c.detailsAfter);
      std::string text;
      std::getline(moved, text);
      // The path alone would not tell the moved file from the stale one planted there; the content
      // does.
      EXPECT_EQ(text, "hint of alpha");
    }
    // Clean up for the next case.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "device" / "My Documents"))
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    while (TourMap* item = tours.Nth(kTourMapCacheList, 0)) tours.Remove(item);
    // Drops the folder answer that the rename and delete rounds do not use, so it cannot be taken
    // by a later dialog.
    platform.fileDialogs.answers.clear();
  }
}

// In German the Manager's folder dialogs (an item's Move, the Settings
// page's Add) are titled in German like every other folder dialog.
TEST_F(ManagerSheetTest, FolderDialogsSpeakTheProgramsLanguage) {
  List(u"\\My Documents\\Caches\\alpha.TUR");
  CreateFolders(u"\\My Documents\\Found");
  Open(96, 240, 320);
  ASSERT_TRUE(LoadLanguageModule(u"DEU"));
  settings->language = u"DEU";
  // The first answer goes to the item's Move, the second to the Settings page's Add, in the order
  // the driver calls them up.
  platform.fileDialogs.answers.push_back(FileDialogResult{u"\\My Documents\\Found", 0});
  platform.fileDialogs.answers.push_back(FileDialogResult{u"\\My Documents\\Found\\", 0});
  commands = {ManagerDialog::kItemMove};
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<ManagerDialog&>(d);
    Tap(sheet, {"My Documents", "Caches", "alpha"});
    QTest::mouseClick(sheet.Tabs()->tabBar(), Qt::LeftButton, {}, sheet.Tabs()->tabBar()->tabRect(1).center());
    QTest::mouseClick(sheet.AddButton(), Qt::LeftButton);
    sheet.accept();
  });
  OpenFromMenu();
  EXPECT_TRUE(drivers.empty());
  // Both dialogs must have appeared; otherwise the loop below could pass having checked only one
  // title.
  ASSERT_EQ(platform.fileDialogs.requests.size(), 2u);
  for (const FileDialogRequest& request : platform.fileDialogs.requests) {
    EXPECT_EQ(request.kind, FileDialogRequest::Kind::Folder);
    EXPECT_EQ(request.title, u"Ordner ausw\u00e4hlen");
  }
  EXPECT_TRUE(Exists(u"\\My Documents\\Found\\alpha.TUR"));
}

TEST_F(ManagerSheetTest, UncheckedFolderHidesItsListsAndStaysUncheckedNextTime) {
  Tour* a = List(u"\\My Documents\\Caches\\alpha.TUR");
  Tour* b = List(u"\\My Documents\\Caches\\bravo.TUR");
  Tour* other = List(u"\\My Documents\\Other\\charlie.TUR");
  ASSERT_TRUE(a->visible && b->visible && other->visible);
  Open(96, 240, 320);
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<ManagerDialog&>(d);
    QTreeWidgetItem* caches = sheet.Row({"My Documents", "Caches"});
    ASSERT_NE(caches, nullptr);
    sheet.Tree()->expandAll();
    // The keyboard: select the folder and toggle its check box.
    sheet.Tree()->setFocus();
    sheet.Tree()->setCurrentItem(caches);
    // Space toggles the check box of the current row, so the row has to be made current first.
    QTest::keyClick(sheet.Tree(), Qt::Key_Space);
    EXPECT_EQ(caches->checkState(0), Qt::Unchecked);
    // Unchecking the folder carries down to the lists inside it.
    EXPECT_EQ(sheet.Row({"My Documents", "Caches", "alpha"})->checkState(0), Qt::Unchecked);
    // A list below an unchecked folder cannot be switched on alone.
    QTreeWidgetItem* alpha = sheet.Row({"My Documents", "Caches", "alpha"});
    sheet.Tree()->setCurrentItem(alpha);
    QTest::keyClick(sheet.Tree(), Qt::Key_Space);
    EXPECT_EQ(alpha->checkState(0), Qt::Unchecked);
    sheet.accept();
  });
  OpenFromMenu();
  EXPECT_TRUE(drivers.empty());
  EXPECT_FALSE(a->visible);
  EXPECT_FALSE(b->visible);
  // The sibling folder is untouched: hiding Caches does not spread to Other.
  EXPECT_TRUE(other->visible);
  EXPECT_EQ(a->visibleSaved, 0);
  // Saved in the list file: a rescan reads it back hidden.
  EXPECT_NE(Manager::ReadTreeState(kTourMapCacheList).find(u"Caches;0"), WString::npos);
  // The second opening builds the sheet again, so the check states seen here come from what was
  // kept after the first one closed.
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<ManagerDialog&>(d);
    ASSERT_NE(sheet.Row({"My Documents", "Caches"}), nullptr);
    EXPECT_EQ(sheet.Row({"My Documents", "Caches"})->checkState(0), Qt::Unchecked);
    EXPECT_EQ(sheet.Row({"My Documents", "Other"})->checkState(0), Qt::Checked);
    sheet.reject();
  });
  OpenFromMenu();
  EXPECT_TRUE(drivers.empty());
}

TEST_F(ManagerSheetTest, SelectedMakesTheListTheDestinationAndMarksIt) {
  Tour* a = List(u"\\My Documents\\Caches\\alpha.TUR");
  Open(96, 240, 320);
  commands = {ManagerDialog::kItemSelected};
  QString label;
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<ManagerDialog&>(d);
    // Enter opens the menu with On/Off.
    QTreeWidgetItem* alpha = sheet.Row({"My Documents", "Caches", "alpha"});
    sheet.Tree()->expandAll();
    sheet.Tree()->setFocus();
    sheet.Tree()->setCurrentItem(alpha);
    // Unlike a tap, the Enter key gives a menu that also contains On/Off, as the check on
    // menuTexts below confirms.
    QTest::keyClick(sheet.Tree(), Qt::Key_Return);
    // Row still finds the list by its plain name, although the text it returns now starts with the
    // marks.
    label = sheet.Row({"My Documents", "Caches", "alpha"})->text(0);
    sheet.accept();
  });
  OpenFromMenu();
  EXPECT_TRUE(drivers.empty());
  EXPECT_TRUE(menuTexts.contains("On/Off"));
  EXPECT_EQ(Manager::Instance().selectedTour, a);
  EXPECT_EQ(Manager::Instance().destinationTour, a);
  // The list's single cache has been loaded as the destination's waypoint.
  EXPECT_EQ(Manager::Instance().destinationWaypoints.Count(), 1u);
  EXPECT_EQ(label, "*#alpha");
}

TEST_F(ManagerSheetTest, FolderMenuDeletesTheFolderWithItsFiles) {
  List(u"\\My Documents\\Caches\\Old\\alpha.TUR");
  List(u"\\My Documents\\Caches\\Old\\bravo.TUR");
  settings->folders[0] = u"\\My Documents";
  settings->folderCount = 1;
  Open(96, 240, 320);
  platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);
  commands = {ManagerDialog::kFolderDelete};
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<ManagerDialog&>(d);
    sheet.Tree()->expandAll();
    Tap(sheet, {"My Documents", "Caches", "Old"});
    // Checked before the sheet closes: the folder's row must vanish as part of the command.
    EXPECT_EQ(sheet.Row({"My Documents", "Caches", "Old"}), nullptr);
    sheet.accept();
  });
  OpenFromMenu();
  EXPECT_TRUE(drivers.empty());
  // A folder's menu differs from a list's: it offers Sort, but not Selected, Description or
  // Properties.
  EXPECT_EQ(menuTexts, (QStringList{"Rename", "Delete", "Move", "Export", "Sort"}));
  EXPECT_FALSE(Exists(u"\\My Documents\\Caches\\Old"));
  // The entries of both lists must go along with their files, or the tour list would name files
  // that no longer exist.
  EXPECT_EQ(tours.Count(kTourMapCacheList), 0);
  EXPECT_EQ(platform.messageBoxes.shown().back().text,
            FormatText(LoadString(kDeleteFolderQuestionString), {u"\\My Documents\\Caches\\Old"}));
}

TEST_F(ManagerSheetTest, SettingsPageStoresAPathAndSwitchesToGerman) {
  Open(96, 240, 320);
  // The new path goes into the first slot, so the count grows only if there was none: 0 becomes 1,
  // while 2 stays 2.
  const int count = std::max(1, settings->folderCount);
  CreateFolders(u"\\My Documents\\Caches");
  // The dialog's answer ends in a backslash; the page and the settings are both expected to hold
  // the path without it.
  platform.fileDialogs.answers.push_back(FileDialogResult{u"\\My Documents\\Caches\\", 0});
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<ManagerDialog&>(d);
    QTest::mouseClick(sheet.Tabs()->tabBar(), Qt::LeftButton, {}, sheet.Tabs()->tabBar()->tabRect(1).center());
    EXPECT_EQ(sheet.SearchPaths()->count(), 9);
    QTest::mouseClick(sheet.AddButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.SearchPaths()->itemText(0), "\\My Documents\\Caches");
    // Eight pixels from the left at half height hits the radio button's indicator. The middle of a
    // stretched button may lie outside its clickable area.
    QTest::mouseClick(sheet.GermanButton(), Qt::LeftButton, {}, QPoint(8, sheet.GermanButton()->height() / 2));
    sheet.accept();
  });
  OpenFromMenu();
  EXPECT_TRUE(drivers.empty());
  EXPECT_EQ(settings->folders[0], u"\\My Documents\\Caches");
  EXPECT_EQ(settings->folderCount, count);
  EXPECT_EQ(settings->language, u"DEU");
  // The menu bar speaks the new language at once.
  QString optionsText;
  // Looked up by command number, because the text is the very thing that changes with the
  // language.
  for (QAction* a : window->ViewMenu()->actions())
    if (a->data().toUInt() == kCmdOptions) optionsText = a->text();
  EXPECT_TRUE(optionsText.startsWith("Optionen")) << optionsText.toStdString();
  // The sheet opens on its last page, in German.
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<ManagerDialog&>(d);
    // The page that was open when the sheet was last accepted is shown again.
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 1);
    EXPECT_EQ(sheet.Tabs()->tabText(1), "Einstellungen");
    EXPECT_TRUE(sheet.GermanButton()->isChecked());
    QTest::mouseClick(sheet.EnglishButton(), Qt::LeftButton, {}, QPoint(8, sheet.EnglishButton()->height() / 2));
    // The sheet is rejected, yet the checks below expect the language to have changed: a click on
    // a language button takes effect at once and is not undone by cancelling.
    sheet.reject();
  });
  OpenFromMenu();
  EXPECT_TRUE(drivers.empty());
  EXPECT_EQ(settings->language, u"");
  EXPECT_EQ(LoadString(40182), u"Settings");
}

}  // namespace
}  // namespace qf
