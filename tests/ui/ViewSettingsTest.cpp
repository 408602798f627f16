// The "View" settings sheet with real widgets: its pages write the option
// words when they are left, the info rows follow at once, the sheet saves
// when it ends (also by Cancel), remembers its page and refuses a second
// sheet; and timer 102 dims over it only on its presentation page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "app/MainWindow.h"
#include "geo/Geo.h"
#include "gps/GpsFix.h"
#include "pois/ManagerViews.h"
#include "settings/Settings.h"
#include "settings/ViewSettingsDialog.h"
#include "settings/ViewSheet.h"
#include "ui/MainWindowFixture.h"
#include "ui/ViewPictures.h"
#include "views/InfoView.h"
#include "views/PositionUpdate.h"

namespace qf {
namespace {

constexpr RegRoot kLM = RegRoot::LocalMachine;

class ViewSettingsTest : public testing::MainWindowFixture {
 protected:
  ViewSettingsTest() {
    settings = std::make_unique<Settings>(registry, files, words);
    // Both info rows, metric, degrees and decimal minutes.
    words.Set(OptionWord::Cfg1, kCfg1InfoRowLayout | kCfg1AnyInfoRow | kCfg1UpperInfoRow | kCfg1LowerInfoRow);
    words.Set(OptionWord::Cfg4, kCfg4DecimalMinutes);
    words.Set(OptionWord::Cfg6, kCfg6Fixed);
    settings->PublishParserSettings();
    GpsFix fix;
    fix.smoothed = {DegreesToGeo(11.5), DegreesToGeo(48.25)};
    fix.smoothedAltitude = 52000;
    fix.position.satsUsed = 6;
    fix.satellites.count = 9;
    CurrentFix() = fix;
    CurrentGuide() = GuideState{};
  }
  ~ViewSettingsTest() override {
    SetManagerViews(nullptr);
    SetFormatSettings(FormatSettings{});
    CurrentFix() = GpsFix{};
  }

  // The sheet as the menu command starts it, shown without its own loop.
  std::unique_ptr<ViewSettingsDialog> Begin() {
    EXPECT_TRUE(BeginViewSheet(*settings));
    auto sheet = std::make_unique<ViewSettingsDialog>(*settings, *frame, nullptr);
    sheet->show();
    return sheet;
  }
  static void Click(ViewSettingsDialog& sheet, int id) {
    QAbstractButton* b = sheet.Control(id);
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  }
  static void Press(ViewSettingsDialog& sheet, QDialogButtonBox::StandardButton which) {
    auto* box = sheet.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(which), Qt::LeftButton);
  }
  static void ShowPage(ViewSettingsDialog& sheet, int page) {
    // The tab strip's own tab, as a tap on it.
    QTabBar* tabs = sheet.Pages()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
  }
  std::optional<std::uint32_t> Stored(const char16_t* name) const {
    std::uint32_t value = 0;
    if (registry.GetDword(kLM, kSettingsKey, name, &value) != RegStatus::Ok) return std::nullopt;
    return value;
  }

  std::unique_ptr<Settings> settings;
};

const InfoItem* Find(const InfoLayout& layout, const WString& text) {
  for (const InfoItem& item : layout.items)
    if (item.text == text) return &item;
  return nullptr;
}

TEST_F(ViewSettingsTest, ChangedUnitsAndFormatShowInTheInfoRowsAtOnce) {
  QWidget rows;
  InfoView view(&rows);
  const QImage before = testing::PaintView(view, 240, 36);
  const InfoLayout metric = view.Layout(view.CollectInputs());
  const InfoItem* height = Find(metric, u"H 520m");
  ASSERT_NE(height, nullptr);
  ASSERT_NE(Find(metric, u"48°15.000'N"), nullptr);
  const std::optional<std::uint32_t> storedBefore = Stored(u"cfg1");

  auto sheet = Begin();
  ASSERT_EQ(sheet->CurrentPage(), kPresentationPage);
  EXPECT_TRUE(sheet->Control(kMetricRadio)->isChecked());
  Click(*sheet, kImperialRadio);
  Click(*sheet, kDmsRadio);
  EXPECT_FALSE(sheet->Control(kMetricRadio)->isChecked());  // one choice per group
  EXPECT_FALSE(sheet->Control(kDecimalMinutesRadio)->isChecked());
  // Leaving the page writes it: the rows show the new unit and format with
  // no further step, while nothing is stored yet.
  ShowPage(*sheet, kInfoBarPage);
  EXPECT_EQ(words.cfg1() & kCfg1UnitsMask, kCfg1Imperial);
  EXPECT_EQ(words.cfg4() & kCfg4CoordMask, kCfg4Dms);
  EXPECT_EQ(Stored(u"cfg1"), storedBefore);
  const QImage after = testing::PaintView(view, 240, 36);
  const InfoLayout imperial = view.Layout(view.CollectInputs());
  EXPECT_NE(Find(imperial, u"H 1733ft"), nullptr);
  EXPECT_NE(Find(imperial, u"48°15'00\"N"), nullptr);
  EXPECT_EQ(Find(imperial, u"H 520m"), nullptr);
  const ScreenRect& r = height->rect;
  EXPECT_NE(before.copy(r.left, r.top, r.right - r.left, r.bottom - r.top),
            after.copy(r.left, r.top, r.right - r.left, r.bottom - r.top));

  Press(*sheet, QDialogButtonBox::Ok);
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_EQ(Stored(u"cfg1").value_or(0) & kCfg1UnitsMask, kCfg1Imperial);
  EXPECT_EQ(Stored(u"cfg4").value_or(0) & kCfg4CoordMask, kCfg4Dms);
  EXPECT_FALSE(settings->sheetOpen);
  EXPECT_TRUE(settings->optionsChanged);
}

TEST_F(ViewSettingsTest, CancelKeepsAndSavesWhatThePagesWrote) {
  {
    auto sheet = Begin();
    Click(*sheet, kNauticalRadio);
    ShowPage(*sheet, kInfoBarPage);
    EXPECT_EQ(settings->lastPage, kInfoBarPage);
    // Both rows off: no row at all (bit 17 follows).
    Click(*sheet, kUpperRowBox);
    Click(*sheet, kLowerRowBox);
    Click(*sheet, kUtmRadio);
    Click(*sheet, kNavigationSoundBox);
    EXPECT_EQ(settings->pagesOpen, 2);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);  // the Back key
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
  }
  EXPECT_EQ(words.cfg1() & kCfg1UnitsMask, kCfg1Nautical);
  EXPECT_EQ(words.cfg1() & (kCfg1UpperInfoRow | kCfg1LowerInfoRow | kCfg1AnyInfoRow), 0u);
  EXPECT_TRUE(words.InfoRowUtm());
  EXPECT_TRUE(words.NavigationSound());
  EXPECT_EQ(Stored(u"cfg1"), words.cfg1());
  EXPECT_EQ(Stored(u"cfg7"), words.cfg7());
  EXPECT_EQ(settings->pagesOpen, 0);

  // The next sheet opens at the page last shown, with what was stored.
  auto again = Begin();
  EXPECT_EQ(again->CurrentPage(), kInfoBarPage);
  EXPECT_EQ(again->Pages()->currentIndex(), kInfoBarPage);
  EXPECT_FALSE(again->Control(kUpperRowBox)->isChecked());
  EXPECT_TRUE(again->Control(kUtmRadio)->isChecked());
  EXPECT_FALSE(again->Control(kWgs84Radio)->isChecked());
  Click(*again, kUpperRowBox);
  Press(*again, QDialogButtonBox::Ok);
  EXPECT_EQ(words.cfg1() & (kCfg1UpperInfoRow | kCfg1AnyInfoRow), kCfg1UpperInfoRow | kCfg1AnyInfoRow);
}

// The Manager's point list as the sheet tells it about changes.
class RecordingViews final : public ManagerViews {
 public:
  explicit RecordingViews(const OptionWords& words) : words_(words) {}
  void PointListUnitsChanged() override { unitsSeen.push_back(words_.cfg1() & kCfg1UnitsMask); }
  void RefreshPointList() override { ++refreshes; }
  void RefreshNavigationView() override { ++roadbookRefreshes; }
  std::vector<std::uint32_t> unitsSeen;  // the unit word when told
  int refreshes = 0;
  int roadbookRefreshes = 0;

 private:
  const OptionWords& words_;
};

TEST_F(ViewSettingsTest, PointListRecomputesBeforeTheNewUnitAndRefreshesForCacheCoordinates) {
  RecordingViews views(words);
  SetManagerViews(&views);
  auto sheet = Begin();
  Click(*sheet, kNauticalRadio);
  Click(*sheet, kCacheCoordinatesBox);
  ShowPage(*sheet, kInfoBarPage);
  // Told while the words still held the old unit, so that its distances are
  // recomputed before anything draws them in the new one.
  EXPECT_EQ(views.unitsSeen, (std::vector<std::uint32_t>{kCfg1Metric}));
  EXPECT_EQ(views.refreshes, 1);
  EXPECT_TRUE(words.CacheCoordinates());
  // Leaving the page again without changes tells nobody.
  ShowPage(*sheet, kPresentationPage);
  ShowPage(*sheet, kInfoBarPage);
  Press(*sheet, QDialogButtonBox::Ok);
  EXPECT_EQ(views.unitsSeen.size(), 1u);
  EXPECT_EQ(views.refreshes, 1);
}

TEST_F(ViewSettingsTest, OddWordsShowAsTheirRadiosAndOtherBitsStay) {
  // Format 3 shows as decimal degrees, units 0xC000 as nautical; leaving
  // the page writes what the radios show and keeps the bits it has no
  // control for.
  words.Set(OptionWord::Cfg1, words.cfg1() | kCfg1UnitsMask | 0xE0000026u);
  words.Set(OptionWord::Cfg4, kCfg4CoordMask | 0xC0000A00u);
  auto sheet = Begin();
  EXPECT_TRUE(sheet->Control(kDecimalDegreesRadio)->isChecked());
  EXPECT_TRUE(sheet->Control(kNauticalRadio)->isChecked());
  Press(*sheet, QDialogButtonBox::Ok);
  EXPECT_EQ(words.cfg1() & kCfg1UnitsMask, kCfg1Nautical);
  EXPECT_EQ(words.cfg1() & 0xE0000026u, 0xE0000026u);
  EXPECT_EQ(words.cfg4(), kCfg4DecimalDegrees | 0xC0000A00u);
}

TEST_F(ViewSettingsTest, ASecondSheetIsRefused) {
  Hooks().openSettings = [this] { OpenViewSettings(*settings, *frame, window.get()); };
  MainWindow& main = Open(96, 240, 320);
  bool refused = false;
  QTimer::singleShot(0, [&] {
    // The command again while the sheet is up (a button, the key).
    refused = !OpenViewSettings(*settings, *frame, &main);
    if (auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget())) sheet->reject();
  });
  main.OnCommand(kCmdOptions);
  EXPECT_TRUE(refused);
  EXPECT_FALSE(settings->sheetOpen);
}

TEST_F(ViewSettingsTest, DimTimerWaitsOverDialogsButTheSheetsPresentationPage) {
  words.Set(OptionWord::Cfg8, kCfg8BacklightControl | kCfg8AutoDim | (10u << kCfg8DimDelayShift) |
                                  (5u << kCfg8NormalLevelShift) | (1u << kCfg8DimmedLevelShift));
  MainWindow& main = Open(96, 240, 320);
  frame->backlightLevel = 5;
  struct Case {
    int page;  // -2: the main window itself, -1: another dialog over it
    bool dims;
  };
  for (const Case& c : {Case{-2, true}, Case{-1, false}, Case{kInfoBarPage, false}, Case{kPresentationPage, true}}) {
    frame->SetBacklightLevel(5);
    frame->dimmed = false;
    ASSERT_TRUE(platform.timers.IsRunning(kDimTimerId));
    std::unique_ptr<QDialog> other;
    std::unique_ptr<ViewSettingsDialog> sheet;
    QWidget* active = nullptr;
    if (c.page == -2) {
      active = &main;
    } else if (c.page < 0) {
      other = std::make_unique<QDialog>(&main);
      active = other.get();
    } else {
      settings->lastPage = c.page;
      BeginViewSheet(*settings);
      sheet = std::make_unique<ViewSettingsDialog>(*settings, *frame, &main);
      active = sheet.get();
    }
    active->show();
    QApplication::setActiveWindow(active);
    ASSERT_EQ(QApplication::activeWindow(), active);
    platform.timers.Advance(10000);
    EXPECT_EQ(frame->dimmed, c.dims) << c.page;
    EXPECT_EQ(platform.timers.IsRunning(kDimTimerId), !c.dims) << c.page;
    if (sheet) sheet->reject();
  }
}

TEST_F(ViewSettingsTest, RoadbookPageChoosesTheColumnsAndKeepsWhatItDoesNotChange) {
  // The handheld's columns, bits above the width in cfg14, a type this
  // program does not know in cfg13, and cfg15 beyond the page.
  const std::uint32_t before[] = {0x02D1, 0x02D2, 0x01E3, 0x08CD, 0xAB0001E5, 0x0123};
  for (std::size_t i = 0; i < kListColumnWords; ++i) words.SetColumn(i, before[i]);
  RecordingViews views(words);
  SetManagerViews(&views);
  auto sheet = Begin();
  ShowPage(*sheet, kRoadbookPage);
  ASSERT_EQ(sheet->CurrentPage(), kRoadbookPage);
  const int shown[] = {1, 2, 3, -1, 5};
  for (std::size_t i = 0; i < kRoadbookChoiceColumns; ++i) {
    ASSERT_NE(sheet->ColumnChoice(i), nullptr) << i;
    EXPECT_EQ(sheet->ColumnChoice(i)->currentIndex(), shown[i]) << i;
  }
  EXPECT_EQ(sheet->ColumnChoice(2)->count(), kListColumnTypes);
  // The third column from "H" to the cache code (three down), the second
  // to none (two up), by the keys.
  QComboBox* third = sheet->ColumnChoice(2);
  for (int i = 0; i < 3; ++i) QTest::keyClick(third, Qt::Key_Down);
  QComboBox* second = sheet->ColumnChoice(1);
  for (int i = 0; i < 2; ++i) QTest::keyClick(second, Qt::Key_Up);
  EXPECT_EQ(third->currentIndex(), 6);
  EXPECT_EQ(second->currentIndex(), 0);
  EXPECT_EQ(views.roadbookRefreshes, 0);
  Press(*sheet, QDialogButtonBox::Ok);
  // The new type with its width; a column set to none keeps its width;
  // the rest as it was.
  const std::uint32_t after[] = {0x02D1, 0x02D0, 0x0466, 0x08CD, 0xAB0001E5, 0x0123};
  for (std::size_t i = 0; i < kListColumnWords; ++i) EXPECT_EQ(words.Column(i), after[i]) << i;
  EXPECT_EQ(Stored(u"cfg11"), 0x02D0u);
  EXPECT_EQ(Stored(u"cfg12"), 0x0466u);
  EXPECT_EQ(Stored(u"cfg14"), 0xAB0001E5u);
  EXPECT_EQ(views.roadbookRefreshes, 1);
  // Opened again: at the roadbook page, showing what was stored.
  auto again = Begin();
  EXPECT_EQ(again->CurrentPage(), kRoadbookPage);
  EXPECT_EQ(again->ColumnChoice(2)->currentIndex(), 6);
  Press(*again, QDialogButtonBox::Cancel);
  EXPECT_EQ(views.roadbookRefreshes, 1);  // nothing changed
  SetManagerViews(nullptr);
}

}  // namespace
}  // namespace qf
