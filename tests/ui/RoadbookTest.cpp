// The roadbook list in the real main window: the destination's waypoints
// as rows, the configured columns, the destination's row focused and in
// sight as the guide moves on, a tap on a row opening its sheet.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "PoiWindowFixture.h"
#include "geo/Formats.h"
#include "gps/GpsFix.h"
#include "gps/Nmea.h"
#include "settings/FreshDevice.h"
#include "settings/Settings.h"
#include "settings/ViewSettingsDialog.h"
#include "settings/ViewSheet.h"
#include "support/TempDir.h"
#include "ui/ViewPictures.h"
#include "views/GeoCachingView.h"
#include "views/NavigationView.h"

namespace qf {
namespace {

using testing::CacheSpec;

// Coordinates are integers in units of 1e-8 radian: 11 degrees is 0.19198622 rad, hence 19198622.
constexpr std::int32_t kLon = 19198622;  // 11 degrees east
constexpr std::int32_t kLat = 83775804;  // 48 degrees north

// Turns metres north of kLat into the same integer unit by dividing by the earth's radius of
// 6378137 m, which gives radians, and scaling by 1e8. 100 m gives 1567.86, cut to 1567 by the
// cast; one unit is about 6 cm, so the cut never shows in distances printed to 0.01 km.
std::int32_t North(double metres) { return kLat + static_cast<std::int32_t>(metres / 6378137.0 * 1e8); }

// Lists are written and selected before Open, the view is then switched with Ctrl+3 (roadbook) and
// Ctrl+4 (geocaching), and FixAt plays the receiver. The list widget exists while the roadbook is
// shown, so a QTableView pointer must be fetched again after leaving and coming back.
class RoadbookTest : public testing::PoiWindowFixture {
 protected:
  // The formats are set through a free function and so are not part of the fixture; starting from
  // the defaults keeps units chosen by an earlier test out of the expected texts.
  RoadbookTest() { SetFormatSettings(FormatSettings{}); }

  // n caches 100 m apart northwards, named "Cache 00" ...
  Tour* Caches(int n) {
    std::vector<CacheSpec> caches;
    // Heights are in centimetres and rise by one metre per cache, so a cell taken from the wrong
    // row shows: cache 1 has 50100 and reads "501m".
    for (int i = 0; i < n; ++i)
      caches.push_back(CacheSpec{kLon, North(100.0 * i), WFormat("Cache %02d", i), u"", 50000 + 100 * i});
    return WriteCacheList(u"\\My Documents\\Caches\\hunt.TUR", caches);
  }

  // The cast is unchecked and relies on the frame keeping a NavigationView in this member.
  NavigationView& Roadbook() { return *static_cast<NavigationView*>(frame->navigationView); }
  // Reads the model's text, not the pixels. The roadbook must be shown, as List() is null
  // otherwise; row and column are the model's, so they follow sorting and moved columns.
  QString Cell(int row, int column) {
    QTableView* list = Roadbook().List();
    return list->model()->index(row, column).data().toString();
  }
  // Sets the smoothed and the raw position alike, so it does not matter which of them a reader
  // takes. The message is handled inside the OnMessage call; the events run afterwards let posted
  // layout and paint work finish before the test looks.
  void FixAt(std::int32_t lon, std::int32_t lat) {
    CurrentFix().smoothed = GeoPoint{lon, lat};
    CurrentFix().position.longitude = lon;
    CurrentFix().position.latitude = lat;
    window->OnMessage(WM_GPS_FIX, 0, 0);
    QCoreApplication::processEvents();
  }
};

TEST_F(RoadbookTest, MenuShortcutReplacesTheGeoCachingViewWithTheListOfTheDestination) {
  Tour* tour = Caches(3);
  Manager::Instance().SelectTour(tour);
  // The last view is stored as an offset from kCmdTracking and has to be set before Open, which
  // starts in that view.
  words.SetLastView(kCmdGeoCaching - kCmdTracking);
  MainWindow& w = Open(96, 240, 320);
  ASSERT_TRUE(frame->IsViewShown(frame->geoCachingView));
  FixAt(kLon, North(0));
  QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->currentView, kCmdRoadbook);
  EXPECT_FALSE(frame->IsViewShown(frame->geoCachingView));
  ASSERT_TRUE(frame->IsViewShown(frame->navigationView));
  QTableView* list = Roadbook().List();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->geometry(), QRect(QPoint(0, 0), w.ViewArea()->size()));
  ASSERT_EQ(list->model()->rowCount(), 3);
  ASSERT_EQ(list->model()->columnCount(), 5);
  // The name column carries the list's own name, "hunt" from hunt.TUR, as its header.
  const QStringList headers = {"km", QString::fromUtf8("\u0394km"), "H", "hunt", "S"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
  EXPECT_EQ(list->columnWidth(3), 140);
  // Distance from here, the symbol, the name, the height.
  EXPECT_EQ(Cell(0, 0), "0.00");
  // Cache 2 lies 200 m north of the fix, which makes 0.20 km.
  EXPECT_EQ(Cell(2, 0), "0.20");
  EXPECT_EQ(Cell(1, 1), "");  // stand-alone caches have no track distance
  EXPECT_EQ(Cell(1, 2), "GeoCache");
  EXPECT_EQ(Cell(1, 3), "Cache 01");
  EXPECT_EQ(Cell(1, 4), "501m");
  // Leaving the view takes the list away.
  QTest::keyClick(&w, Qt::Key_4, Qt::ControlModifier);
  EXPECT_EQ(Roadbook().List(), nullptr);
}

// Each word holds the type in its low four bits and the width above them: 0x08C4 is type 4, the
// name, 0x8C = 140 pixels wide, and 0x02D1 is type 1, the distance, 45 wide. Zero words add no
// column, so the first case leaves a single one.
TEST_F(RoadbookTest, ColumnWordsChooseTheColumnsAndAnUnknownHeightIsEmpty) {
  struct Case {
    std::uint32_t words[5];
    QStringList headers;
  } cases[] = {
      {{0x08C4, 0, 0, 0, 0}, {"hunt"}},
      {{0x01E3, 0x01E5, 0x02D1, 0, 0}, {"H", "S", "km"}},
      {{0x000C, 0x08C4, 0, 0, 0}, {"hunt"}},  // type 12 is no column
  };
  WriteCacheList(u"\\My Documents\\Caches\\hunt.TUR", {CacheSpec{kLon, kLat, u"Lost", u"", kUnknownAltitude}});
  Manager::Instance().SelectTour(static_cast<Tour*>(tours.Head(kTourMapCacheList)));
  MainWindow& w = Open(96, 240, 320);
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < 5; ++i) words.SetColumn(i, c.words[i]);
    // The detour through the geocaching view takes the old list away, so the new one is built from
    // the words just set.
    QTest::keyClick(&w, Qt::Key_4, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
    QTableView* table = Roadbook().List();
    ASSERT_NE(table, nullptr);
    QStringList headers;
    for (int i = 0; i < table->model()->columnCount(); ++i)
      headers << table->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(headers, c.headers);
    // indexOf gives -1 for the cases without a height column; in the second case "S" is at index
    // 1, and its cell must be empty, not a number made from kUnknownAltitude.
    const int s = c.headers.indexOf("S");
    if (s >= 0) {
      EXPECT_EQ(Cell(0, s), "");
    }
  }
}

TEST_F(RoadbookTest, GuideFocusesTheDestinationRowAndKeepsItInSight) {
  Tour* tour = Caches(30);
  Manager::Instance().SelectTour(tour);
  words.SetDestinationGuide(true);
  MainWindow& w = Open(96, 240, 320);
  QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
  QTableView* table = Roadbook().List();
  ASSERT_NE(table, nullptr);
  // Switching the guide on selects nothing by itself; the first fix does.
  EXPECT_EQ(Roadbook().SelectedIndex(), -1);
  // Standing at cache 25: far below the rows in sight at first.
  const QModelIndex target = table->model()->index(25, 0);
  // Guards the test's own premise: if row 25 were in sight already, finding it there after the fix
  // would prove no scrolling.
  EXPECT_FALSE(table->viewport()->rect().contains(table->visualRect(target)));
  FixAt(kLon, North(2500));
  EXPECT_EQ(Roadbook().SelectedIndex(), 25);
  EXPECT_EQ(table->currentIndex().row(), 25);
  const QRect row = table->visualRect(target);
  ASSERT_TRUE(table->viewport()->rect().contains(row));
  EXPECT_EQ(Manager::Instance().destinationText[0], u"Dest: Cache 25");
  // The focused row is drawn white on green.
  const QImage image = table->viewport()->grab().toImage();
  testing::TempDir pictures;
  ASSERT_TRUE(testing::SavePicture(image, pictures, "roadbook"));
  const QPoint inside = row.topLeft() + QPoint(4, row.height() / 2);
  // Counts the exact background green in the row's first 40 pixels. The white text takes some of
  // them, so the check asks for more than 100 instead of the full area.
  int green = testing::CountPixels(image, row.left(), row.top(), row.left() + 40, row.bottom(),
                                   [](QColor c) { return c == QColor(0, 128, 0); });
  EXPECT_GT(green, 100) << "at " << inside.x() << "," << inside.y();
  // Walking on to cache 3 brings its row back into sight.
  FixAt(kLon, North(300));
  EXPECT_EQ(Roadbook().SelectedIndex(), 3);
  EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(table->model()->index(3, 0))));

  // Standing at cache 25 the guide chooses nothing new; the list opened
  // there again focuses the destination's row at once, in sight.
  FixAt(kLon, North(2500));
  // The premise of the next steps: row 25 is already the guide's choice, so the fixes below bring
  // no change of destination that could set the focus in the new list.
  ASSERT_EQ(Roadbook().SelectedIndex(), 25);
  QTest::keyClick(&w, Qt::Key_4, Qt::ControlModifier);
  FixAt(kLon, North(2500));
  QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
  FixAt(kLon, North(2500));
  // The earlier pointer belongs to the list that went away with the view, so it must not be used
  // from here on.
  table = Roadbook().List();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Roadbook().SelectedIndex(), 25);
  EXPECT_EQ(table->currentIndex().row(), 25);
  EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(table->model()->index(25, 0))));
}

// The user drags a column's edge and a column to another place: both are
// in the list-column words and the registry at once, and the next start
// shows the columns as the user left them.
TEST_F(RoadbookTest, HeaderDragsAreKeptAtTheNextStart) {
  // The registry needs its installed values before Settings is built on it. The window gets
  // Settings as a plain pointer through the options, while the unique_ptr here keeps ownership.
  WriteInstallerSettings(registry, kDefaultProgramFolder, u"");
  auto settings = std::make_unique<Settings>(registry, files, words);
  options.settings = settings.get();
  Manager::Instance().SelectTour(Caches(3));
  MainWindow& w = Open(96, 240, 320);
  FixAt(kLon, kLat);
  QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
  QTableView* table = Roadbook().List();
  ASSERT_NE(table, nullptr);
  QHeaderView* header = table->horizontalHeader();
  QWidget* strip = header->viewport();
  const int y = header->height() / 2;
  ASSERT_EQ(header->sectionSize(2), 30);  // "H"

  // The "H" column's right edge 25 pixels to the right.
  const int edge = header->sectionViewportPosition(2) + header->sectionSize(2) - 1;
  // The press lands on the column's last pixel, where the header takes it as a resize, not as a
  // move or a tap. The pointer ends 25 pixels further right, so 30 becomes 55.
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(edge, y));
  QTest::mouseMove(strip, QPoint(edge + 12, y));
  QTest::mouseMove(strip, QPoint(edge + 25, y));
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(edge + 25, y));
  QCoreApplication::processEvents();
  EXPECT_EQ(header->sectionSize(2), 55);
  EXPECT_EQ(words.ColumnWidth(2), 55u);

  // "H" to the first place, in front of "km".
  const int from = header->sectionViewportPosition(2) + 20;
  // Pressing 20 pixels into the 55 pixel wide section keeps clear of both edges, so this drag
  // moves the column instead of resizing it.
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(from, y));
  // The pointer travels in small steps, as a hand would: "km" and "Δkm" are 45 wide each, so it
  // starts at 90 + 20 = 110 and goes down by tens to 10. The last move to 4 is in the left half of
  // "km", which drops "H" in front of it.
  for (int x = from; x >= 6; x -= 10) QTest::mouseMove(strip, QPoint(x, y));
  QTest::mouseMove(strip, QPoint(4, y));
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(4, y));
  QCoreApplication::processEvents();
  const std::uint32_t expected[] = {0x0373, 0x02D1, 0x02D2, 0x08C4, 0x01E5};  // H 55, km, Δkm, name, S
  // The low 16 bits hold type and width and are all that is compared. The first word shows both
  // drags at once: 0x0373 is type 3 with width 0x37 = 55. The registry keeps one value per column,
  // cfg10 to cfg14, and must match without the program having been closed.
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(words.Column(i) & 0xFFFF, expected[i]);
    std::uint32_t stored = 0;
    EXPECT_EQ(registry.GetDword(RegRoot::LocalMachine, kSettingsKey, WFormat("cfg1%d", static_cast<int>(i)), &stored), RegStatus::Ok);
    EXPECT_EQ(stored & 0xFFFF, expected[i]);
  }
  // The model itself takes the new order, not just the header's visual order: its column 0 is now
  // "H", and Cell counts columns the same way.
  EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), "H");
  EXPECT_EQ(Cell(1, 0), "GeoCache") << "the cells follow their header";

  // The next start reads them back.
  window.reset();
  // Wiping the words makes sure the columns seen next come from the registry and not from memory
  // left over from the first run.
  for (std::size_t i = 0; i < 5; ++i) words.SetColumn(i, 0);
  settings = std::make_unique<Settings>(registry, files, words);
  options.settings = settings.get();
  MainWindow& again = Open(96, 240, 320);
  QTest::keyClick(&again, Qt::Key_3, Qt::ControlModifier);
  table = Roadbook().List();
  ASSERT_NE(table, nullptr);
  QStringList headers;
  // Goes by visual position through logicalIndex, so the check is on what the user sees, whichever
  // way the order was restored.
  for (int v = 0; v < 5; ++v)
    headers << table->model()->headerData(table->horizontalHeader()->logicalIndex(v), Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{"H", "km", QString::fromUtf8("\u0394km"), "hunt", "S"}));
  EXPECT_EQ(table->horizontalHeader()->sectionSize(table->horizontalHeader()->logicalIndex(0)), 55);
}

// A wide window leaves no empty room right of the last column: the name
// column takes it (its stored width stays), and gives it back when another
// column is dragged wider. Before the receiver has a position the distance
// cells are empty, not the distance from 0, 0.
TEST_F(RoadbookTest, NameColumnFillsAWideListAndDistancesWaitForAPosition) {
  Manager::Instance().SelectTour(Caches(3));
  MainWindow& w = Open(96, 480, 640);
  QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
  QTableView* table = Roadbook().List();
  ASSERT_NE(table, nullptr);
  // The window has had no fix yet, so even the first cache has no distance.
  EXPECT_EQ(Cell(0, 0), "") << "no position yet";
  FixAt(kLon, kLat);
  EXPECT_EQ(Cell(2, 0), "0.20");
  QHeaderView* header = table->horizontalHeader();
  const int right = table->viewport()->width();
  // The other four columns take 45 + 45 + 30 + 30 = 150 pixels, and the name column gets the rest
  // of the viewport, so the last section ends exactly at its right edge.
  EXPECT_EQ(header->sectionViewportPosition(4) + header->sectionSize(4), right);
  EXPECT_GT(header->sectionSize(3), 140);
  // The "S" header is drawn at the right end, where the list was empty.
  const QImage strip = header->viewport()->grab().toImage();
  testing::TempDir pictures;
  testing::SavePicture(w.grab().toImage(), pictures, "roadbook-480");
  // Looks at pixels as well as sizes: the last 30 pixels are the "S" section, and dark ones there
  // are its letter.
  EXPECT_GT(testing::CountPixels(strip, right - 30, 0, right, strip.height(), testing::IsDark), 5);

  // "km" 30 pixels wider: the name column narrower by as much, the words keep 140 for it.
  const int nameBefore = header->sectionSize(3);
  const int y = header->height() / 2;
  const int edge = header->sectionSize(0) - 1;
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
  QTest::mouseMove(header->viewport(), QPoint(edge + 15, y));
  QTest::mouseMove(header->viewport(), QPoint(edge + 30, y));
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 30, y));
  QCoreApplication::processEvents();
  // 45 pixels and the 30 dragged. The name column gives up the same 30, so the right edge stays
  // where it was.
  EXPECT_EQ(header->sectionSize(0), 75);
  EXPECT_EQ(header->sectionSize(3), nameBefore - 30);
  EXPECT_EQ(header->sectionViewportPosition(4) + header->sectionSize(4), right);
  EXPECT_EQ(words.ColumnWidth(0), 75u);
  // The width on screen is stretched to fit and must not reach the word; otherwise a narrower
  // window would later open with an oversized name column.
  EXPECT_EQ(words.ColumnWidth(3), 140u);
}

// Imperial chosen on the "View" sheet while the roadbook is shown: the
// cells turn to miles and the headers say so ("mi", not "km").
TEST_F(RoadbookTest, UnitHeadersFollowTheUnitsChosenOnTheSheet) {
  Settings settings(registry, files, words);
  // Clears the units bits for metric, the state the sheet is to change; the parser settings are
  // published after this so that the formats see it.
  words.SetBits(OptionWord::Cfg1, kCfg1UnitsMask, false);
  settings.PublishParserSettings();  // the formats follow the words, as in the program
  Manager::Instance().SelectTour(Caches(3));
  MainWindow& w = Open(96, 240, 320);
  FixAt(kLon, kLat);
  QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
  QTableView* table = Roadbook().List();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), "km");
  QHeaderView* header = table->horizontalHeader();
  // Covers the two headers that name a unit; both columns are 45 wide, so twice the first is
  // enough.
  const QRect first(header->sectionViewportPosition(0), 0, header->sectionSize(0) * 2, header->height());
  const QImage before = header->viewport()->grab().toImage().copy(first);
  EXPECT_EQ(Cell(2, 0), "0.20");

  ASSERT_TRUE(BeginViewSheet(settings));
  ViewSettingsDialog sheet(settings, *frame, &w);
  // Shown without exec(), so control comes back here and the test can click the controls itself.
  sheet.show();
  QAbstractButton* imperial = sheet.Control(kImperialRadio);
  ASSERT_NE(imperial, nullptr);
  // Clicks near the left end, on the radio button's circle: a radio button reacts on its circle
  // and label, and the middle of a wide one may lie beyond both.
  QTest::mouseClick(imperial, Qt::LeftButton, {}, QPoint(6, imperial->height() / 2));
  auto* buttons = sheet.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  FixAt(kLon, kLat);

  // 200 m are 0.124 miles.
  EXPECT_EQ(Cell(2, 0), "0.12");
  EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), "mi");
  EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("\u0394mi"));
  const QImage after = header->viewport()->grab().toImage().copy(first);
  testing::TempDir pictures;
  testing::SavePicture(w.grab().toImage(), pictures, "roadbook-imperial");
  // The model can already answer "mi" while the header still shows old pixels, so the two pictures
  // are compared too.
  EXPECT_NE(before, after) << "the header drawn anew";
  // Puts the defaults back, as the imperial formats would otherwise outlast this test.
  SetFormatSettings(FormatSettings{});
}

// With no entries the guide has nothing to choose: a fix must leave the index at -1 and not point
// at a row that does not exist.
TEST_F(RoadbookTest, EmptyListShowsNoRowsAndTheGuideSelectsNothing) {
  Tour* tour = WriteCacheList(u"\\My Documents\\Caches\\empty.TUR", {});
  Manager::Instance().SelectTour(tour);
  words.SetDestinationGuide(true);
  MainWindow& w = Open(96, 240, 320);
  QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
  ASSERT_NE(Roadbook().List(), nullptr);
  EXPECT_EQ(Roadbook().List()->model()->rowCount(), 0);
  FixAt(kLon, kLat);
  EXPECT_EQ(Roadbook().SelectedIndex(), -1);
}

// The caches are written in an order that matches neither sort, at 300, 100 and 200 m, so each
// expected order can come about only by sorting.
TEST_F(RoadbookTest, HeaderTapsSortByNameAndDistance) {
  WriteCacheList(u"\\My Documents\\Caches\\hunt.TUR",
                 {CacheSpec{kLon, North(300), u"Bravo"}, CacheSpec{kLon, North(100), u"Charlie"},
                  CacheSpec{kLon, North(200), u"Alpha"}});
  Manager::Instance().SelectTour(static_cast<Tour*>(tours.Head(kTourMapCacheList)));
  MainWindow& w = Open(96, 240, 320);
  FixAt(kLon, kLat);
  QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
  QTableView* table = Roadbook().List();
  ASSERT_NE(table, nullptr);
  QHeaderView* header = table->horizontalHeader();
  auto names = [&] { return QStringList{Cell(0, 3), Cell(1, 3), Cell(2, 3)}; };
  auto tap = [&](int section) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
  };
  // Until a header is tapped the rows stand in the list's order.
  EXPECT_EQ(names(), (QStringList{"Bravo", "Charlie", "Alpha"}));
  tap(3);
  EXPECT_EQ(names(), (QStringList{"Alpha", "Bravo", "Charlie"}));
  // A second tap on the same header turns the order round.
  tap(3);
  EXPECT_EQ(names(), (QStringList{"Charlie", "Bravo", "Alpha"}));
  // Another header starts ascending again, whatever the last direction was: 100 m Charlie, 200 m
  // Alpha, 300 m Bravo.
  tap(0);  // nearest first
  EXPECT_EQ(names(), (QStringList{"Charlie", "Alpha", "Bravo"}));
  tap(0);
  EXPECT_EQ(names(), (QStringList{"Bravo", "Alpha", "Charlie"}));
  // A column that does not sort toggles full screen.
  ASSERT_TRUE(frame->menuBarShown);
  // Column 2 is the symbol, "H".
  tap(2);
  EXPECT_FALSE(frame->menuBarShown);
}

TEST_F(RoadbookTest, TappingARowOpensThatPointsSheet) {
  WriteCacheList(u"\\My Documents\\Caches\\hunt.TUR",
                 {CacheSpec{kLon, North(0), u"Old Mill", u"Behind the wheel."},
                  CacheSpec{kLon, North(100), u"Bridge", u"Under the third arch."}});
  Manager::Instance().SelectTour(static_cast<Tour*>(tours.Head(kTourMapCacheList)));
  MainWindow& w = Open(96, 240, 320);
  QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
  QTableView* table = Roadbook().List();
  ASSERT_NE(table, nullptr);
  QString shownName, shownDescription;
  // Has to be queued before the tap, because the sheet opens and closes within the click below.
  // The driver runs in that time, so capturing the local strings by reference is sound; reject()
  // closes the sheet without accepting it.
  drivers.push_back([&](QDialog& sheet) {
    shownName = testing::Find<QLineEdit>(sheet, "Name")->text();
    shownDescription = sheet.findChild<QPlainTextEdit*>("Description")->toPlainText();
    sheet.reject();
  });
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 3)).center());
  // An empty queue shows that the sheet did open and the driver ran; without this a tap that did
  // nothing would be harder to tell from a wrong text.
  EXPECT_TRUE(drivers.empty());
  EXPECT_EQ(shownName, "Bridge");
  EXPECT_EQ(shownDescription, "Under the third arch.");
  // Closing the sheet asks for a refresh even after a cancel, and no pending point may be left in
  // the store.
  EXPECT_TRUE(Roadbook().RefreshRequested());
  EXPECT_FALSE(PoiStore::Instance().Pending().active);
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

TEST_F(RoadbookTest, NameTapInTheGeoCachingViewOpensTheFollowedPointsSheet) {
  WriteCacheList(u"\\My Documents\\Caches\\hunt.TUR",
                 {CacheSpec{kLon, North(0), u"Old Mill"}, CacheSpec{kLon, North(400), u"Bridge", u"Third arch."}});
  Manager::Instance().SelectTour(static_cast<Tour*>(tours.Head(kTourMapCacheList)));
  words.SetDestinationGuide(true);
  MainWindow& w = Open(96, 240, 320);
  QTest::keyClick(&w, Qt::Key_4, Qt::ControlModifier);
  // 390 m north is 10 m short of "Bridge" and far from "Old Mill", so the guide follows entry 1,
  // not the first one.
  FixAt(kLon, North(390));
  // The index is kept by the roadbook view even while the geocaching view is the one shown and
  // there is no list.
  ASSERT_EQ(Roadbook().SelectedIndex(), 1);
  auto* gc = static_cast<GeoCachingView*>(frame->geoCachingView);
  ASSERT_TRUE(frame->IsViewShown(gc));
  QString shown;
  drivers.push_back([&](QDialog& sheet) {
    shown = testing::Find<QLineEdit>(sheet, "Name")->text();
    sheet.reject();
  });
  // The tap point is worked out from the view's current layout, so the test holds no fixed pixel
  // position for the name.
  const GeoCachingLayout g = gc->CurrentLayout();
  const QPoint name((g.name.left + g.name.right) / 2, (g.name.top + g.name.bottom) / 2);
  QTest::mouseClick(w.ViewArea(), Qt::LeftButton, {}, name);
  EXPECT_TRUE(drivers.empty());
  EXPECT_EQ(shown, "Bridge");
}

}  // namespace
}  // namespace qf
