// The "Log visit" dialog with real widgets: what OK stores in the field
// notes, Cancel, the controls that keep OK off, a failed write, German.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "platform/DeviceFileSystem.h"
#include "platform/StringTable.h"
#include "pois/FieldNotes.h"
#include "pois/VisitDialog.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "ui/ViewPictures.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
// Seconds since 1970 in UTC: 1797588300 is 351 days and 36300 seconds after the start of 2026,
// which gives 18 December, 10:05. The expected time texts below depend on it.
constexpr std::int64_t k20261218T1005 = 1797588300;

// A tap on a radio button's mark (its middle may lie right of its label).
void Tap(QRadioButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2)); }

class VisitDialogTest : public ::testing::Test {
 protected:
  VisitDialogTest() : files(dir / "device", kDefaultProgramFolder, dir / "program") {
    fs::create_directories(dir / "device" / "Data");
    fs::create_directories(dir / "program");
    platform.Install(&files);
  }
  // Skips the first two bytes, the byte order mark, then keeps the low byte of each two-byte unit,
  // so 47 00 43 00 becomes "GC". This only suits ASCII content. A missing file gives an empty
  // string, as the loop never starts.
  std::string Stored() {
    std::ifstream in(dir / "device" / "Data" / "geocache_visits.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string ascii;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) ascii += bytes[i];
    return ascii;
  }
  // The order of these members matters: files is built from dir, and platform, which is handed a
  // pointer to files, is destroyed before it.
  testing::TempDir dir;
  DeviceFileSystem files;
  testing::FakePlatform platform;
  FieldNotes notes{u"\\Data\\geocache_visits.txt"};
};

TEST_F(VisitDialogTest, OkStoresTheVisitTheControlsDescribe) {
  VisitDialog dialog(nullptr, u"GC1234", u"Old Mill", k20261218T1005, notes);
  dialog.resize(240, 320);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.TimeEdit()->text(), QStringLiteral("2026-12-18T10:05Z"));
  EXPECT_TRUE(dialog.TypeButton(VisitType::Found)->isChecked());
  // The text has the focus when the code is known.
  QTest::keyClicks(dialog.TextEdit(), QStringLiteral("Under the \"stone\", thanks"));
  Tap(dialog.TypeButton(VisitType::DidNotFind));
  testing::SavePicture(dialog.grab().toImage(), dir, "visit-dialog");
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The text is quoted because it may contain the separating comma, and each quote inside it is
  // doubled: "stone" is stored as ""stone"".
  EXPECT_EQ(Stored(), "GC1234,2026-12-18T10:05Z,Didn't find it,\"Under the \"\"stone\"\", thanks\"\r\n");
  // The visit is recorded, but only a find makes the code count as found.
  EXPECT_FALSE(notes.IsFound(u"GC1234"));
  ASSERT_EQ(notes.Visits().size(), 1u);
}

TEST_F(VisitDialogTest, CancelStoresNothingAndBadInputKeepsOkOff) {
  {
    VisitDialog dialog(nullptr, u"GC1", u"One", k20261218T1005, notes);
    dialog.show();
    QTest::keyClicks(dialog.TextEdit(), QStringLiteral("x"));
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The Data folder exists from the constructor on, so a missing file here means that nothing
    // was written.
    EXPECT_FALSE(fs::exists(dir / "device" / "Data" / "geocache_visits.txt"));
  }
  // No code: typed by the user.
  VisitDialog dialog(nullptr, u"", u"A POI", k20261218T1005, notes);
  dialog.show();
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  // The comma separates the fields of a stored line, so a code containing one is refused.
  QTest::keyClicks(dialog.CodeEdit(), QStringLiteral("GC,9"));
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.CodeEdit()->clear();
  QTest::keyClicks(dialog.CodeEdit(), QStringLiteral("GC9"));
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  dialog.TimeEdit()->selectAll();
  QTest::keyClicks(dialog.TimeEdit(), QStringLiteral("noon"));
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  // With OK disabled, Return must not close the dialog either; the same key accepts it further
  // down, once the time is valid.
  QTest::keyClick(dialog.TimeEdit(), Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  dialog.TimeEdit()->selectAll();
  QTest::keyClicks(dialog.TimeEdit(), QStringLiteral("2026-12-19T08:00Z"));
  Tap(dialog.TypeButton(VisitType::NeedsMaintenance));
  // The second tap replaces the first choice, so the line below holds "Found it".
  Tap(dialog.TypeButton(VisitType::Found));
  // The text stays short.
  dialog.TextEdit()->setPlainText(QString(VisitDialog::kMaxTextChars + 20, QLatin1Char('a')));
  // The limit also holds for text set by the program, not just typed: the 20 extra characters are
  // dropped.
  EXPECT_EQ(dialog.TextEdit()->toPlainText().size(), VisitDialog::kMaxTextChars);
  QTest::keyClick(dialog.TimeEdit(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Stored(), "GC9,2026-12-19T08:00Z,Found it,\"" + std::string(VisitDialog::kMaxTextChars, 'a') + "\"\r\n");
  // The lookup ignores case: the code was stored as GC9.
  EXPECT_TRUE(notes.IsFound(u"gc9"));
}

TEST_F(VisitDialogTest, FailedWriteIsShownAndKeepsTheDialog) {
  // A missing folder is made; one that is a file cannot be.
  std::ofstream(dir / "device" / "Missing") << "a file";
  FieldNotes nowhere(u"\\Missing\\geocache_visits.txt");
  VisitDialog dialog(nullptr, u"GC1", u"One", k20261218T1005, nowhere);
  dialog.show();
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(platform.messageBoxes.shown().size(), 1u);
  EXPECT_EQ(platform.messageBoxes.shown()[0].text, u"Error while writing file \\Missing\\geocache_visits.txt!");
}

TEST_F(VisitDialogTest, GermanTexts) {
  // The module has to be in the program folder before it is loaded.
  fs::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", dir / "program" / "ZubDEU.DLL");
  ASSERT_TRUE(LoadLanguageModule(u"DEU"));
  {
    VisitDialog dialog(nullptr, u"GC1234", u"Alte Mühle", k20261218T1005, notes);
    dialog.resize(240, 320);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Besuch eintragen"));
    EXPECT_EQ(dialog.TypeButton(VisitType::Found)->text(), QStringLiteral("Gefunden"));
    EXPECT_EQ(dialog.TypeButton(VisitType::NeedsMaintenance)->text(), QStringLiteral("Wartung nötig"));
    testing::SavePicture(dialog.grab().toImage(), dir, "visit-dialog-de");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  }
  // The inner block has already destroyed the dialog when its language module is released.
  ReleaseLanguageModule();
  // The stored type is the site's word, whatever the language.
  EXPECT_EQ(Stored(), "GC1234,2026-12-18T10:05Z,Found it,\"\"\r\n");
}

}  // namespace
}  // namespace qf
