// The program's file and folder dialog with real widgets: the lazily read
// tree, the edits, the file types, Delete and Copy, typed folders, and what
// it refuses to reach or delete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "DialogDriving.h"
#include "app/FileDialog.h"
#include "app/ProgramWiring.h"
#include "app/QtPlatform.h"
#include "app/QtText.h"
#include "io/ImportDriver.h"
#include "platform/DeviceFileSystem.h"
#include "platform/NamedEvent.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "pois/CacheList.h"
#include "pois/Manager.h"
#include "pois/PoiSettings.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tours/TourMapList.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using testing::WhenShown;

// Writes straight to the host, past DeviceFileSystem, so a test can set up files without relying
// on the code it checks. Missing parent folders are made; an existing file is emptied first, so a
// second call replaces the contents. The default text "x" is what the copy test compares with.
void WriteHost(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Builds a fresh small device on the host for each test and hands out ready requests. \Tours lies
// in device/Tours, \Storage Card\Tours in card/Tours, and \Host shows the test folder itself, so
// one host file can have two device paths. Messages go to the fake platform, which records them
// and answers from a queue.
class FileDialogTest : public ::testing::Test {
 protected:
  // "\Host" is the test folder, so that the device's folders are reachable
  // through it as on a real host.
  FileDialogTest() : files(dir / "device", kDefaultProgramFolder, dir / "program", dir.path()) {
    files.EnsureDeviceRoot();
    fs::create_directories(dir / "program");
    fs::create_directories(dir / "card");
    files.AddMount(u"\\Storage Card", dir / "card");
    platform.Install(&files, nullptr);
    // One file of each type on the card, and an upper-case extension on the device, so that the
    // type filter and its handling of case both show in the tree.
    WriteHost(dir / "card" / "Tours" / "x.gpx");
    WriteHost(dir / "card" / "Tours" / "y.tur");
    WriteHost(dir / "device" / "Tours" / "a.TUR");
    fs::create_directories(dir / "device" / "Empty");
    WriteHost(dir / "mnt" / "usb" / "z.gpx");
    // The mount points are given here, so the tests do not depend on what the machine has mounted.
    // The folder mnt/usb is thus a mount point to the dialog, though to the host it is a plain
    // folder.
    setting.hostMounts = std::vector<fs::path>{dir / "mnt" / "usb"};
  }

  // Leaves a folder as a valid answer; a test that needs a file name switches allowFolder off
  // itself.
  FileDialogRequest Open(WStringView folder, int filterIndex = 0) const {
    FileDialogRequest r;
    r.kind = FileDialogRequest::Kind::Open;
    r.title = u"Import";
    // Pairs of label and pattern, one per line, ended by an empty line. filterIndex counts the
    // pairs from 0: 0 is GPX, 1 is TUR, 2 is every file.
    r.filter = u"GPX files\n*.gpx\nTUR files\n*.tur\nAll files\n*.*\n\n";
    r.folder = WString(folder);
    r.filterIndex = filterIndex;
    r.allowFolder = true;
    return r;
  }
  FileDialogRequest Folder(WStringView folder) const {
    FileDialogRequest r;
    r.kind = FileDialogRequest::Kind::Folder;
    r.folder = WString(folder);
    return r;
  }

  // Shows the dialog active, so that focus moves as for a user.
  static void ShowActive(QDialog& dialog) {
    // The assertion below returns from this helper alone, and that is why it must return void; the
    // calling test goes on.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  // Scrolls first, because visualItemRect is in viewport coordinates and a click on an item
  // outside the view would not reach it. The click goes to the viewport, the widget that takes the
  // mouse events of an item view.
  static void Tap(QTreeWidget* tree, QTreeWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  }
  // Reads what the tree holds now, without opening anything. A null item gives an empty list, and
  // so does a folder that is closed or not yet read.
  static std::vector<QString> Children(QTreeWidgetItem* item) {
    std::vector<QString> out;
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) out.push_back(item->child(i)->text(0));
    return out;
  }
  // Sends the keys to the edit without giving it the focus. A test that depends on the edit being
  // left must call setFocus() first, or there is no focus to lose.
  static void Retype(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  // The texts of all messages since the test began, oldest first. The list is not cleared between
  // dialogs, so loops compare its size before and after, or look at the last entry.
  std::vector<WString> Shown() const {
    std::vector<WString> texts;
    for (const MessageBoxRequest& r : platform.messageBoxes.shown()) texts.push_back(r.text);
    return texts;
  }

  // Must stay ahead of files: members are initialised in the order declared, and files is built
  // from paths in dir. Destruction runs the other way, so the folder outlives files.
  testing::TempDir dir;
  testing::FakePlatform platform;
  DeviceFileSystem files;
  FileDialogSetting setting;
};

TEST_F(FileDialogTest, OpensAtTheFolderWithTheFilesOfTheChosenType) {
  FileDialog dialog(files, Open(u"\\Storage Card\\Tours"), setting);
  EXPECT_EQ(dialog.TypeList()->count(), 3);
  EXPECT_EQ(dialog.TypeList()->currentIndex(), 0);
  EXPECT_EQ(dialog.FolderEdit()->text(), QStringLiteral("\\Storage Card\\Tours"));
  // The device's top level, mounts included, and the opened folder's GPX file.
  std::vector<QString> top;
  for (int i = 0; i < dialog.Tree()->topLevelItemCount(); ++i) top.push_back(dialog.Tree()->topLevelItem(i)->text(0));
  // Folders appear whatever the type filter says, even Empty and Tours, which hold no GPX file.
  EXPECT_EQ(top, (std::vector<QString>{"Empty", "Host", "Program Files", "Storage Card", "Tours"}));
  EXPECT_EQ(Children(dialog.ItemOf(u"\\Storage Card\\Tours")), (std::vector<QString>{"x.gpx"}));
  EXPECT_EQ(dialog.ItemOf(u"\\Empty")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  EXPECT_EQ(dialog.ItemOf(u"\\Tours")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);  // no GPX

  // Another type reads the folder again; the index stays chosen after Cancel.
  QTest::keyClick(dialog.TypeList(), Qt::Key_Down);
  EXPECT_EQ(Children(dialog.ItemOf(u"\\Storage Card\\Tours")), (std::vector<QString>{"y.tur"}));
  // \Tours has not been opened, yet its indicator follows the new type: a.TUR matches *.tur, so
  // case does not count.
  EXPECT_EQ(dialog.ItemOf(u"\\Tours")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // The index answers even after Cancel, while Result() stays empty; a caller can keep the chosen
  // type without taking a path.
  EXPECT_EQ(dialog.FilterIndex(), 1);
  EXPECT_FALSE(dialog.Result());
}

// The registry's host file and its lock in the device root are no files of
// the device: "All files" does not offer them; other files there it does.
TEST_F(FileDialogTest, AllFilesLeavesOutTheRegistryStore) {
  // These lie in the device root, written before the dialog reads it.
  WriteHost(dir / "device" / "registry.dat");
  WriteHost(dir / "device" / "registry.dat.lock");
  WriteHost(dir / "device" / "Quillfer");  // the settings backup
  WriteHost(dir / "device" / "notes.txt");
  WriteHost(dir / "device" / "Tours" / "registry.dat");  // elsewhere a file like any other
  // Index 2 is *.*, so the type filter hides nothing and whatever is missing below was left out on
  // purpose.
  FileDialog dialog(files, Open(u"\\Tours", 2), setting);
  std::vector<QString> top;
  for (int i = 0; i < dialog.Tree()->topLevelItemCount(); ++i) top.push_back(dialog.Tree()->topLevelItem(i)->text(0));
  // Of the four files written to the root, notes.txt alone is expected: Quillfer is left out too.
  // It stands between Host and Program Files because the order ignores case.
  EXPECT_EQ(top, (std::vector<QString>{"Empty", "Host", "notes.txt", "Program Files", "Storage Card", "Tours"}));
  // The registry's name counts in the root alone; the same name in \Tours is listed.
  EXPECT_EQ(Children(dialog.ItemOf(u"\\Tours")), (std::vector<QString>{"a.TUR", "registry.dat"}));
}

TEST_F(FileDialogTest, ANamedDeviceShowsOnlyItsFoldersAtTheTop) {
  files.CreateFolder(u"\\Brisko SD Card");
  files.CreateFolder(u"\\brisko");
  // Paths separated by semicolons, of which the first element picks a top folder. \Brisko\Quillfer
  // finds the folder made as "brisko", so case is ignored, and the tree shows the name as it is on
  // disk. Tours, Host and Storage Card drop out.
  setting.deviceFolders = u"\\Brisko SD Card\\Quillfer;\\Brisko\\Quillfer";
  DirDialog dialog(files, Folder(u"\\Brisko SD Card"), setting);
  std::vector<QString> top;
  for (int i = 0; i < dialog.Tree()->topLevelItemCount(); ++i) top.push_back(dialog.Tree()->topLevelItem(i)->text(0));
  EXPECT_EQ(top, (std::vector<QString>{"brisko", "Brisko SD Card"}));
}

TEST_F(FileDialogTest, AFileChosenByKeysIsAnsweredAsItsDevicePath) {
  // Must be set up before RunFileDialog, which does not return until the dialog has ended; these
  // steps run while it is up and end it with Return.
  WhenShown<FileDialog>([](FileDialog& d) {
    QTreeWidget* tree = d.Tree();
    tree->setFocus();
    // At most ten steps, so a missing folder fails the checks below instead of looping for ever.
    // With no current item the null test comes first and keeps text(0) from being called.
    for (int i = 0; i < 10 && (tree->currentItem() == nullptr || tree->currentItem()->text(0) != "Storage Card"); ++i)
      QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Right);  // opens it
    QTest::keyClick(tree, Qt::Key_Down);   // Tours
    EXPECT_EQ(d.FolderEdit()->text(), QStringLiteral("\\Storage Card\\Tours"));
    QTest::keyClick(tree, Qt::Key_Right);
    QTest::keyClick(tree, Qt::Key_Down);  // x.gpx
    EXPECT_EQ(d.NameEdit()->text(), QStringLiteral("x.gpx"));
    // For a file the folder edit ends with a separator, for a folder it does not. The answer has
    // exactly one in either case.
    EXPECT_EQ(d.FolderEdit()->text(), QStringLiteral("\\Storage Card\\Tours\\"));
    QTest::keyClick(tree, Qt::Key_Up);  // the folder again: the name stays
    EXPECT_EQ(d.NameEdit()->text(), QStringLiteral("x.gpx"));
    EXPECT_EQ(d.FolderEdit()->text(), QStringLiteral("\\Storage Card\\Tours"));
    QTest::keyClick(tree, Qt::Key_Left);  // closes it, and drops what it held
    // Closing a folder deletes its child items, so a pointer to one must not be kept across a
    // close.
    EXPECT_EQ(tree->currentItem()->childCount(), 0);
    QTest::keyClick(tree, Qt::Key_Return);
  });
  // Starts with an empty folder, so the keys begin at the top level of the tree.
  const std::optional<FileDialogResult> chosen = RunFileDialog(files, Open(u""), setting, nullptr);
  ASSERT_TRUE(chosen);
  // Put together from the two edits: the current item is the folder by now, and x.gpx is the name
  // that stayed from before.
  EXPECT_EQ(chosen->path, u"\\Storage Card\\Tours\\x.gpx");
  EXPECT_EQ(chosen->filterIndex, 0);
}

TEST_F(FileDialogTest, TapsPickAFileADoubleTapClearsItsName) {
  FileDialog dialog(files, Open(u"\\Storage Card\\Tours"), setting);
  ShowActive(dialog);
  // The tree has the focus; the edits still show what the caller gave.
  EXPECT_EQ(dialog.FolderEdit()->text(), QStringLiteral("\\Storage Card\\Tours"));
  // The folder is opened without being selected; a selection would write its own path into the
  // edits.
  EXPECT_EQ(dialog.Tree()->selectedItems().size(), 0);
  QTreeWidgetItem* file = dialog.ItemOf(u"\\Storage Card\\Tours\\x.gpx");
  Tap(dialog.Tree(), file);
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("x.gpx"));
  // The item is still valid here because its folder has stayed open since the tap.
  QTest::mouseDClick(dialog.Tree()->viewport(), Qt::LeftButton, {}, dialog.Tree()->visualItemRect(file).center());
  EXPECT_EQ(dialog.NameEdit()->text(), QString());
  // A file added meanwhile shows after the folder is closed and opened again.
  WriteHost(dir / "card" / "Tours" / "new.gpx");
  QTreeWidgetItem* tours = dialog.ItemOf(u"\\Storage Card\\Tours");
  // Closing drops the children and opening reads the folder again, which is how new.gpx gets in.
  // The item in file is gone from here on; tours stays valid, as its own parent was not closed.
  tours->setExpanded(false);
  tours->setExpanded(true);
  EXPECT_EQ(Children(tours), (std::vector<QString>{"new.gpx", "x.gpx"}));
}

TEST_F(FileDialogTest, OkAnswersFolderSeparatorAndName) {
  struct Case {
    const char* folder;
    const char* name;
    const char16_t* answer;
  };
  // With or without a separator at its end, the folder gives one separator before the name. An
  // empty folder stands for the root, and a name starting with a backslash is the whole answer, so
  // the folder edit is ignored. \My Documents does not exist on this device: OK does not ask for
  // an existing path.
  for (const Case& c : {Case{"\\Storage Card\\Tours", "x.gpx", u"\\Storage Card\\Tours\\x.gpx"},
                        Case{"\\Storage Card\\Tours\\", "x.gpx", u"\\Storage Card\\Tours\\x.gpx"},
                        Case{"\\Storage Card\\Tours", "", u"\\Storage Card\\Tours\\"}, Case{"", "x.gpx", u"\\x.gpx"},
                        // A whole path typed as the name.
                        Case{"\\Storage Card\\Tours", "\\My Documents\\x.gpx", u"\\My Documents\\x.gpx"}}) {
    // A new dialog for each case, since OK ends it.
    FileDialog dialog(files, Open(u""), setting);
    Retype(dialog.FolderEdit(), QString::fromUtf8(c.folder));
    Retype(dialog.NameEdit(), QString::fromUtf8(c.name));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog.Result()) << c.folder;
    EXPECT_EQ(dialog.Result()->path, c.answer) << c.folder << " " << c.name;
  }
  // Opening without a folder answer needs a file name.
  FileDialogRequest open = Open(u"\\Tours");
  // Now the folder \Tours alone is no answer, so OK stays disabled while the name is empty.
  open.allowFolder = false;
  FileDialog dialog(files, open, setting);
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  QTest::keyClicks(dialog.NameEdit(), QStringLiteral("a.TUR"));
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
}

TEST_F(FileDialogTest, SavingProposesTheNameReadyToBeTypedOver) {
  FileDialogRequest save = Open(u"\\Tours");
  save.kind = FileDialogRequest::Kind::Save;
  save.proposedName = u"2009-05-01.TUR";
  FileDialog dialog(files, save, setting);
  ShowActive(dialog);
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("2009-05-01.TUR"));
  // Typed into whatever has the focus, not into NameEdit by name: this shows that the focus starts
  // there with the proposal selected. Unselected, the result would be both names run together.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Harz.TUR"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(dialog.Result());
  EXPECT_EQ(dialog.Result()->path, u"\\Tours\\Harz.TUR");
}

TEST_F(FileDialogTest, FolderDialogShowsFoldersAndAnswersWithOneSeparator) {
  DirDialog dialog(files, Folder(u"\\Storage Card"), setting);
  // A folder request builds no name edit and no Copy button, so these are null and must be checked
  // before use.
  EXPECT_EQ(dialog.NameEdit(), nullptr);
  EXPECT_EQ(dialog.CopyButton(), nullptr);
  EXPECT_EQ(Children(dialog.ItemOf(u"\\Storage Card")), (std::vector<QString>{"Tours"}));
  // Tours holds files but no folders, and with no files shown here there is nothing to open.
  EXPECT_EQ(dialog.ItemOf(u"\\Storage Card\\Tours")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
  for (const char* typed : {"\\Storage Card\\Tours", "\\Storage Card\\Tours\\"}) {
    DirDialog again(files, Folder(u""), setting);
    Retype(again.FolderEdit(), QString::fromUtf8(typed));
    // Space presses a button as a click does, which covers OK by keyboard.
    QTest::keyClick(again.OkButton(), Qt::Key_Space);
    ASSERT_TRUE(again.Result());
    EXPECT_EQ(again.Result()->path, u"\\Storage Card\\Tours\\") << typed;
  }
}

// The folder typed (or opened at the start) shows what it holds: the tree
// scrolls it to the top, not just onto the screen's last line.
TEST_F(FileDialogTest, AnOpenedFolderShowsItsFiles) {
  // Forty folders, f10 to f49, sort ahead of zz and push it well below the edge of a screen 320
  // pixels high.
  for (int i = 0; i < 40; ++i) fs::create_directories(dir / "card" / ("f" + std::to_string(10 + i)));
  WriteHost(dir / "card" / "zz" / "pq.gpx");
  WriteHost(dir / "card" / "zz" / "stages.gpx");
  // True if the item's whole rectangle lies in the visible part of the tree; an item cut off at
  // the edge does not count, and neither does a missing one.
  const auto shownWhole = [](FileDialog& d, QTreeWidgetItem* item) {
    return item != nullptr && d.Tree()->viewport()->rect().contains(d.Tree()->visualItemRect(item));
  };
  {
    FileDialog dialog(files, Open(u"\\", 2), setting);
    // Set before the dialog is shown, so the first layout and scrolling already use the handheld's
    // size.
    dialog.resize(240, 320);
    ShowActive(dialog);
    dialog.FolderEdit()->setFocus();
    Retype(dialog.FolderEdit(), QStringLiteral("\\Storage Card\\zz"));
    // Return opens the typed folder and leaves the dialog up, so the tree can be looked at
    // afterwards.
    QTest::keyClick(dialog.FolderEdit(), Qt::Key_Return);
    QTreeWidgetItem* folder = dialog.ItemOf(u"\\Storage Card\\zz");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(shownWhole(dialog, folder));
    EXPECT_TRUE(shownWhole(dialog, dialog.ChildNamed(folder, u"pq.gpx", false)));
    EXPECT_TRUE(shownWhole(dialog, dialog.ChildNamed(folder, u"stages.gpx", false)));
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  }
  // The same check for a folder given in the request, with nothing typed; this path scrolls at the
  // start.
  FileDialog dialog(files, Open(u"\\Storage Card\\zz", 2), setting);
  dialog.resize(240, 320);
  ShowActive(dialog);
  QTreeWidgetItem* folder = dialog.ItemOf(u"\\Storage Card\\zz");
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(shownWhole(dialog, dialog.ChildNamed(folder, u"stages.gpx", false)));
  QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
}

// A file as deep as a download folder on the host (\Host\home\NAME\Downloads)
// keeps room for its name on a handheld's screen.
TEST_F(FileDialogTest, ADeepFileKeepsRoomForItsNameOnANarrowScreen) {
  // Six levels down in the tree, counting \Storage Card as the first, so the indentation of five
  // steps adds up.
  WriteHost(dir / "card" / "home" / "anna" / "Downloads" / "geocaches" / "GCGCA8-2005.gpx");
  FileDialog dialog(files, Open(u"\\Storage Card\\home\\anna\\Downloads\\geocaches", 0), setting);
  dialog.resize(240, 320);
  ShowActive(dialog);
  QTreeWidgetItem* file = dialog.ItemOf(u"\\Storage Card\\home\\anna\\Downloads\\geocaches\\GCGCA8-2005.gpx");
  ASSERT_NE(file, nullptr);
  QTreeWidget* tree = dialog.Tree();
  const QRect shown = tree->visualItemRect(file);
  // The width of the name as drawn, plus the icon and 8 pixels to spare.
  const int needed = tree->fontMetrics().horizontalAdvance(file->text(0)) + tree->iconSize().width() + 8;
  // The item's rectangle may run past the viewport, so its right end is cut at the viewport's
  // width before measuring.
  EXPECT_GE(std::min(shown.right(), tree->viewport()->width()) - shown.left(), needed)
      << shown.left() << " " << shown.width() << " of " << tree->viewport()->width();
  // A desktop keeps the style's steps.
  const int narrowStep = tree->indentation();
  dialog.resize(800, 600);
  EXPECT_GT(tree->indentation(), narrowStep);
  QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
}

TEST_F(FileDialogTest, ATypedFolderIsCreatedWhenTheEditIsLeft) {
  FileDialog dialog(files, Open(u"\\"), setting);
  ShowActive(dialog);
  dialog.FolderEdit()->setFocus();
  Retype(dialog.FolderEdit(), QStringLiteral("\\Storage Card\\New\\Sub"));
  // Leaving the edit is what creates the folder. Neither New nor Sub exists, so both levels are
  // made at once.
  QTest::keyClick(dialog.FolderEdit(), Qt::Key_Tab);  // leaves it
  EXPECT_TRUE(fs::is_directory(dir / "card" / "New" / "Sub"));
  // Looked up afresh, because items found before the tree was rebuilt are no longer valid.
  EXPECT_NE(dialog.ItemOf(u"\\Storage Card\\New\\Sub"), nullptr);  // the rebuilt tree shows it

  // An existing folder is only opened; a single element creates nothing.
  dialog.FolderEdit()->setFocus();
  Retype(dialog.FolderEdit(), QStringLiteral("\\Tours"));
  QTest::keyClick(dialog.FolderEdit(), Qt::Key_Return);
  EXPECT_TRUE(dialog.ItemOf(u"\\Tours")->isExpanded());
  EXPECT_TRUE(dialog.isVisible());  // Enter opened the folder, it did not end the dialog
  // \Top would be a new folder directly under the root. Leaving the edit makes nothing and shows
  // no message either.
  Retype(dialog.FolderEdit(), QStringLiteral("\\Top"));
  QTest::keyClick(dialog.FolderEdit(), Qt::Key_Tab);
  EXPECT_FALSE(fs::exists(dir / "device" / "Top"));
  EXPECT_TRUE(Shown().empty());
}

TEST_F(FileDialogTest, NothingOutsideTheDeviceIsReachedByTyping) {
  fs::create_directories(dir / "outside");
  // A link on the card to a folder outside it. A path through it holds no ".." at all, so looking
  // at the typed text would not be enough to refuse it.
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "card" / "out").c_str()), 0);
  for (const char* typed : {"\\..\\outside\\made", "\\Storage Card\\..\\..\\outside\\made", "\\Storage Card\\out\\made",
                            "..\\..\\outside\\made"}) {
    SCOPED_TRACE(typed);
    // The typed paths cover climbing from the root, climbing from a mount, going through the link,
    // and a relative path with no leading separator.
    FileDialog dialog(files, Open(u"\\"), setting);
    ShowActive(dialog);
    dialog.FolderEdit()->setFocus();
    Retype(dialog.FolderEdit(), QString::fromUtf8(typed));
    QTest::keyClick(dialog.FolderEdit(), Qt::Key_Tab);
    EXPECT_FALSE(fs::exists(dir / "outside" / "made"));
    EXPECT_FALSE(fs::exists(dir / "made"));
    ASSERT_FALSE(Shown().empty());
    // The message quotes the path just as typed. As the messages pile up over the loop, the last
    // one must name this pass's path.
    EXPECT_EQ(Shown().back(), FormatText(EnglishString(kFolderRefusedText), {FromQ(QString::fromUtf8(typed))}));
    // OK does not answer with it either.
    Retype(dialog.NameEdit(), QStringLiteral("f.gpx"));
    // The refused folder is still in the edit. OK must give no result and keep the dialog open, so
    // that the user can correct it.
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.Result());
    EXPECT_TRUE(dialog.isVisible());
  }
}

// \Host\device and \Host\card are the device root and the card under other names. \Host\mnt is no
// mount point, but deleting it would take the mount in usb with it.
TEST_F(FileDialogTest, DeleteRefusesTheRootAndMountPoints) {
  // The device root reached through the host mount, a host mount point and
  // the folder that holds one, the device's own mounts.
  for (const char* folder :
       {"", "\\", "\\Host", "\\Host\\", "\\Storage Card", "\\Program Files", "\\Program Files\\Quillfer", "\\Host\\mnt",
        "\\Host\\mnt\\usb", "\\Host\\device", "\\Host\\card", "\\Storage Card\\..\\..\\x"}) {
    SCOPED_TRACE(folder);
    // Counted anew in each pass, so the check below means exactly one message per attempt.
    const std::size_t before = Shown().size();
    FileDialog dialog(files, Open(u""), setting);
    Retype(dialog.FolderEdit(), QString::fromUtf8(folder));
    QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
    ASSERT_EQ(Shown().size(), before + 1);  // the refusal, no question
    // No answer is queued in this test: a refusal comes before the question, not after a Yes.
    EXPECT_EQ(Shown().back().find(u"Do you want"), WString::npos);
  }
  EXPECT_TRUE(fs::exists(dir / "mnt" / "usb" / "z.gpx"));
  EXPECT_TRUE(fs::exists(dir / "card" / "Tours" / "x.gpx"));
  EXPECT_TRUE(fs::exists(dir / "device" / "Tours" / "a.TUR"));
}

TEST_F(FileDialogTest, DeleteAsksFirstAndRemovesAFileAFolderOrALinkOnly) {
  FileDialog dialog(files, Open(u"\\Storage Card\\Tours"), setting);
  // The tap fills both edits, and Delete takes its path from them.
  Tap(dialog.Tree(), dialog.ItemOf(u"\\Storage Card\\Tours\\x.gpx"));
  // Queued before the click, because the question is asked and answered while the click is being
  // handled.
  platform.messageBoxes.QueueAnswer(MessageAnswer::No);
  QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], u"Do you want to delete '\\Storage Card\\Tours\\x.gpx' ?");
  // Buttons count from 0, so 1 is the second: a hasty Enter keeps the file.
  EXPECT_EQ(platform.messageBoxes.shown()[0].defaultButton, 1);  // No
  EXPECT_TRUE(fs::exists(dir / "card" / "Tours" / "x.gpx"));
  platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);
  QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
  EXPECT_FALSE(fs::exists(dir / "card" / "Tours" / "x.gpx"));
  EXPECT_EQ(dialog.NameEdit()->text(), QString());
  // The folder stays in the tree and is read again; y.tur is still on disk but does not match the
  // GPX type.
  EXPECT_EQ(Children(dialog.ItemOf(u"\\Storage Card\\Tours")), std::vector<QString>{});

  // A link to a folder goes, what it points at stays.
  WriteHost(dir / "card" / "Keep" / "k.gpx");
  ASSERT_EQ(symlink((dir / "card" / "Keep").c_str(), (dir / "card" / "Linked").c_str()), 0);
  // Typed with a separator at the end; the question below names the path without it, and the link
  // itself is removed, not the folder behind it.
  Retype(dialog.FolderEdit(), QStringLiteral("\\Storage Card\\Linked\\"));
  platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);
  QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
  EXPECT_EQ(Shown().back(), u"Do you want to delete '\\Storage Card\\Linked' with all files and sub directories?");
  // is_symlink looks at the link itself, whereas exists would follow it to Keep.
  EXPECT_FALSE(fs::is_symlink(dir / "card" / "Linked"));
  EXPECT_TRUE(fs::exists(dir / "card" / "Keep" / "k.gpx"));
  // After a folder is deleted the edit goes back to the root, so the next step types its path
  // anew.
  EXPECT_EQ(dialog.FolderEdit()->text(), QStringLiteral("\\"));

  Retype(dialog.FolderEdit(), QStringLiteral("\\Storage Card\\Tours"));
  platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);
  QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
  // The folder goes with y.tur in it, a file that the tree was not showing.
  EXPECT_FALSE(fs::exists(dir / "card" / "Tours"));
  EXPECT_TRUE(fs::exists(dir / "card"));
}

TEST_F(FileDialogTest, CopyPutsTheFileIntoTheChosenFolderAndNeverOverAnother) {
  FileDialog dialog(files, Open(u"\\Storage Card\\Tours"), setting);
  // Stands in for the folder dialog that Copy would open, which would wait for a user. The target
  // ends with a separator, the form in which a folder dialog answers.
  dialog.chooseCopyTarget = [](QWidget*) { return std::optional<WString>(u"\\Tours\\"); };
  Tap(dialog.Tree(), dialog.ItemOf(u"\\Storage Card\\Tours\\x.gpx"));
  QTest::mouseClick(dialog.CopyButton(), Qt::LeftButton);
  EXPECT_TRUE(fs::exists(dir / "device" / "Tours" / "x.gpx"));
  EXPECT_TRUE(Shown().empty());
  EXPECT_TRUE(dialog.ItemOf(u"\\Tours")->isExpanded());  // the tree opens where it went
  // The source now differs from the first copy, so an overwritten target would read "changed" and
  // not "x".
  WriteHost(dir / "card" / "Tours" / "x.gpx", "changed");
  Retype(dialog.FolderEdit(), QStringLiteral("\\Storage Card\\Tours"));
  Retype(dialog.NameEdit(), QStringLiteral("x.gpx"));
  QTest::mouseClick(dialog.CopyButton(), Qt::LeftButton);
  ASSERT_EQ(Shown().size(), 1u);  // the existing file is kept, and the user told
  std::ifstream in(dir / "device" / "Tours" / "x.gpx");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
}

TEST_F(FileDialogTest, TheServiceRunsTheDialogUnattendedRunsCancel) {
  FileDialogRequest request = Folder(u"\\Storage Card");
  request.title = u"Export";
  // With true the call comes back at once with no result, as after Cancel; nothing is waiting here
  // to close a dialog.
  EXPECT_FALSE(QtFileDialogs(true).Show(request));
  // Set up after the unattended call, so it belongs to the Show below, which blocks until OK is
  // clicked.
  WhenShown<DirDialog>([](DirDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Export"));
    Retype(d.FolderEdit(), QStringLiteral("\\Storage Card\\Tours"));
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  const std::optional<FileDialogResult> chosen = QtFileDialogs().Show(request);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, u"\\Storage Card\\Tours\\");
}

// The import command's dialog speaks the program's language: its title and
// every file type, the zipped pocket queries included.
TEST_F(FileDialogTest, ImportDialogSpeaksTheProgramsLanguage) {
  // The module must lie in the program folder before the DEU case loads it.
  fs::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", dir / "program" / "ZubDEU.DLL");
  QtFileDialogs dialogs;
  PlatformServices services = Services();
  // The fakes stay in place except for the file dialogs, which are real for the rest of this test.
  services.fileDialogs = &dialogs;
  ScopedServices scope(services);
  ImportDriver::Options options;
  options.useSettings = false;
  struct Case {
    const char16_t* language;
    QString title;
    QStringList types;
  };
  // The first case loads no module and gets the built-in English texts; the second must have the
  // same types in the same order.
  const Case cases[] = {
      {u"", "Select file",
       {"TUR files", "TXT files", "GPX files", "KML files", "LOC files", "ZIP files", "All files"}},
      {u"DEU", QString::fromUtf8("Datei ausw\xC3\xA4hlen"),
       {"TUR-Dateien", "TXT-Dateien", "GPX-Dateien", "KML-Dateien", "LOC-Dateien", "ZIP-Dateien", "Alle Dateien"}},
  };
  for (const Case& c : cases) {
    if (*c.language != 0) {
      ASSERT_TRUE(LoadLanguageModule(c.language));
    }
    ImportDriver driver(options);
    // ImportCommand also answers false after Cancel, so this flag is what proves that the dialog
    // came up and was checked.
    bool shown = false;
    WhenShown<FileDialog>([&](FileDialog& d) {
      shown = true;
      EXPECT_EQ(d.windowTitle(), c.title);
      QStringList types;
      for (int i = 0; i < d.TypeList()->count(); ++i) types << d.TypeList()->itemText(i);
      EXPECT_EQ(types, c.types);
      QTest::mouseClick(d.CancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(driver.ImportCommand());
    EXPECT_TRUE(shown);
    // The types keep their patterns in every language.
    EXPECT_EQ(FilterPatterns(ImportFilter(), 2), u"*.gpx");
    EXPECT_EQ(FilterPatterns(ImportFilter(), 5), u"*.zip");
    // Puts the built-in texts back, so the language does not carry over into later tests.
    ReleaseLanguageModule();
  }
}

// The import dialog keeps a file type of its own. It opens on "All files",
// which shows every file it takes; it comes back with the type chosen last;
// and the new-list dialog in between, whose list has one type, neither
// opens without a type nor puts the import back at "TUR files".
TEST_F(FileDialogTest, ImportAndNewListDialogsKeepTypesOfTheirOwn) {
  Registry registry(dir / "registry");
  OptionWords words;
  Settings settings(registry, files, words, SettingsEnvironment{u"", {}, true});
  PoiSettings poi;
  poi.words = &words;
  poi.dataFolder = settings.dataFolder;
  poi.programFolder = settings.ProgramFolder();
  SetPoiSettings(poi);
  // The manager is shared by the whole process; it is emptied here and again at the end, so lists
  // from other tests do not mix in.
  Manager::Instance().Reset();
  TourMapList list;
  // A process-wide pointer to a local variable: it must be cleared before this test returns.
  InstallTourMapList(&list);
  // The process number keeps test programs running side by side from sharing one event.
  const std::string eventName = "QuillferImportTypeTest-" + std::to_string(getpid());
  ImportDriver::Options options;
  options.settings = &settings;
  options.eventName = eventName;
  // Held by pointer, so that the teardown below can end it at a chosen moment, ahead of the
  // objects it uses.
  auto driver = std::make_unique<ImportDriver>(options);
  ProgramWiring::Parts parts;
  parts.settings = &settings;
  parts.tours = &list;
  parts.imports = driver.get();
  parts.words = &words;
  parts.poster = &platform.poster;
  auto wiring = std::make_unique<ProgramWiring>(parts);
  QtFileDialogs dialogs;
  PlatformServices services = Services();
  services.fileDialogs = &dialogs;
  ScopedServices scope(services);

  const auto typeShown = [](FileDialog& d) { return d.TypeList()->currentText().toStdString(); };
  // Opens the path in the dialog's tree and lists the files that the current type lets through.
  const auto filesIn = [](FileDialog& d, WStringView folder) {
    return Children(d.WalkPath(folder, true, true, false));
  };
  // First import: every file of the folder, the GPX type picked by keys.
  WhenShown<FileDialog>([&](FileDialog& d) {
    EXPECT_EQ(typeShown(d), "All files");
    EXPECT_EQ(filesIn(d, u"\\Storage Card\\Tours"), (std::vector<QString>{"x.gpx", "y.tur"}));
    while (d.TypeList()->currentIndex() > 2) QTest::keyClick(d.TypeList(), Qt::Key_Up);
    EXPECT_EQ(typeShown(d), "GPX files");
    Retype(d.FolderEdit(), QStringLiteral("\\Storage Card\\Tours"));
    Retype(d.NameEdit(), QStringLiteral("x.gpx"));
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  ASSERT_TRUE(driver->ImportCommand());
  // ImportCommand returns before the import is done, so this waits before the next dialog and the
  // new list touch the same state.
  driver->WaitForImports();

  // The new list: its one type shown, a list made in the import's folder.
  WhenShown<FileDialog>([&](FileDialog& d) {
    // This list has one type, index 0, while the import was left at index 2. A shared index would
    // point past the end here, or come back as 0 for the import.
    EXPECT_EQ(typeShown(d), "TOUR Files");
    EXPECT_EQ(filesIn(d, u"\\Storage Card\\Tours"), (std::vector<QString>{"y.tur"}));
    EXPECT_EQ(d.FolderEdit()->text(), QStringLiteral("\\Storage Card\\Tours"));
    // No name is typed: OK takes the one proposed.
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  wiring->NewCacheList();
  ASSERT_NE(ActiveCacheList(), nullptr);

  // The next import comes back with GPX.
  WhenShown<FileDialog>([&](FileDialog& d) {
    EXPECT_EQ(typeShown(d), "GPX files");
    EXPECT_EQ(filesIn(d, u"\\Storage Card\\Tours"), (std::vector<QString>{"x.gpx"}));
    QTest::mouseClick(d.CancelButton(), Qt::LeftButton);
  });
  EXPECT_FALSE(driver->ImportCommand());

  // A file whose list is the one being recorded: said so, the list kept.
  const WString recorded = ActiveCacheListTour()->path;
  // Swaps the last four characters, the extension with its dot, for .gpx, so the import's own list
  // would be the very one being recorded.
  const WString source = recorded.substr(0, recorded.size() - 4) + u".gpx";
  // Written to card/Tours because the new list was made in \Storage Card\Tours. The name is what
  // follows the last backslash.
  WriteHost(dir / "card" / "Tours" / ToUtf8(source.substr(source.rfind(u'\\') + 1)), "<gpx></gpx>");
  WhenShown<FileDialog>([&](FileDialog& d) {
    Retype(d.NameEdit(), ToQ(source.substr(source.rfind(u'\\') + 1)));
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  const std::size_t before = platform.messageBoxes.shown().size();
  // True although the import is turned down: the command took the file, and the refusal comes as a
  // message, so the messages are read after the wait.
  ASSERT_TRUE(driver->ImportCommand());
  driver->WaitForImports();
  const std::vector<MessageBoxRequest> shown = platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), before + 1);
  EXPECT_EQ(ToUtf8(shown.back().text),
            ToUtf8(recorded) + " is the cache list being recorded! Close it (Close Cache list) to import into it.");
  EXPECT_EQ(ActiveCacheListTour()->path, recorded);

  // Closing asks first; without a queued Yes the list might stay open.
  platform.messageBoxes.QueueAnswer(MessageAnswer::Yes);  // "Do you like to close ...?"
  EXPECT_TRUE(CloseCacheList(nullptr));
  // The wiring holds a plain pointer to the driver and goes first. After that the shared manager,
  // list pointer and settings are cleared, since they refer to locals of this test.
  wiring.reset();
  driver.reset();
  Manager::Instance().Reset();
  InstallTourMapList(nullptr);
  SetPoiSettings({});
  // A named semaphore outlives the process that made it, so its name has to be removed by hand.
  sem_unlink(NamedEvent::SystemNameFor(eventName).c_str());
}

}  // namespace
}  // namespace qf
