// The POI dialogs driven through their controls in the real main window:
// a stored point edited and written back in place, the coordinate entry's
// UTM group converted as the tool converts it, a new stand-alone POI, the
// symbol picker's keys and taps.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "PoiWindowFixture.h"
#include "geo/Formats.h"
#include "gps/GpsFix.h"
#include "platform/StringTable.h"
#include "pois/EnterPositionDialog.h"
#include "pois/PoiSheetDialog.h"
#include "pois/QtPositionGroup.h"
#include "pois/SymbolPickerDialog.h"
#include "support/Program.h"
#include "views/NavigationView.h"

namespace qf {
namespace {

using testing::CacheSpec;
using testing::Find;

// The fixed place the tests share. The second cache lies at kLat + 1500, so a latitude alone tells
// which of the two points a test has reached.
constexpr std::int32_t kLon = 19198622;
constexpr std::int32_t kLat = 83775804;

// Reads the whole file untranslated, so two results compare byte for byte. A file that does not
// open gives an empty vector.
std::vector<char> Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PoiDialogsTest : public testing::PoiWindowFixture {
 protected:
  // Back to the default formats for each test, because the tests compare heights and coordinates
  // as displayed text.
  PoiDialogsTest() { SetFormatSettings(FormatSettings{}); }

  // Two caches that differ in latitude, texts and altitude, so that a mix-up of rows shows. It
  // writes the list but does not select it; a test that taps the roadbook calls SelectTour first.
  Tour* Hunt() {
    return WriteCacheList(u"\\My Documents\\Caches\\hunt.TUR",
                          {CacheSpec{kLon, kLat, u"Old Mill", u"Behind the wheel.", 41000},
                           CacheSpec{kLon, kLat + 1500, u"Bridge", u"Under the arch.", 42000}});
  }
  // Opens the sheet of the roadbook's row by a tap.
  void TapRow(int row) {
    // Callers queue their dialog driver before the tap and check afterwards that the queue is
    // empty. That check is what shows the sheet really opened.
    Press(Qt::Key_3, Qt::ControlModifier);
    QTableView* table = static_cast<NavigationView*>(frame->navigationView)->List();
    ASSERT_NE(table, nullptr);
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // table around it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
  }
  // Real key presses instead of setText, so the edit reacts as it does to a user: textEdited is
  // emitted and the text is handled one character at a time. The old text must be deleted first,
  // or the keys would add to it.
  static void Retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
};

TEST_F(PoiDialogsTest, EditedPointIsWrittenBackInPlace) {
  Tour* tour = Hunt();
  Manager::Instance().SelectTour(tour);
  BuildWaypointList(Manager::Instance().destinationWaypoints, tour);
  // The offsets are taken before the edit and used again after it. The new name is longer
  // ("Bridge" to "Bridge (found)"), and the point must still be found at the same offset.
  const std::uint32_t first = Manager::Instance().destinationWaypoints.entries[0].ref.offset;
  const std::uint32_t second = Manager::Instance().destinationWaypoints.entries[1].ref.offset;
  const TourPoint firstBefore = PointAt(*tour, first);
  Open(96, 240, 320);
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<PoiSheetDialog&>(d);
    EXPECT_EQ(sheet.windowTitle(), "GeoCache (hunt)");
    EXPECT_EQ(sheet.SymbolEdit()->text(), "GeoCache");
    Retype(sheet.NameEdit(), "Bridge (found)");
    sheet.DescriptionEdit()->setFocus();
    // Ctrl+End puts the cursor behind the stored text, so the typed words are appended to it.
    QTest::keyClick(sheet.DescriptionEdit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(sheet.DescriptionEdit(), " Log is wet.");
    QTest::mouseClick(sheet.Tabs()->tabBar(), Qt::LeftButton, {}, sheet.Tabs()->tabBar()->tabRect(1).center());
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 1);
    // The stored altitude is 100 times the number shown: 42000 reads "420" here, and the typed 433
    // must come back as 43300 below.
    EXPECT_EQ(sheet.HeightEdit()->text(), "420");
    EXPECT_TRUE(sheet.Isolated()->isChecked());
    Retype(sheet.HeightEdit(), "433");
    // A check box reacts to clicks on its indicator and label only, so the click goes near the
    // left edge; the centre of a wide box could miss both.
    QTest::mouseClick(sheet.Isolated(), Qt::LeftButton, {}, QPoint(5, sheet.Isolated()->height() / 2));
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
  });
  TapRow(1);
  EXPECT_TRUE(drivers.empty());
  WString name, description;
  ASSERT_TRUE(ReadPointTexts(tour, second, &name, &description));
  EXPECT_EQ(name, u"Bridge (found)");
  EXPECT_EQ(description, u"Under the arch. Log is wet.");
  const TourPoint p = PointAt(*tour, second);
  EXPECT_EQ(p.altitude, 43300);
  // The box started checked, so the single click must have cleared the flag in the stored point.
  EXPECT_EQ(p.flags & kPointStandAlone, 0u);
  EXPECT_EQ(p.lat, kLat + 1500);
  // The symbol stays in its place after the point.
  std::lock_guard g(tour->lock);
  DeviceFile file = OpenTourFile(tour->path, FileOpen::Read);
  char symbol[32] = {};
  // Reads the file itself, past the program's own readers: the 32-byte symbol field begins 52
  // bytes after the point's offset. The comparison needs a zero byte right after "GeoCache".
  ASSERT_TRUE(file.ReadExactlyAt(second + 52, symbol, sizeof symbol));
  EXPECT_STREQ(symbol, "GeoCache");
  // The other point is as it was; the roadbook shows the new name.
  EXPECT_EQ(PointAt(*tour, first), firstBefore);
  // The test does not build the list again after the edit, so the new name must have been put into
  // it by the program.
  ASSERT_EQ(Manager::Instance().destinationWaypoints.Count(), 2u);
  EXPECT_EQ(*Manager::Instance().destinationWaypoints.entries[1].name, u"Bridge (found)");
  EXPECT_FALSE(PoiStore::Instance().Pending().active);
}

TEST_F(PoiDialogsTest, CancelWritesNothing) {
  Tour* tour = Hunt();
  Manager::Instance().SelectTour(tour);
  // Taken before the window opens, so the comparison also covers opening the window and the sheet,
  // not just the cancelled edit.
  const auto before = Bytes(files.ToHostPath(tour->path).value());
  Open(96, 240, 320);
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<PoiSheetDialog&>(d);
    Retype(sheet.NameEdit(), "Changed");
    QTest::mouseClick(sheet.CancelButton(), Qt::LeftButton);
  });
  TapRow(0);
  EXPECT_TRUE(drivers.empty());
  EXPECT_EQ(Bytes(files.ToHostPath(tour->path).value()), before);
}

TEST_F(PoiDialogsTest, SetDestinationMakesThePointTheDestination) {
  Tour* tour = Hunt();
  Manager::Instance().SelectTour(tour);
  Open(96, 240, 320);
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<PoiSheetDialog&>(d);
    sheet.Actions()->setFocus();
    // Open the list and take its one item with the keys.
    QTest::keyClick(sheet.Actions(), Qt::Key_Down, Qt::AltModifier);
    // The open list takes its keys in its view, not in the combo box. Down moves to the item and
    // Return chooses it; no OK is pressed afterwards, so the choice alone has to set the
    // destination.
    QTest::keyClick(sheet.Actions()->view(), Qt::Key_Down);
    QTest::keyClick(sheet.Actions()->view(), Qt::Key_Return);
  });
  TapRow(1);
  EXPECT_TRUE(drivers.empty());
  const Manager& m = Manager::Instance();
  // Row 1 is "Bridge" at kLat + 1500. The destination is this single point, so no tour may be set
  // along with it.
  EXPECT_EQ(m.destinationText[0], u"Dest: Bridge");
  EXPECT_EQ(m.destinationPoint.lat, kLat + 1500);
  EXPECT_EQ(m.destinationTour, nullptr);
}

// A listing's HTML description reads as text; OK without an edit keeps the
// stored HTML, an edit stores the edited text. A text that only holds a '<'
// is shown as it is.
TEST_F(PoiDialogsTest, HtmlDescriptionReadsAsTextAndStaysUnlessEdited) {
  // Holds line breaks inside and outside tags, list items without end tags, an image that leaves
  // no text, and entities: &nbsp; is expected as a plain space and &amp; as "&".
  const WString html =
      u"So where is it?<br>\r\n<ul>\r\n<li>Too bad I hid a boot\r\n<li>Never odd or even\r\n</ul>\r\n"
      u"<img SRC=\"http://example.invalid/banner.gif\" WIDTH=\"500\"><p>Go&nbsp;find it &amp; log it.</p>";
  struct Case {
    WString stored;
    QString shown;
    const char* typed;  // nullptr: no edit
    WString kept;
  };
  // The first two cases differ in the edit alone: untouched, the tags survive OK; with " TFTC"
  // typed, the shown text plus the addition replaces them. The third holds "<y", which must not be
  // taken for a tag.
  const Case cases[] = {
      {html, "So where is it?\n\nToo bad I hid a boot\nNever odd or even\nGo find it & log it.", nullptr, html},
      {html, "So where is it?\n\nToo bad I hid a boot\nNever odd or even\nGo find it & log it.", " TFTC",
       u"So where is it?\n\nToo bad I hid a boot\nNever odd or even\nGo find it & log it. TFTC"},
      {u"3 < 4 and x<y, bring a pen", "3 < 4 and x<y, bring a pen", nullptr, u"3 < 4 and x<y, bring a pen"},
  };
  int round = 0;
  for (const Case& c : cases) {
    // Each round writes a list under its own name (html0, html1, html2), as the earlier ones
    // remain during the loop.
    const WString path = u"\\My Documents\\Caches\\html" + FromUtf8(std::to_string(round++)) + u".TUR";
    Tour* tour = WriteCacheList(path, {CacheSpec{kLon, kLat, u"Zoo", c.stored, 41000}});
    Manager::Instance().SelectTour(tour);
    BuildWaypointList(Manager::Instance().destinationWaypoints, tour);
    const std::uint32_t offset = Manager::Instance().destinationWaypoints.entries[0].ref.offset;
    // One window serves every round. It opens in the first, after the list is selected; later
    // rounds only change the selection.
    if (!window) Open(96, 240, 320);
    QString shown;
    drivers.push_back([&](QDialog& d) {
      auto& sheet = static_cast<PoiSheetDialog&>(d);
      // Read before the typing below, so it is the text as the sheet first shows it.
      shown = sheet.DescriptionEdit()->toPlainText();
      if (c.typed != nullptr) {
        sheet.DescriptionEdit()->setFocus();
        QTest::keyClick(sheet.DescriptionEdit(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(sheet.DescriptionEdit(), QString::fromUtf8(c.typed));
      }
      QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    });
    TapRow(0);
    EXPECT_TRUE(drivers.empty());
    EXPECT_EQ(shown, c.shown);
    WString name, description;
    ASSERT_TRUE(ReadPointTexts(tour, offset, &name, &description));
    EXPECT_EQ(description, c.kept) << ToUtf8(c.stored);
  }
}

TEST_F(PoiDialogsTest, UtmEntryConvertsAsTheToolDoes) {
  if (!testing::HaveProgram(QUILLFER_TOOL_PATH)) GTEST_SKIP() << "no quillfer-tool";
  // The command-line tool supplies the expected values: "raw" the stored integers, "dm" the text
  // with four decimals as the dialog shows it.
  const testing::ProgramResult raw =
      testing::RunProgram(QUILLFER_TOOL_PATH, {"coord", "--format", "raw", "32U 686037 5333045"});
  const testing::ProgramResult dm =
      testing::RunProgram(QUILLFER_TOOL_PATH, {"coord", "--format", "dm", "--precision", "4", "32U 686037 5333045"});
  ASSERT_EQ(raw.exitCode, 0);
  ASSERT_EQ(dm.exitCode, 0);
  long lat = 0, lon = 0;
  ASSERT_EQ(std::sscanf(raw.out.c_str(), "%ld, %ld", &lat, &lon), 2);
  Open(96, 240, 320);
  QString shown;
  drivers.push_back([&](QDialog& d) {
    QtPositionGroup* g = static_cast<EnterPositionDialog&>(d).Position();
    Retype(g->Zone(), "32");
    Retype(g->Band(), "U");
    Retype(g->Easting(), "686037");
    Retype(g->Northing(), "5333045");
    // Read right after the last key, with no button pressed: the geographic fields must follow the
    // UTM fields while typing.
    shown = g->Latitude()->text() + ", " + g->Longitude()->text();
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  Press(Qt::Key_U, Qt::ControlModifier);
  EXPECT_TRUE(drivers.empty());
  // The tool ends its line with a newline, which the dialog's text lacks.
  EXPECT_EQ(shown.toStdString() + "\n", dm.out);
  // The position is kept although Escape closed the dialog. Two units either way allow for
  // rounding.
  EXPECT_NEAR(EnteredPoint().lat, lat, 2);
  EXPECT_NEAR(EnteredPoint().lon, lon, 2);
  // The entry is kept for the next opening, geographic text typed there
  // goes back to UTM.
  drivers.push_back([&](QDialog& d) {
    QtPositionGroup* g = static_cast<EnterPositionDialog&>(d).Position();
    EXPECT_EQ(g->Easting()->text(), "686037");
    // Four decimals of a minute are steps of about 0.2 m (a minute of latitude is about 1852 m),
    // so the way back may round to a neighbouring metre. Hence the tolerance of 1 below.
    Retype(g->Latitude(), "48 07.4073 N");
    Retype(g->Longitude(), "11 29.9999 E");
    EXPECT_EQ(g->Zone()->text(), "32");
    EXPECT_EQ(g->Band()->text(), "U");
    EXPECT_NEAR(g->Easting()->text().toInt(), 686037, 1);
    EXPECT_NEAR(g->Northing()->text().toInt(), 5333045, 1);
    QTest::keyClick(&d, Qt::Key_F5);
  });
  Press(Qt::Key_U, Qt::ControlModifier);
  EXPECT_TRUE(drivers.empty());
}

// An entry beyond its limit becomes the limit: easting 950000 turns into 900000, zone 75 into 60,
// band Y into X. The text is read straight after typing, so the correction must not wait for OK or
// for the focus to leave.
TEST_F(PoiDialogsTest, OutOfRangeUtmEntriesAreCorrectedInTheirEdits) {
  struct Case {
    const char* edit;
    const char* typed;
    const char* shown;
  } cases[] = {
      {"Easting", "950000", "900000"},
      {"Zone", "75", "60"},
      {"Northing", "12345678", "9999999"},
      {"Band", "Y", "X"},
  };
  Open(96, 240, 320);
  for (const Case& c : cases) {
    QString shown;
    drivers.push_back([&](QDialog& d) {
      auto* edit = Find<QLineEdit>(d, c.edit);
      Retype(edit, c.typed);
      shown = edit->text();
      d.reject();
    });
    Press(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(shown, c.shown) << c.edit << " " << c.typed;
  }
}

TEST_F(PoiDialogsTest, NewPoiBecomesAListOfItsOwnAndAUsedNameIsRefused) {
  Hunt();
  // The new POI takes its place from the current fix; latitude and altitude are checked in the
  // stored point at the end.
  CurrentFix().position.longitude = kLon;
  CurrentFix().position.latitude = kLat;
  CurrentFix().position.altitude = 51200;
  Open(96, 240, 320);
  std::string picked;
  // Ctrl+P opens the picker first and the sheet after it, so the drivers must be queued in this
  // order.
  drivers.push_back([&](QDialog& d) {
    auto& picker = static_cast<SymbolPickerDialog&>(d);
    const auto& names = picker.Names();
    const auto at = std::find(names.begin(), names.end(), "Hotel");
    ASSERT_NE(at, names.end());
    // The cell's number is the symbol's index in Names(). The tap alone takes the symbol; no OK
    // follows it.
    const QRect cell = picker.CellRect(static_cast<int>(at - names.begin()));
    picked = "tapped";
    QTest::mouseClick(&picker, Qt::LeftButton, {}, cell.center());
  });
  drivers.push_back([&](QDialog& d) {
    auto& sheet = static_cast<PoiSheetDialog&>(d);
    EXPECT_EQ(sheet.SymbolEdit()->text(), "Hotel");
    EXPECT_TRUE(sheet.NameEdit()->text().startsWith("POI_"));
    // A cache list's name is refused, the sheet stays open.
    Retype(sheet.NameEdit(), "hunt");
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible());
    Retype(sheet.NameEdit(), "Camp Site");
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
  });
  Press(Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(drivers.empty());
  const auto shown = platform.messageBoxes.shown();
  // Exactly one message: the first OK was refused because Hunt() already uses the name, and the
  // second, with "Camp Site", went through.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, LoadString(kPoiNameUsedString));
  EXPECT_EQ(shown[0].caption, u"Point-Of-Interest");
  Tour* poi = static_cast<Tour*>(tours.FindByName(kTourMapCacheList, u"Camp Site"));
  ASSERT_NE(poi, nullptr);
  EXPECT_EQ(poi->path, WString(testing::kPoiDataFolder) + u"\\POIs\\Camp Site.TUR");
  WaypointList points;
  BuildWaypointList(points, poi);
  ASSERT_EQ(points.Count(), 1u);
  EXPECT_EQ(points.entries[0].ref.symbol, "Hotel");
  EXPECT_EQ(points.entries[0].point.lat, kLat);
  EXPECT_EQ(points.entries[0].point.altitude, 51200);
  ClearWaypointList(points);
}

TEST_F(PoiDialogsTest, CancelledPickerCreatesNothing) {
  Open(96, 240, 320);
  // One driver only, for the picker: after Escape no sheet is expected. The test writes no list,
  // so the count below must stay 0.
  drivers.push_back([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
  Press(Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(drivers.empty());
  EXPECT_EQ(tours.Count(kTourMapCacheList), 0);
  EXPECT_FALSE(PoiStore::Instance().Pending().active);
}

// On a wide window (a desktop) the headings' words stay over their own
// fields: "Breite" is drawn above the latitude field, "Nordwert" above the
// northing, not both far left of them.
TEST_F(PoiDialogsTest, PositionHeadingsStayOverTheirFieldsOnAWideWindow) {
  std::filesystem::copy_file(std::filesystem::path(QUILLFER_SOURCE_DATA_DIR) / "ZubDEU.DLL",
                             dir / "program" / "ZubDEU.DLL");
  // Loaded before the window opens so its texts are German, and released at the end so that later
  // tests do not inherit it.
  ASSERT_TRUE(LoadLanguageModule(u"DEU"));
  Open(96, 1024, 768);
  std::vector<std::string> bare;
  drivers.push_back([&](QDialog& d) {
    d.resize(1000, 600);
    // Lets the layout settle at the new size; the picture and the field positions below must
    // belong together.
    QCoreApplication::processEvents();
    QtPositionGroup* g = static_cast<EnterPositionDialog&>(d).Position();
    const QImage image = g->grab().toImage();
    // Dark (text) pixels in the heading row above a field's first 40 pixels.
    auto textAbove = [&](QLineEdit* field, int headingTop) {
      // Searches from the top of the heading row down to the field's upper edge, so the field's
      // own text and frame are not counted.
      for (int y = headingTop; y < field->y(); ++y)
        for (int x = field->x(); x < field->x() + 40; ++x)
          if (qGray(image.pixel(x, y)) < 100) return true;
      return false;
    };
    const struct {
      const char* name;
      QLineEdit* field;
      // The UTM headings lie below the first row of fields. Starting their search at 0 would count
      // dark pixels of the geographic row.
      int headingTop;
    } fields[] = {{"Longitude", g->Longitude(), 0},
                  {"Latitude", g->Latitude(), 0},
                  {"Easting", g->Easting(), g->Longitude()->geometry().bottom() + 1},
                  {"Zone", g->Zone(), g->Longitude()->geometry().bottom() + 1},
                  {"Northing", g->Northing(), g->Longitude()->geometry().bottom() + 1}};
    // Makes sure the fields really are spread out. In a narrow layout a heading at the far left
    // could still pass as lying over its field.
    ASSERT_GT(g->Latitude()->x(), 300);
    for (const auto& f : fields)
      if (!textAbove(f.field, f.headingTop)) bare.push_back(f.name);
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  Press(Qt::Key_U, Qt::ControlModifier);
  EXPECT_TRUE(drivers.empty());
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(bare.empty()) << bare.size() << " fields without a heading, the first " << bare.front();
  ReleaseLanguageModule();
}

// The arrow keys as the user presses them (delivered to whatever has the
// focus in the picker) move the highlight; OK then takes that symbol.
TEST_F(PoiDialogsTest, PickerArrowKeysReachTheGrid) {
  Open(96, 240, 320);
  std::string expected;
  std::string chosen;
  drivers.push_back([&](QDialog& d) {
    auto& picker = static_cast<SymbolPickerDialog&>(d);
    // The highlight goes 0, 1, 2, 1. With fewer than three symbols the second Right would have
    // nowhere to go and the result would differ.
    ASSERT_GE(picker.Names().size(), 3u);
    expected = picker.Names()[1];
    // Active as the window manager leaves it: the focus on its first control.
    QApplication::setActiveWindow(&picker);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    QWindow* pickerWindow = picker.windowHandle();
    ASSERT_NE(pickerWindow, nullptr);
    // Sent to the window, not to the picker widget: Qt then passes each key to whatever has the
    // focus. Sending them to the widget would bypass that.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}) QTest::keyClick(pickerWindow, key);
    EXPECT_EQ(picker.Highlighted(), 1);
    QTest::mouseClick(picker.findChild<QPushButton*>("Ok"), Qt::LeftButton);
  });
  drivers.push_back([&](QDialog& d) {
    chosen = static_cast<PoiSheetDialog&>(d).SymbolEdit()->text().toStdString();
    d.reject();
  });
  Press(Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(drivers.empty());
  EXPECT_EQ(chosen, expected);
}

TEST_F(PoiDialogsTest, PickerKeysStopAtTheLastSymbolAndScrollByRows) {
  // Enough symbols for a scroll bar at 240 x 320.
  const auto folder = dir / "program" / "POI";
  std::filesystem::create_directories(folder);
  const auto hotel = std::filesystem::path(QUILLFER_SOURCE_DATA_DIR) / "POI" / "Hotel.bmp";
  for (int i = 0; i < 38; ++i) std::filesystem::copy_file(hotel, folder / ("Sym" + std::to_string(100 + i) + ".bmp"));
  std::filesystem::copy_file(hotel, folder / "7digit.bmp");
  // The files were added just now, so the symbols are scanned again before the picker asks for
  // them.
  PoiStore::Instance().ScanSymbols();
  Open(96, 240, 320);
  int top = -1;
  drivers.push_back([&](QDialog& d) {
    auto& picker = static_cast<SymbolPickerDialog&>(d);
    // A maximised or full-screen window would not keep the size set next.
    picker.showNormal();
    picker.resize(240, 300);  // the handheld's screen, whatever the test screen is
    const int n = static_cast<int>(picker.Names().size());
    EXPECT_EQ(n, 41);  // GeoCache, Hotel, Summit and the 38, not the one with a digit first
    EXPECT_TRUE(picker.ScrollBar()->isVisible());
    const int columns = picker.Columns();
    // 223 / 44 gives 5 whole columns.
    EXPECT_EQ(columns, (240 - 17) / 44);
    for (int i = 0; i < 20; ++i) QTest::keyClick(&picker, Qt::Key_2);
    // 41 symbols in 5 columns need (41 + 4) / 5 = 9 rows. Twenty presses are more than that, so
    // the view must have stopped with the last row at its bottom.
    EXPECT_EQ(picker.TopRow() + picker.VisibleRows(), (n + columns - 1) / columns);
    for (int i = 0; i < 10; ++i) QTest::keyClick(&picker, Qt::Key_Right);
    // Ten steps to the right reach index 40 only from 30 or beyond, so the presses of 2 must have
    // moved the highlight as well as the view.
    EXPECT_EQ(picker.Highlighted(), n - 1);
    // Noted while the picker is still open, to compare with the position the store keeps after it
    // has closed.
    top = picker.TopRow();
    QTest::keyClick(&picker, Qt::Key_F5);  // OK: the highlighted one
  });
  drivers.push_back([](QDialog& d) { d.reject(); });
  Press(Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(drivers.empty());
  // The scroll position is kept for the next opening.
  EXPECT_GT(top, 0);
  EXPECT_EQ(PoiStore::Instance().Picker().scrollPosition, top);
}

}  // namespace
}  // namespace qf
