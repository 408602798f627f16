// The shell's small dialogs with real widgets: rename, description, help
// and network settings, driven through their edits and buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "DialogDriving.h"
#include "MainWindowFixture.h"
#include "app/DescriptionDialog.h"
#include "app/HelpTextDialog.h"
#include "app/NetworkDialog.h"
#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "app/RenameDialog.h"
#include "platform/DeviceFileSystem.h"
#include "platform/StringTable.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

namespace qf {
namespace {

using testing::WhenShown;

// Drives the shell's dialogs with synthetic keys and clicks and checks what they show, what they
// return and what reaches the tour files. The fixture gives its tests a fake platform whose device
// root lies in a temporary folder. Some tests construct and show a dialog themselves and inspect
// its widgets directly. Others go through the run functions or a main window command; there the
// handler passed to WhenShown must be set up first, because it does the typing and ends the dialog
// before the call hands back its result.
class ShellDialogs : public ::testing::Test {
 protected:
  ShellDialogs() : files(dir / "device", kDefaultProgramFolder, dir / "program", dir / "host") {
    files.EnsureDeviceRoot();
    platform.Install(&files, nullptr);
    // The device root has to exist before a folder can be made in it; the tests below keep their
    // lists in this one.
    files.CreateFolder(u"\\Tours");
  }

  // A cache list written by the program, with the description record.
  WString WriteList(WStringView path) {
    { TourDocument doc(nullptr, path, -1, kTourMapCacheList, false); }
    // The document lives only in the block above, so it is already destroyed here and the tests
    // open the file with no document still holding it.
    return WString(path);
  }

  // Must stay declared before files: members are initialised in declaration order, and the
  // constructor builds the paths for files from dir.
  testing::TempDir dir;
  testing::FakePlatform platform;
  DeviceFileSystem files;
};

TEST_F(ShellDialogs, RenameReturnsTheNewNameOnlyWhenItDiffers) {
  enum class End { Ok, Enter, Cancel, Escape };
  struct Case {
    const char* typed;  // replaces the proposed name
    End end;
    bool renamed;
    // What the caller's string must hold afterwards: the new name after a rename, otherwise still
    // "Harz".
    const char16_t* after;
  };
  for (const Case& c : {Case{"Harz 2", End::Ok, true, u"Harz 2"}, Case{"Harz 2", End::Enter, true, u"Harz 2"},
                        Case{"Harz", End::Ok, false, u"Harz"}, Case{"Harz 2", End::Cancel, false, u"Harz"},
                        Case{"Harz 2", End::Escape, false, u"Harz"}}) {
    WString name = u"Harz";
    // Filled only inside the handler, so the check after the run also proves that the dialog
    // appeared.
    WString shownOld;
    WhenShown<RenameDialog>([&](RenameDialog& d) {
      shownOld = FromQ(d.OldNameEdit()->text());
      EXPECT_TRUE(d.OldNameEdit()->isReadOnly());
      EXPECT_EQ(d.NewNameEdit()->text(), QStringLiteral("Harz"));
      d.NewNameEdit()->clear();
      QTest::keyClicks(d.NewNameEdit(), QString::fromUtf8(c.typed));
      switch (c.end) {
        case End::Ok: QTest::mouseClick(d.OkButton(), Qt::LeftButton); break;
        case End::Enter: QTest::keyClick(d.NewNameEdit(), Qt::Key_Return); break;
        case End::Cancel: QTest::mouseClick(d.CancelButton(), Qt::LeftButton); break;
        case End::Escape: QTest::keyClick(d.NewNameEdit(), Qt::Key_Escape); break;
      }
    });
    // The result tells whether the name changed, not which button was used: confirming "Harz" over
    // "Harz" gives false, just as Cancel does.
    EXPECT_EQ(RunRenameDialog(name, nullptr), c.renamed) << c.typed;
    EXPECT_EQ(name, c.after) << c.typed;
    EXPECT_EQ(shownOld, u"Harz");
  }
}

// A recorded list's name is shown whole on a desktop screen (it was cut by
// a letter at the left, the edit scrolled to its end).
TEST_F(ShellDialogs, RenameShowsTheWholeNameWhereTheScreenHasRoom) {
  WString name = u"CL2027-01-04_21-45";
  bool shown = false;
  WhenShown<RenameDialog>([&](RenameDialog& d) {
    shown = true;
    for (QLineEdit* edit : {d.OldNameEdit(), d.NewNameEdit()}) {
      // Measured with the edit's own font, so the check follows whatever font and scale the test
      // machine uses.
      const int textWidth = edit->fontMetrics().horizontalAdvance(edit->text());
      // The edit's text area: its width less frame and text margins.
      EXPECT_GE(edit->contentsRect().width() - 4, textWidth) << edit->objectName().toStdString();
    }
    QTest::mouseClick(d.CancelButton(), Qt::LeftButton);
  });
  EXPECT_FALSE(RunRenameDialog(name, nullptr));
  // Cancel and a dialog that never opened would both give false above; the flag tells them apart.
  EXPECT_TRUE(shown);
}

TEST_F(ShellDialogs, RenameRefusesNamesThatAreNoFileName) {
  // Shown without being run, so that one dialog can stay open through all the refused names.
  RenameDialog dialog(u"Harz");
  dialog.show();
  // Nothing, only blanks, the parent folder, both kinds of path separator, a colon and a wildcard.
  for (const char* bad : {"", "   ", "..", "a\\b", "..\\..\\x", "a/b", "a:b", "what?"}) {
    dialog.NewNameEdit()->clear();
    QTest::keyClicks(dialog.NewNameEdit(), QString::fromUtf8(bad));
    EXPECT_FALSE(dialog.OkButton()->isEnabled()) << bad;
    QTest::keyClick(dialog.NewNameEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << bad;  // Enter does not end it either
  }
  dialog.NewNameEdit()->clear();
  // Types 20 characters more than allowed; the edit drops the surplus, and a name of exactly the
  // maximum length is still accepted.
  QTest::keyClicks(dialog.NewNameEdit(), QString(kRenameMaxChars + 20, u'x'));
  EXPECT_EQ(dialog.NewNameEdit()->text().size(), kRenameMaxChars);
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
}

TEST_F(ShellDialogs, DescriptionOfAListFileIsEditedAndStoredInTheFile) {
  const WString path = WriteList(u"\\Tours\\Harz.TUR");
  Tour tour(u"Harz", path);
  ASSERT_TRUE(SetDescription(tour, u"Line one\r\nLine two"));
  {
    DescriptionDialog dialog(tour);
    dialog.show();
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Harz"));
    EXPECT_TRUE(dialog.Editable());
    // The file keeps CR LF line ends while the edit works with a bare LF, so the text is converted
    // on the way in and, as the last check of this test shows, back again on the way out.
    EXPECT_EQ(dialog.DescriptionEdit()->toPlainText(), QStringLiteral("Line one\nLine two"));
    // Without this the typed text would go in at the start, where the cursor stands in a freshly
    // filled edit.
    dialog.DescriptionEdit()->moveCursor(QTextCursor::End);
    QTest::keyClick(dialog.DescriptionEdit(), Qt::Key_Return);
    QTest::keyClicks(dialog.DescriptionEdit(), QStringLiteral("Über drei"));
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  }
  WString stored;
  ASSERT_TRUE(GetDescription(&tour, stored, kDescriptionBytes));
  EXPECT_EQ(stored, u"Line one\r\nLine two");  // Cancel keeps the file's text

  const std::uint64_t sizeBefore = files.FileSize(path).value_or(0);
  WhenShown<DescriptionDialog>([](DescriptionDialog& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); });
  // OK gives 1 even when the text was left alone, so 1 does not mean that the file was written.
  EXPECT_EQ(ShowTourDescription(tour, nullptr), 1);
  EXPECT_EQ(files.FileSize(path).value_or(0), sizeBefore);  // unchanged: nothing written

  WhenShown<DescriptionDialog>([](DescriptionDialog& d) {
    d.DescriptionEdit()->moveCursor(QTextCursor::End);
    QTest::keyClick(d.DescriptionEdit(), Qt::Key_Return);
    QTest::keyClicks(d.DescriptionEdit(), QStringLiteral("Über drei"));
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(ShowTourDescription(tour, nullptr), 1);
  // A second Tour on the same path, so that nothing the first one may hold can stand in for the
  // file's content.
  Tour reread(u"Harz", path);
  ASSERT_TRUE(GetDescription(&reread, stored, kDescriptionBytes));
  EXPECT_EQ(stored, u"Line one\r\nLine two\r\n\u00DCber drei");
}

TEST_F(ShellDialogs, DescriptionWithoutAFileToHoldItIsReadOnly) {
  // An old tour file without the program's header, and a list whose file is gone.
  std::ofstream(dir / "device" / "Tours" / "old.TUR", std::ios::binary) << std::string(64, '\0');
  Tour old(u"old", u"\\Tours\\old.TUR");
  Tour gone(u"gone", u"\\Tours\\gone.TUR");
  for (Tour* tour : {&old, &gone}) {
    WhenShown<DescriptionDialog>([](DescriptionDialog& d) {
      EXPECT_FALSE(d.Editable());
      EXPECT_TRUE(d.DescriptionEdit()->isReadOnly());
      // Typing into the read-only edit must leave it empty; Escape then ends the dialog and the
      // call gives 0.
      QTest::keyClicks(d.DescriptionEdit(), QStringLiteral("typed"));
      EXPECT_EQ(d.DescriptionEdit()->toPlainText(), QString());
      QTest::keyClick(d.DescriptionEdit(), Qt::Key_Escape);
    });
    EXPECT_EQ(ShowTourDescription(*tour, nullptr), 0) << ToUtf8(tour->name);
  }
  // Neither run may leave a trace: the old file keeps its 64 bytes, and the missing one is not
  // created.
  EXPECT_EQ(files.FileSize(u"\\Tours\\old.TUR").value_or(0), 64u);
  EXPECT_FALSE(files.Exists(u"\\Tours\\gone.TUR"));
}

TEST_F(ShellDialogs, DescriptionStopsAtWhatTheFileCanGiveBack) {
  const WString path = WriteList(u"\\Tours\\long.TUR");
  Tour tour(u"long", path);
  DescriptionDialog dialog(tour);
  dialog.show();
  // Leaves room for exactly one more character: of the typed "bcd" only the b gets in.
  dialog.DescriptionEdit()->setPlainText(QString(kDescriptionMaxChars - 1, u'a'));
  dialog.DescriptionEdit()->moveCursor(QTextCursor::End);
  QTest::keyClicks(dialog.DescriptionEdit(), QStringLiteral("bcd"));
  EXPECT_EQ(dialog.DescriptionEdit()->toPlainText().size(), kDescriptionMaxChars);
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.Stored());
  WString stored;
  // Reading back with the usual byte limit must return the full text including the final b, so the
  // edit's limit may not exceed what the reader can deliver.
  ASSERT_TRUE(GetDescription(&tour, stored, kDescriptionBytes));
  EXPECT_EQ(stored, FromQ(QString(kDescriptionMaxChars - 1, u'a') + u'b'));
}

TEST_F(ShellDialogs, HelpShowsThePreparedCaptionAndText) {
  HelpTextDialog dialog(u"GPS Help", u"Auto Config finds it.\r\n\r\nPort: the port.");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("GPS Help"));
  EXPECT_TRUE(dialog.TextEdit()->isReadOnly());
  EXPECT_EQ(dialog.TextEdit()->toPlainText(), QStringLiteral("Auto Config finds it.\n\nPort: the port."));
  // Return closes the dialog even though the key goes to the text edit.
  QTest::keyClick(dialog.TextEdit(), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  // An empty caption falls back to the general title.
  HelpTextDialog untitled(u"", u"x");
  EXPECT_EQ(untitled.windowTitle(), QStringLiteral("Help"));
}

TEST_F(ShellDialogs, DialogTextsComeFromTheGermanModule) {
  std::filesystem::create_directories(dir / "program");
  // The module is looked for in the program folder, which the fixture names but does not create,
  // so the copy has to be in place before loading.
  std::filesystem::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", dir / "program" / "ZubDEU.DLL");
  ASSERT_TRUE(LoadLanguageModule(u"DEU"));
  RenameDialog rename(u"a");
  EXPECT_EQ(rename.windowTitle(), QStringLiteral("Umbenennen"));
  EXPECT_EQ(rename.CancelButton()->text(), QStringLiteral("Abbrechen"));
  Tour tour(u"x", u"\\Tours\\none.TUR");
  DescriptionDialog description(tour);
  EXPECT_EQ(description.windowTitle(), QStringLiteral("Beschreibung"));
  NetworkTarget target;
  NetworkDialog network(target);
  EXPECT_EQ(network.SendButton()->text(), QStringLiteral("Senden"));
  HelpTextDialog help(u"", u"x");
  EXPECT_EQ(help.windowTitle(), QStringLiteral("Hilfe"));
  // Unloads the German texts again, since other tests expect English ones such as the title
  // "Help".
  ReleaseLanguageModule();
}

TEST_F(ShellDialogs, DialogsSitOverTheirWindow) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The placements below are expected only on a screen wider than this limit.
  ASSERT_GT(screen.width(), kNarrowScreenWidth);
  QWidget handheld;
  handheld.setGeometry(screen.x() + 40, screen.y() + 30, 240, 320);
  handheld.show();
  QWidget desktop;
  desktop.setGeometry(screen.x(), screen.y(), screen.width() * 3 / 4, screen.height() * 3 / 4);
  desktop.show();
  {
    // A large dialog over a handheld-sized window takes its place.
    HelpTextDialog help(u"", u"x", &handheld);
    PlaceShellDialog(help, &handheld, DialogSize::Large);
    EXPECT_EQ(help.geometry(), handheld.geometry());
  }
  {
    // A compact one is centred over its window, never above or left of the screen.
    RenameDialog rename(u"a", &handheld);
    PlaceShellDialog(rename, &handheld, DialogSize::Compact);
    // One pixel of tolerance for whole-number centres: a window 240 wide at x = 40 spans 40 to
    // 279, and its middle, 159.5, becomes 159.
    EXPECT_NEAR(rename.geometry().center().x(), handheld.geometry().center().x(), 1);
    EXPECT_GE(rename.geometry().left(), 0);
    NetworkTarget target;
    NetworkDialog network(target, &desktop);
    PlaceShellDialog(network, &desktop, DialogSize::Compact);
    // The desktop window covers three quarters of the screen each way, so the compact dialog has
    // to fit inside it entirely.
    EXPECT_TRUE(desktop.geometry().contains(network.geometry()));
    EXPECT_NEAR(network.geometry().center().y(), desktop.geometry().center().y(), 1);
  }
}

class NetworkCommand : public testing::MainWindowFixture {};

TEST_F(NetworkCommand, SendKeepsAddressAndPortForTheRunCancelDoesNot) {
  MainWindow& shown = Open(96, 240, 320);
  EXPECT_EQ(shown.Network().port, u"21");
  EXPECT_EQ(shown.Network().address, u"");
  WhenShown<NetworkDialog>([](NetworkDialog& d) {
    EXPECT_EQ(d.OwnAddressEdit()->text(), QStringLiteral("0; empty, empty"));
    EXPECT_EQ(d.PortEdit()->text(), QStringLiteral("21"));
    QTest::keyClicks(d.AddressEdit(), QStringLiteral("192.168.1.20"));
    d.PortEdit()->clear();
    EXPECT_FALSE(d.SendButton()->isEnabled());  // no port
    QTest::keyClicks(d.PortEdit(), QStringLiteral("0"));
    EXPECT_FALSE(d.SendButton()->isEnabled());  // no port 0
    d.PortEdit()->clear();
    // The x is dropped as it is typed and the digits around it join up to 2121.
    QTest::keyClicks(d.PortEdit(), QStringLiteral("2x121"));
    QTest::mouseClick(d.SendButton(), Qt::LeftButton);
  });
  shown.OnCommand(kCmdNetwork);
  EXPECT_EQ(shown.Network().address, u"192.168.1.20");
  EXPECT_EQ(shown.Network().port, u"2121");  // the letter was refused

  WhenShown<NetworkDialog>([](NetworkDialog& d) {
    // The second dialog starts from the address the first one sent; Escape then discards "other",
    // and the window keeps the earlier value.
    EXPECT_EQ(d.AddressEdit()->text(), QStringLiteral("192.168.1.20"));
    d.AddressEdit()->clear();
    QTest::keyClicks(d.AddressEdit(), QStringLiteral("other"));
    QTest::keyClick(d.AddressEdit(), Qt::Key_Escape);
  });
  shown.OnCommand(kCmdNetwork);
  EXPECT_EQ(shown.Network().address, u"192.168.1.20");
}

}  // namespace
}  // namespace qf
