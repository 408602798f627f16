// "Log Visit..." in the real main window: the cache chosen in the roadbook
// or the destination, the dialog's visit in the field notes, the roadbook's
// found symbol.
#include <gtest/gtest.h>


#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "DialogDriving.h"
#include "PoiWindowFixture.h"
#include "app/QtVisitLog.h"
#include "io/CacheStatus.h"
#include "platform/DeviceFileSystem.h"
#include "pois/PoiStore.h"
#include "pois/VisitDialog.h"
#include "ui/ViewPictures.h"
#include "views/NavigationView.h"

namespace qf {
namespace {

constexpr std::int64_t k20261218T1005 = 1797588300;
constexpr const char16_t* kNotes = testing::kFieldNotesFile;

std::string Cache(const char* code, const char* name, double lat) {
  return std::string("<wpt lat=\"") + std::to_string(lat) + "\" lon=\"11\"><name>" + code +
         "</name><sym>Geocache</sym><groundspeak:cache><groundspeak:name>" + name +
         "</groundspeak:name><groundspeak:type>Traditional Cache</groundspeak:type></groundspeak:cache></wpt>\n";
}

class LogVisitTest : public testing::PoiWindowFixture {
 protected:
  LogVisitTest() {
    const std::uint32_t columns[] = {0x02D1, 0x02D2, 0x01E3, 0x08C4, 0x01E5};
    for (std::size_t i = 0; i < 5; ++i) words.SetColumn(i, columns[i]);
    UseFieldNotes();
  }

  // Two caches imported with their details, the list selected.
  Tour* ImportCaches() {
    return ImportHunt(
        "<?xml version=\"1.0\"?><gpx version=\"1.0\" xmlns:groundspeak=\"http://www.groundspeak.com/cache/1/0\">" +
        Cache("GC1", "Old Mill", 48.0) + Cache("GC2", "Bridge", 48.001) + "</gpx>");
  }
  void BeforeShow() override {
    PoiWindowFixture::BeforeShow();
    Hooks().logVisit = [this] { LogVisit(window.get(), *frame, k20261218T1005); };
  }
  NavigationView& Roadbook() { return *static_cast<NavigationView*>(frame->navigationView); }
  QString Cell(int row, int column) { return Roadbook().List()->model()->index(row, column).data().toString(); }
};

TEST_F(LogVisitTest, RoadbookRowLoggedAsFoundShowsTheFoundSymbol) {
  ImportCaches();
  MainWindow& w = Open(96, 240, 320);
  QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
  ASSERT_NE(Roadbook().List(), nullptr);
  ASSERT_EQ(Roadbook().List()->model()->rowCount(), 2);
  EXPECT_EQ(Cell(0, 2), "Geocache");
  EXPECT_EQ(Cell(1, 2), "Geocache");
  // The cursor to the second cache, then the command's key.
  QTest::keyClick(&w, Qt::Key_Down);
  QTest::keyClick(&w, Qt::Key_Down);
  bool shown = false;
  testing::WhenShown<VisitDialog>([&](VisitDialog& d) {
    shown = true;
    EXPECT_EQ(d.CodeEdit()->text(), "GC2");
    EXPECT_EQ(d.TimeEdit()->text(), "2026-12-18T10:05Z");
    QTest::keyClicks(d.TextEdit(), QStringLiteral("TFTC"));
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(shown);
  FieldNotes notes(kNotes);
  ASSERT_TRUE(notes.Load());
  ASSERT_EQ(notes.Visits().size(), 1u);
  EXPECT_EQ(FormatVisitLine(notes.Visits()[0]), "GC2,2026-12-18T10:05Z,Found it,\"TFTC\"");
  EXPECT_EQ(Cell(0, 2), "Geocache");
  EXPECT_EQ(Cell(1, 2), QString::fromLatin1(kFoundSymbol));
  // Drawn: the symbol cell of the found cache shows the found symbol's
  // white check mark on green; the other cache's does not.
  QTableView* list = Roadbook().List();
  list->clearSelection();
  list->setCurrentIndex({});
  QCoreApplication::processEvents();
  const QImage shot = list->viewport()->grab().toImage();
  testing::SavePicture(w.grab().toImage(), dir, "roadbook-found");
  // White pixels inside the box the symbol's green spans.
  const auto checkMark = [&](int row) {
    const QRect cell = list->visualRect(list->model()->index(row, 2));
    QRect box;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.green() > 100 && c.red() < 80 && c.blue() < 90) box |= QRect(x, y, 1, 1);
      }
    int white = 0;
    for (int y = box.top() + 1; y < box.bottom(); ++y)
      for (int x = box.left() + 1; x < box.right(); ++x) white += shot.pixelColor(x, y).lightness() > 220;
    return !box.isEmpty() && white > 4;
  };
  EXPECT_FALSE(checkMark(0));
  EXPECT_TRUE(checkMark(1));
}

TEST_F(LogVisitTest, DestinationIsLoggedAndWithoutOneTheUserIsTold) {
  Tour* tour = ImportCaches();
  MainWindow& w = Open(96, 240, 320);
  // No destination point yet, no roadbook: nothing to log.
  QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
  ASSERT_EQ(platform.messageBoxes.shown().size(), 2u);  // the import's summary, then this
  EXPECT_EQ(platform.messageBoxes.shown()[1].text, u"Choose a cache as destination or in the roadbook first.");
  // The first cache as destination; Cancel stores nothing.
  Manager::Instance().SetDestination(Manager::Instance().destinationWaypoints.entries[0].point, tour, true);
  testing::WhenShown<VisitDialog>([&](VisitDialog& d) {
    EXPECT_EQ(d.CodeEdit()->text(), "GC1");
    QTest::mouseClick(d.CancelButton(), Qt::LeftButton);
  });
  QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(std::filesystem::exists(dir / "device" / "My Documents" / "Quillfer" / "geocache_visits.txt"));
  bool logged = false;
  testing::WhenShown<VisitDialog>([&](VisitDialog& d) {
    logged = true;
    EXPECT_TRUE(d.OkButton()->isEnabled()) << d.CodeEdit()->text().toStdString();
    QTest::mouseClick(d.TypeButton(VisitType::Note), Qt::LeftButton, {},
                      QPoint(8, d.TypeButton(VisitType::Note)->height() / 2));
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  // The window is active again after the dialog, as when the user goes on.
  QApplication::setActiveWindow(&w);
  QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(logged);
  FieldNotes notes(kNotes);
  ASSERT_TRUE(notes.Load());
  ASSERT_EQ(notes.Visits().size(), 1u);
  EXPECT_EQ(notes.Visits()[0].code, u"GC1");
  EXPECT_EQ(notes.Visits()[0].type, VisitType::Note);
}

TEST_F(LogVisitTest, FirstVisitOnANewDeviceMakesTheDataFolder) {
  // A new device's data folder (the first search folder) does not exist
  // until something is kept there.
  constexpr char16_t kFreshNotes[] = u"\\My Documents\\New\\Data\\geocache_visits.txt";
  SetFieldNotesLocation(kFreshNotes);
  Tour* tour = ImportCaches();
  MainWindow& w = Open(96, 240, 320);
  Manager::Instance().SetDestination(Manager::Instance().destinationWaypoints.entries[1].point, tour, true);
  const std::size_t boxesBefore = platform.messageBoxes.shown().size();
  bool shown = false;
  testing::WhenShown<VisitDialog>([&](VisitDialog& d) {
    shown = true;
    QTest::keyClicks(d.TextEdit(), QStringLiteral("first find"));
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(shown);
  EXPECT_EQ(platform.messageBoxes.shown().size(), boxesBefore) << "no error box";
  EXPECT_TRUE(
      std::filesystem::is_regular_file(dir / "device" / "My Documents" / "New" / "Data" / "geocache_visits.txt"));
  FieldNotes notes(kFreshNotes);
  ASSERT_TRUE(notes.Load());
  ASSERT_EQ(notes.Visits().size(), 1u);
  EXPECT_EQ(notes.Visits()[0].code, u"GC2");
  EXPECT_EQ(notes.Visits()[0].text, u"first find");
}

}  // namespace
}  // namespace qf
