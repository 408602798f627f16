// The first start's dialogs with real widgets: the language choice and the
// local time with its UTC offset.
#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <ctime>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/LanguageChoice.h"
#include "app/LocalTime.h"
#include "app/LocalTimeDialog.h"
#include "app/QtStringTableTranslator.h"
#include "platform/Device.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "pois/Manager.h"
#include "DialogDriving.h"
#include "settings/ChooseLanguageDialog.h"
#include "settings/FreshDevice.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace qf {
namespace {

// Each test here builds a dialog on real settings and, for the local time, a fake clock, drives
// its widgets, ends it with accept or reject, and reads the outcome back from the settings, the
// registry, the clock or the string table. The fixture gives every test its own temporary device
// folder and registry, so nothing stored carries over. The loaded language module and the Manager
// are shared by the whole process, so both are put back when a test ends. A language must be
// loaded before a dialog is constructed for its texts to appear. The LocalTime tests at the end
// need no fixture and check the parsing, the decision to ask and the host clock directly.
class FirstRunTest : public ::testing::Test {
 protected:
  FirstRunTest()
      : files(dir / "device", kDefaultProgramFolder, dir / "program", dir / "host"),
        registry(RegistryFileIn(dir / "device")) {
    files.EnsureDeviceRoot();
    std::filesystem::create_directories(dir / "program");
    // A minimal German table with a single text, enough to prove that a switch took place. The
    // temporary stream closes at the end of the statement, so the file is complete before anything
    // loads it. Tests that need the real texts copy the full table over it.
    std::ofstream(dir / "program" / "ZubDEU.DLL") << "QUILLFER-STRINGS 1\n40166\tOrtszeit einstellen\n";
    platform.Install(&files, &registry);
    Manager::Instance().Reset();
    // Made last, once the device root exists and the platform is installed with these same files
    // and registry.
    settings = std::make_unique<Settings>(registry, files, words);
  }
  ~FirstRunTest() override {
    ReleaseLanguageModule();
    Manager::Instance().Reset();
  }

  // Declared first because the initialisers of files and registry use its path; members are
  // destroyed in reverse, so the folder also outlives them.
  testing::TempDir dir;
  testing::FakePlatform platform;
  DeviceFileSystem files;
  Registry registry;
  OptionWords words;
  std::unique_ptr<Settings> settings;
};

TEST_F(FirstRunTest, LanguageDialogChecksTheCurrentLanguage) {
  struct Case {
    const char16_t* code;
    int checked;
  };
  // The match ignores case: DEU and deu both check entry 1. The empty code is English, entry 0. A
  // code without a radio button to check gives -1.
  for (const Case& c : {Case{u"", 0}, Case{u"DEU", 1}, Case{u"deu", 1}, Case{u"SWE", -1}, Case{u"XYZ", -1}}) {
    settings->language = c.code;
    ChooseLanguageDialog dialog(*settings);
    EXPECT_EQ(dialog.CheckedEntry(), c.checked) << ToUtf8(c.code);
  }
  // SWE has a row in the table although the dialog above checks nothing for it, so a known code is
  // not necessarily one the dialog preselects.
  EXPECT_EQ(LanguageEntry(u"SWE"), 2);
  EXPECT_EQ(LanguageEntry(u"ABC"), -1);  // the table's end mark
}

TEST_F(FirstRunTest, OkSwitchesToTheCheckedLanguageCancelChangesNothing) {
  settings->language = u"";
  {
    ChooseLanguageDialog dialog(*settings);
    // The click moves the check mark only; the setting and the module must stay untouched until
    // OK, which the checks after reject() confirm.
    dialog.Radio(1)->click();
    EXPECT_FALSE(dialog.Radio(0)->isChecked());
    dialog.reject();
  }
  EXPECT_EQ(settings->language, u"");
  EXPECT_TRUE(LoadedLanguageModule().empty());

  ChooseLanguageDialog dialog(*settings);
  dialog.Radio(1)->click();
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(settings->language, u"DEU");
  EXPECT_EQ(LoadedLanguageModule(), u"DEU");
  // This text can only come from the table file the fixture wrote, so the module was really read
  // and not just noted as loaded.
  EXPECT_EQ(LoadString(40166), u"Ortszeit einstellen");
  // Accepting changes the setting in memory; the registry value is checked after an explicit save.
  settings->SaveAll(false);
  WString saved;
  ASSERT_EQ(registry.GetString(RegRoot::LocalMachine, kSettingsKey, u"LAN", &saved), RegStatus::Ok);
  EXPECT_EQ(saved, u"DEU");

  // The way back: English has no module, so choosing entry 0 must unload the German one, and the
  // same id then yields the built-in text.
  ChooseLanguageDialog back(*settings);
  EXPECT_EQ(back.CheckedEntry(), 1);
  back.Radio(0)->click();
  back.accept();
  EXPECT_TRUE(LoadedLanguageModule().empty());
  EXPECT_EQ(LoadString(40166), u"Set Local Time");
}

// A new device takes the system's language (German, else English); the
// first dialog, the language choice, is then already in that language.
TEST_F(FirstRunTest, LanguageDialogOfANewDeviceSpeaksItsLanguage) {
  // The dialog's own texts are needed here, which the fixture's one-line table lacks. Without
  // overwrite_existing the copy would throw, as that file is already there.
  std::filesystem::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", dir / "program" / "ZubDEU.DLL",
                             std::filesystem::copy_options::overwrite_existing);
  struct Case {
    const char16_t* language;
    std::string title, label;
    QStringList radios;
    int checked;
  };
  // The radio labels are translated too, so the same two entries read differently in each run
  // while their order stays: entry 0 is English, entry 1 German.
  const Case cases[] = {
      {u"DEU", "Einstellungen", "Sprache", {"Englisch", "Deutsch"}, 1},
      {u"", "Settings", "Language", {"English", "German"}, 0},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.language));
    // A device of its own: the fixture's settings left a backup on theirs.
    const std::filesystem::path device = dir / ("fresh" + std::to_string(++run));
    DeviceFileSystem freshFiles(device, kDefaultProgramFolder, dir / "program", dir / "host");
    freshFiles.EnsureDeviceRoot();
    Registry fresh(RegistryFileIn(device));
    // The installation has to come before the Settings object, which is expected to hold the
    // installed language as soon as it is constructed.
    ASSERT_TRUE(InstallOnNewDevice(fresh, freshFiles, freshFiles.ProgramFolder(), c.language));
    OptionWords freshWords;
    Settings loaded(fresh, freshFiles, freshWords);
    ASSERT_TRUE(loaded.HasInstallMarker());
    LoadLanguageModule(loaded.language);
    bool shown = false;
    // Registered before ChooseLanguage is called, because the callback has to check the dialog and
    // press OK while that call is still running.
    testing::WhenShown<ChooseLanguageDialog>([&](ChooseLanguageDialog& d) {
      shown = true;
      EXPECT_EQ(d.windowTitle().toStdString(), c.title);
      QStringList labels;
      for (QLabel* label : d.findChildren<QLabel*>()) labels << label->text();
      EXPECT_EQ(labels, QStringList{QString::fromStdString(c.label)});
      EXPECT_EQ(QStringList({d.Radio(0)->text(), d.Radio(1)->text()}), c.radios);
      EXPECT_EQ(d.CheckedEntry(), c.checked);
      auto* buttons = d.findChild<QDialogButtonBox*>();
      ASSERT_NE(buttons, nullptr);
      QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    EXPECT_TRUE(ChooseLanguage(loaded));
    // Without this flag the test would pass even if the dialog never appeared and none of the
    // callback's checks ran.
    EXPECT_TRUE(shown);
    EXPECT_EQ(loaded.language, c.language);
    ReleaseLanguageModule();
  }
}

TEST_F(FirstRunTest, LocalTimeDialogShowsTheStoredOffset) {
  struct Case {
    float hours;
    const char16_t* text;
    bool sync;
  };
  // A stored offset is shown with two decimals and its sign, and having one is what checks the
  // sync box.
  for (const Case& c : {Case{1.5f, u"1.50", true}, Case{-3.0f, u"-3.00", true}}) {
    settings->SetGpsSyncHours(c.hours);
    LocalTimeDialog dialog(settings.get(), platform.clock);
    EXPECT_EQ(dialog.Offset()->text().toStdU16String(), c.text);
    EXPECT_EQ(dialog.Sync()->isChecked(), c.sync);
  }
  LocalTimeDialog dialog(settings.get(), platform.clock);
  EXPECT_EQ(dialog.windowTitle(), "Set Local Time");
  EXPECT_EQ(dialog.Calendar()->selectedDate(), QDate(2009, 3, 23));  // the fake clock's day
  EXPECT_EQ(dialog.TimeOfDay()->time(), QTime(12, 0, 0));
}

// Without a stored offset the dialog starts from the host's zone.
TEST_F(FirstRunTest, LocalTimeDialogStartsFromTheHostsZone) {
  const char* before = std::getenv("TZ");
  // Copied into a string, since setenv may invalidate the pointer that getenv returned.
  const std::string saved = before != nullptr ? before : "";
  struct Case {
    const char* tz;
    const char16_t* text;
  };
  // 255 is the value that means no offset is stored.
  settings->SetGpsSyncHours(255.0f);
  for (const Case& c :
       {Case{"CET-1", u"1.00"}, Case{"IST-5:30", u"5.50"}, Case{"EST5", u"-5.00"}, Case{"UTC0", u"0"}}) {
    // POSIX zone strings count hours west of Greenwich, so the sign turns round: CET-1 is shown as
    // 1.00 and EST5 as -5.00. Half hours become fractions, IST-5:30 giving 5.50, and zero is shown
    // as a bare 0.
    setenv("TZ", c.tz, 1);
    // Makes the C library read the changed variable before the dialog asks for the zone.
    tzset();
    LocalTimeDialog dialog(settings.get(), platform.clock);
    EXPECT_EQ(dialog.Offset()->text().toStdU16String(), c.text) << c.tz;
    // The host's offset is only a proposal: it fills the field but does not switch syncing on.
    EXPECT_FALSE(dialog.Sync()->isChecked());
  }
  // A variable that was not set is removed again rather than left empty, so later tests in this
  // process see the same environment.
  if (before != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The shown time runs with the clock until the user edits it; OK then sets
// the edited time plus the time since the edit, and an unedited dialog
// leaves the clock where it is however long it was open.
TEST_F(FirstRunTest, LocalTimeDialogTicksUntilEditedAndOkNeverSetsTheClockBack) {
  {
    LocalTimeDialog dialog(settings.get(), platform.clock);
    ASSERT_TRUE(dialog.Ticker()->isActive());
    EXPECT_EQ(dialog.Ticker()->interval(), 1000);
    // Spares the test a real second of waiting; the fake clock moves only when told to.
    dialog.Ticker()->setInterval(0);  // its next round at the next event pass
    platform.clock.AdvanceMs(37000);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.TimeOfDay()->time(), QTime(12, 0, 37));
    // No events are processed after this step, so the field still reads 12:00:37. The result of
    // 12:00:42 shows that an unedited dialog takes the clock's time, not the displayed one.
    platform.clock.AdvanceMs(5000);  // open a little longer, never edited
    dialog.accept();
    EXPECT_EQ(dialog.Result(), ToSeconds1980(2009, 3, 23, 12, 0, 42));
    EXPECT_EQ(platform.clock.Now(), ToSeconds1980(2009, 3, 23, 12, 0, 42));
  }
  LocalTimeDialog dialog(settings.get(), platform.clock);
  QTest::keyClick(dialog.TimeOfDay(), Qt::Key_Up);  // the hour, one up
  ASSERT_TRUE(dialog.Edited());
  // A ticker still running would overwrite what the user has just entered.
  EXPECT_FALSE(dialog.Ticker()->isActive());
  EXPECT_EQ(dialog.TimeOfDay()->time().hour(), 13);
  const QTime edited = dialog.TimeOfDay()->time();
  // The clock stood at 12:00:42 after the first part, so the edited time is 13:00:42, and OK
  // eleven seconds later must give 13:00:53.
  platform.clock.AdvanceMs(11000);
  dialog.accept();
  EXPECT_EQ(dialog.Result(), ToSeconds1980(2009, 3, 23, edited.hour(), edited.minute(), edited.second()) + 11);
}

// On a 240 x 320 screen the whole dialog fits: every day of the week, the
// fields and both buttons, in either language.
TEST_F(FirstRunTest, LocalTimeDialogFitsAHandheldScreen) {
  std::filesystem::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", dir / "program" / "ZubDEU.DLL",
                             std::filesystem::copy_options::overwrite_existing);
  for (const char16_t* language : {u"", u"DEU"}) {
    if (*language != 0) {
      ASSERT_TRUE(LoadLanguageModule(language));
    }
    LocalTimeDialog dialog(settings.get(), platform.clock);
    // Qt does not shrink a window below its layout's minimum, so contents that are too large show
    // up as a size above 240 x 320 in the checks below.
    dialog.resize(240, 320);
    dialog.show();
    QCoreApplication::processEvents();
    const std::string lang = ToUtf8(language);
    EXPECT_LE(dialog.width(), 240) << lang;
    EXPECT_LE(dialog.height(), 320) << lang;
    const QRect inside = dialog.rect();
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.Calendar(), dialog.TimeOfDay(), dialog.Offset(),
                                                      dialog.Sync()}) {
      // Each widget's rectangle is mapped into the dialog's coordinates first, since a child's own
      // position is relative to its direct parent.
      EXPECT_TRUE(inside.contains(QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size())))
          << lang << " " << w->objectName().toStdString();
    }
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    for (QAbstractButton* b : buttons->buttons()) {
      EXPECT_TRUE(inside.contains(QRect(b->mapTo(&dialog, QPoint(0, 0)), b->size())))
          << lang << " " << b->text().toStdString();
    }
    // The calendar's day grid: its last column ends inside the grid.
    auto* grid = dialog.Calendar()->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    const int last = grid->model()->columnCount() - 1;
    // Row 3 lies in the middle of the month's grid; the rectangle is in viewport coordinates,
    // hence the comparison with the viewport's width.
    const QRect lastCell = grid->visualRect(grid->model()->index(3, last));
    EXPECT_LE(lastCell.right(), grid->viewport()->width()) << lang;
    // Guards against a column that fits only because it was squeezed too narrow to read.
    EXPECT_GE(lastCell.width(), 20) << lang;
    ReleaseLanguageModule();
  }
}

// The dialog's body in the current language.
TEST_F(FirstRunTest, LocalTimeDialogSpeaksGerman) {
  std::filesystem::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", dir / "program" / "ZubDEU.DLL",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(LoadLanguageModule(u"DEU"));
  LocalTimeDialog dialog(settings.get(), platform.clock);
  EXPECT_EQ(dialog.windowTitle(), "Ortszeit einstellen");
  EXPECT_EQ(dialog.Sync()->text(), "Mit GPS abgleichen");
  QStringList labels;
  for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
  // Looks for single texts instead of comparing the whole list, so further labels in the dialog do
  // not matter; on failure the list is printed.
  EXPECT_TRUE(labels.contains("Uhrzeit")) << labels.join(',').toStdString();
  EXPECT_TRUE(labels.contains("UTC-Abstand (h)")) << labels.join(',').toStdString();
  ReleaseLanguageModule();
}

// Qt's standard buttons take their texts from the string table, as the
// program installs it: German in German, English otherwise.
TEST_F(FirstRunTest, StandardButtonsSpeakTheProgramsLanguage) {
  std::filesystem::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", dir / "program" / "ZubDEU.DLL",
                             std::filesystem::copy_options::overwrite_existing);
  QtStringTableTranslator translator;
  QCoreApplication::installTranslator(&translator);
  struct Case {
    const char16_t* language;
    QStringList dialog;  // OK, Cancel of the local-time dialog
    QStringList box;     // Yes, No, Retry, Abort, Ignore of a message box
  };
  // German uses Abbrechen for both Cancel and Abort, so only the English row can tell those two
  // apart. Yes and No carry a mnemonic mark, the others do not.
  const Case cases[] = {
      {u"DEU", {"OK", "Abbrechen"}, {"&Ja", "&Nein", "Wiederholen", "Abbrechen", "Ignorieren"}},
      {u"", {"OK", "Cancel"}, {"&Yes", "&No", "Retry", "Abort", "Ignore"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.language));
    // German runs first, so the English round also proves that the button texts return once the
    // module is released.
    if (c.language[0] != u'\0')
      ASSERT_TRUE(LoadLanguageModule(c.language));
    else
      ReleaseLanguageModule();
    LocalTimeDialog dialog(settings.get(), platform.clock);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(
        QStringList({buttons->button(QDialogButtonBox::Ok)->text(), buttons->button(QDialogButtonBox::Cancel)->text()}),
        c.dialog);
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Retry | QMessageBox::Abort |
                           QMessageBox::Ignore);
    QStringList texts;
    // Asks for the buttons in a fixed order, because the order in which a message box arranges
    // them depends on the platform's style.
    for (QMessageBox::StandardButton b :
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Retry, QMessageBox::Abort, QMessageBox::Ignore})
      texts << box.button(b)->text();
    EXPECT_EQ(texts, c.box);
  }
  // The application object outlives this test, so the translator must not stay installed for the
  // ones that follow.
  QCoreApplication::removeTranslator(&translator);
  ReleaseLanguageModule();
}

// The day grid has the focus when the dialog opens; Enter there is OK, as in
// the time and offset fields, and sets the day moved to by the keys.
TEST_F(FirstRunTest, EnterInTheCalendarIsOk) {
  LocalTimeDialog dialog(settings.get(), platform.clock);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  // Keyboard focus works only in an active window, so the keys have to wait for it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  auto* grid = dialog.Calendar()->findChild<QTableView*>();
  ASSERT_NE(grid, nullptr);
  grid->setFocus();
  const QDate today = dialog.Calendar()->selectedDate();
  QTest::keyClick(grid, Qt::Key_Right);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  // Read from the clock, not the calendar widget: the Right key moved from 23 to 24 March, and
  // Enter must have applied that day.
  const CalendarTime set = platform.clock.LocalTime();
  EXPECT_EQ(QDate(set.year, set.month, set.day), today.addDays(1));
}

TEST_F(FirstRunTest, OkSetsTheClockAndStoresTheOffsetCancelDoesNot) {
  {
    LocalTimeDialog dialog(settings.get(), platform.clock);
    dialog.Calendar()->setSelectedDate(QDate(2010, 7, 4));
    dialog.reject();
    // A result of 0 stands for a dialog that set nothing, and the count shows that the clock was
    // not even set to its old time.
    EXPECT_EQ(dialog.Result(), 0u);
    EXPECT_EQ(platform.clock.setCount(), 0);
  }
  LocalTimeDialog dialog(settings.get(), platform.clock);
  dialog.Calendar()->setSelectedDate(QDate(2010, 7, 4));
  dialog.TimeOfDay()->setTime(QTime(9, 30, 15));
  dialog.Sync()->setChecked(true);
  dialog.Offset()->setText(QStringLiteral("2"));
  dialog.accept();
  const Seconds1980 expected = ToSeconds1980(2010, 7, 4, 9, 30, 15);
  EXPECT_EQ(dialog.Result(), expected);
  // Exact equality is possible because the fake clock stands still between accept() and this line.
  EXPECT_EQ(platform.clock.Now(), expected);
  EXPECT_EQ(settings->GpsSyncHours(), 2.0f);
  WString stored;
  ASSERT_EQ(registry.GetString(RegRoot::LocalMachine, kSettingsKey, u"GPSSyncTime", &stored), RegStatus::Ok);
  EXPECT_EQ(stored, Settings::FormatSyncHours(2.0f));

  // Unchecking "Sync with GPS" stores 255, whatever the edit holds.
  LocalTimeDialog off(settings.get(), platform.clock);
  // The stored 2 hours are still in effect when this dialog opens, so the 255 afterwards comes
  // from the unchecked box alone.
  off.Sync()->setChecked(false);
  off.accept();
  EXPECT_EQ(settings->GpsSyncHours(), 255.0f);
}

TEST(LocalTime, OffsetTexts) {
  struct Case {
    bool sync;
    const char16_t* text;
    float hours;
  };
  // Surrounding blanks, a plus sign and a decimal comma are accepted, so " +1,5 " gives 1.5. Empty
  // text, trailing letters, nan and values out of range all fall back to 255, as does any text
  // when syncing is off. A real 0 stays distinct from no offset.
  for (const Case& c :
       {Case{true, u"2", 2.0f}, Case{true, u"-3.5", -3.5f}, Case{true, u" +1,5 ", 1.5f}, Case{true, u"0", 0.0f},
        Case{true, u"", 255.0f}, Case{true, u"abc", 255.0f}, Case{true, u"2x", 255.0f}, Case{true, u"300", 255.0f},
        Case{true, u"-255", 255.0f}, Case{true, u"nan", 255.0f}, Case{false, u"2", 255.0f}}) {
    // Comparing floats exactly is fine here, since each expected value has an exact binary form.
    EXPECT_EQ(ParseSyncHours(c.sync, c.text), c.hours) << ToUtf8(c.text);
  }
}

TEST(LocalTime, WhenTheStartAsks) {
  // The first argument alone forces the question. Without it, the dialog is needed only when the
  // second is false and no offset is stored, as the next three lines show by changing one
  // condition at a time.
  EXPECT_TRUE(NeedsLocalTimeDialog(true, true, 1.0f));
  EXPECT_TRUE(NeedsLocalTimeDialog(false, false, 255.0f));
  EXPECT_FALSE(NeedsLocalTimeDialog(false, false, 1.0f));
  EXPECT_FALSE(NeedsLocalTimeDialog(false, true, 255.0f));
}

TEST(LocalTime, HostClockKeepsTheChosenTimeAsAnOffset) {
  std::int64_t stored = 0;
  int stores = 0;
  // The callback stands in for permanent storage and counts its calls, so a repeated or missing
  // store would be noticed.
  HostDeviceClock clock(0, [&](std::int64_t offset) {
    stored = offset;
    ++stores;
  });
  CalendarTime chosen;
  chosen.year = 2001;
  chosen.month = 2;
  chosen.day = 3;
  chosen.hour = 4;
  // Works without settings: the null pointer leaves no place to keep a sync offset, and only the
  // clock is set.
  const Seconds1980 set = ApplyLocalTime(nullptr, clock, chosen, false, u"");
  EXPECT_EQ(set, ToSeconds1980(2001, 2, 3, 4, 0, 0));
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(stored, clock.OffsetSeconds());
  EXPECT_LT(stored, 0);  // 2001 lies before the host's time
  // The clock keeps following the host, shifted by the offset, so only the year and month are
  // compared, not the seconds that have passed.
  const CalendarTime now = clock.LocalTime();
  EXPECT_EQ(now.year, 2001);
  EXPECT_EQ(now.month, 2);
}

}  // namespace
}  // namespace qf
