// The roadbook's detail columns in the real main window: a cache's code,
// type, container, D/T, owner and found state from the list's details
// file and the field notes, empty cells for a point without details,
// header taps sorting by them; and the geocaching view's found mark.
#include <gtest/gtest.h>


#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include "PoiWindowFixture.h"
#include "gps/GpsFix.h"
#include "gps/Nmea.h"
#include "io/CacheStatus.h"
#include "pois/PoiStore.h"
#include "ui/ViewPictures.h"
#include "views/GeoCachingView.h"
#include "views/NavigationView.h"
#include "views/PositionUpdate.h"

namespace qf {
namespace {

constexpr const char16_t* kNotes = testing::kFieldNotesFile;
const QString kCheck = QString::fromUtf8("\u2714");

struct GpxCache {
  const char* code;
  const char* name;
  double lat;
  const char* type;
  const char* container;
  const char* difficulty;
  const char* terrain;
  const char* owner;
};

std::string CacheXml(const GpxCache& c) {
  return std::string("<wpt lat=\"") + std::to_string(c.lat) + "\" lon=\"11\"><name>" + c.code +
         "</name><sym>Geocache</sym><groundspeak:cache><groundspeak:name>" + c.name +
         "</groundspeak:name><groundspeak:owner>" + c.owner + "</groundspeak:owner><groundspeak:type>" + c.type +
         "</groundspeak:type><groundspeak:container>" + c.container +
         "</groundspeak:container><groundspeak:difficulty>" + c.difficulty +
         "</groundspeak:difficulty><groundspeak:terrain>" + c.terrain +
         "</groundspeak:terrain></groundspeak:cache></wpt>\n";
}

// Column words: type in bits 0-3, width in bits 4-15.
constexpr std::uint32_t Word(int type, int width) { return static_cast<std::uint32_t>(type | width << 4); }

class RoadbookDetailsTest : public testing::PoiWindowFixture {
 protected:
  RoadbookDetailsTest() {
    SetFormatSettings(FormatSettings{});
    UseFieldNotes();
  }

  // Three caches with details (GC2 logged as found) and a parking without
  // any, imported from GPX; the list selected.
  Tour* ImportCaches() {
    Tour* tour = ImportHunt(
        std::string() +
        "<?xml version=\"1.0\"?><gpx version=\"1.0\" xmlns:groundspeak=\"http://www.groundspeak.com/cache/1/0\">" +
        CacheXml({"GC1A", "Old Mill", 48.0, "Traditional Cache", "Micro", "2", "3.5", "Zed"}) +
        CacheXml({"GC2", "Bridge", 48.001, "Multi-cache", "Large", "1.5", "1", "anna"}) +
        "<wpt lat=\"48.002\" lon=\"11\"><name>Parking</name><sym>Parking Area</sym></wpt>\n" +
        CacheXml({"GC3C", "Tower", 48.003, "Unknown Cache", "Small", "4", "1", "Bob"}) + "</gpx>");
    Visit found;
    found.code = u"GC2";
    found.utcSeconds = 1797588300;
    FieldNotes notes(kNotes);
    EXPECT_TRUE(notes.Append(found));
    return tour;
  }
  void SetColumns(const std::vector<std::uint32_t>& columns) {
    std::size_t i = 0;
    for (std::uint32_t c : columns) words.SetColumn(i++, c);
    for (; i < 5; ++i) words.SetColumn(i, 0);
  }
  // The roadbook shown anew (it reads the column words when it opens).
  QTableView* ShowRoadbook(MainWindow& w) {
    QTest::keyClick(&w, Qt::Key_4, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
    return Roadbook().List();
  }
  NavigationView& Roadbook() { return *static_cast<NavigationView*>(frame->navigationView); }
  QStringList Headers(QTableView* list) {
    QStringList headers;
    for (int i = 0; i < list->model()->columnCount(); ++i)
      headers << list->model()->headerData(i, Qt::Horizontal).toString();
    return headers;
  }
  QStringList Row(QTableView* list, int row) {
    QStringList cells;
    for (int i = 0; i < list->model()->columnCount(); ++i) cells << list->model()->index(row, i).data().toString();
    return cells;
  }
  QStringList Column(QTableView* list, int column) {
    QStringList cells;
    for (int i = 0; i < list->model()->rowCount(); ++i) cells << list->model()->index(i, column).data().toString();
    return cells;
  }
};

TEST_F(RoadbookDetailsTest, DetailColumnsShowTheListsDetailsAndPointsWithoutShowEmptyCells) {
  ImportCaches();
  MainWindow& w = Open(96, 240, 320);
  struct Case {
    std::vector<std::uint32_t> columns;
    QStringList headers;
    std::vector<QStringList> rows;  // in list order
  } cases[] = {
      {{Word(6, 60), Word(7, 70), Word(8, 55), Word(9, 45), Word(10, 80)},
       {"Code", "Type", "Size", "D/T", "Owner"},
       {{"GC1A", "Traditional", "Micro", "2/3.5", "Zed"},
        {"GC2", "Multi", "Large", "1.5/1", "anna"},
        {"", "", "", "", ""},
        {"GC3C", "Unknown", "Small", "4/1", "Bob"}}},
      // Mixed with the handheld's columns; the found state from the field
      // notes, also as the symbol.
      {{Word(4, 140), Word(11, 30), Word(3, 30)},
       {"hunt", "Found", "H"},
       {{"Old Mill", "", "Geocache"},
        {"Bridge", kCheck, QString::fromLatin1(kFoundSymbol)},
        {"Parking", "", "Parking Area"},
        {"Tower", "", "Geocache"}}},
      // Type 12 and above are no column.
      {{Word(12, 50), Word(6, 60)}, {"Code"}, {{"GC1A"}, {"GC2"}, {""}, {"GC3C"}}},
  };
  for (const Case& c : cases) {
    SetColumns(c.columns);
    QTableView* list = ShowRoadbook(w);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Headers(list), c.headers);
    ASSERT_EQ(list->model()->rowCount(), static_cast<int>(c.rows.size()));
    for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(Row(list, static_cast<int>(r)), c.rows[r]) << r;
  }
  // Drawn: the code column's cells hold the codes' dark text, the
  // parking's code cell stays blank.
  SetColumns({Word(6, 60), Word(4, 140)});
  QTableView* list = ShowRoadbook(w);
  list->clearSelection();
  QCoreApplication::processEvents();
  const QImage shot = list->viewport()->grab().toImage();
  testing::SavePicture(w.grab().toImage(), dir, "roadbook-details");
  const auto darkIn = [&](int row) {
    const QRect cell = list->visualRect(list->model()->index(row, 0)).adjusted(2, 2, -2, -2);
    return testing::CountPixels(shot, cell.left(), cell.top(), cell.right(), cell.bottom(), testing::IsDark);
  };
  EXPECT_GT(darkIn(0), 10);
  EXPECT_EQ(darkIn(2), 0);
}

TEST_F(RoadbookDetailsTest, HeaderTapsSortByDetailsWithPointsWithoutThemLast) {
  ImportCaches();
  SetColumns({Word(6, 60), Word(9, 45), Word(8, 55), Word(11, 30), Word(4, 140)});
  MainWindow& w = Open(96, 240, 320);
  QTableView* list = ShowRoadbook(w);
  ASSERT_NE(list, nullptr);
  QHeaderView* header = list->horizontalHeader();
  const auto tap = [&](int section) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
  };
  struct Step {
    int section;
    QStringList names;
  } steps[] = {
      {0, {"Bridge", "Old Mill", "Tower", "Parking"}},  // codes: shorter first
      {0, {"Tower", "Old Mill", "Bridge", "Parking"}},
      {1, {"Bridge", "Old Mill", "Tower", "Parking"}},  // D 1.5, 2, 4
      {1, {"Tower", "Old Mill", "Bridge", "Parking"}},
      {2, {"Old Mill", "Tower", "Bridge", "Parking"}},  // Micro, Small, Large
      {3, {"Bridge", "Old Mill", "Tower", "Parking"}},  // found first
      {4, {"Bridge", "Old Mill", "Parking", "Tower"}},  // the name column still sorts
  };
  for (const Step& s : steps) {
    tap(s.section);
    EXPECT_EQ(Column(list, 4), s.names) << s.section;
  }
  // The sorted rows keep their details.
  EXPECT_EQ(Row(list, 0), (QStringList{"GC2", "1.5/1", "Large", kCheck, "Bridge"}));
  // Still in the roadbook, not full screen.
  EXPECT_TRUE(frame->menuBarShown);
}

TEST_F(RoadbookDetailsTest, GeoCachingViewMarksAFoundDestination) {
  Tour* tour = ImportCaches();
  words.SetDestinationGuide(true);
  MainWindow& w = Open(96, 240, 320);
  QTest::keyClick(&w, Qt::Key_4, Qt::ControlModifier);
  auto* gc = static_cast<GeoCachingView*>(frame->geoCachingView);
  ASSERT_TRUE(frame->IsViewShown(gc));
  const auto shot = [&] {
    QCoreApplication::processEvents();
    return w.ViewArea()->grab().toImage();
  };
  // Green of the found symbol's box inside the mark's place, and the word
  // under it.
  const auto marked = [&](const QImage& image) {
    const GeoCachingFoundMark m = gc->FoundMarkRect();
    const int dx = gc->rect.left, dy = gc->rect.top;
    int green = 0, white = 0;
    for (int y = m.symbol.top; y < m.symbol.bottom; ++y)
      for (int x = m.symbol.left; x < m.symbol.right; ++x) {
        const QColor c = image.pixelColor(x + dx, y + dy);
        green += c.green() > 100 && c.red() < 80 && c.blue() < 90;
        white += c.lightness() > 230;
      }
    const int text =
        testing::CountPixels(image, m.text.left + dx, m.text.top + dy, m.text.right + dx, m.text.bottom + dy,
                             [](const QColor& c) { return c.green() > 90 && c.red() < 60 && c.blue() < 60; });
    return green > 40 && white > 4 && text > 10;
  };
  const std::vector<WaypointEntry>& entries = Manager::Instance().destinationWaypoints.entries;
  ASSERT_EQ(entries.size(), 4u);
  struct Case {
    std::size_t entry;
    bool found;
  } cases[] = {{0, false}, {1, true}, {2, false}, {1, true}, {3, false}};
  // The destination chosen by hand, not by the position update.
  gc->ToggleListPanel(true, false);
  for (const Case& c : cases) {
    const TourPoint point = entries[c.entry].point;
    Manager::Instance().SetDestination(point, tour, true);
    // The next fix redraws what changed.
    window->OnMessage(WM_GPS_FIX, 0, 0);
    const QImage image = shot();
    EXPECT_EQ(gc->FoundMarkShown(), c.found) << c.entry;
    EXPECT_EQ(marked(image), c.found) << c.entry;
    if (c.entry == 1) testing::SavePicture(image, dir, "geocaching-found");
  }
  // Logged now: the mark follows the field notes at the next fix.
  Visit visit;
  visit.code = u"GC3C";
  visit.utcSeconds = 1797588400;
  ASSERT_TRUE(FieldNotes(kNotes).Append(visit));
  window->OnMessage(WM_GPS_FIX, 0, 0);
  EXPECT_TRUE(marked(shot()));
  // With the guide off no texts and no mark.
  words.SetDestinationGuide(false);
  window->OnMessage(WM_GPS_FIX, 0, 0);
  frame->InvalidateShownViews(true);
  EXPECT_FALSE(marked(shot()));
}

}  // namespace
}  // namespace qf
