// The POI sheet's description page for a cache whose list keeps details:
// the header above the description, the description without its hint
// tail, the hint encoded until decoded (remembered per cache), the logs;
// the tour file's texts as they were after OK. Without details the page is
// as before.
#include <gtest/gtest.h>


#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "PoiWindowFixture.h"
#include "io/CacheStatus.h"
#include "platform/StringTable.h"
#include "pois/FieldNotes.h"
#include "ui/ViewPictures.h"
#include "views/NavigationView.h"

namespace qf {
namespace {

// Each test drives the sheet the way a user does. The fixture imports a GPX text with two
// waypoints as a tour, a test opens the main window and taps a roadbook row, and the queued steps
// then look up the sheet's widgets by object name. The steps end the sheet through Ok or reject,
// and what counts afterwards is the text read back from the tour file, not what the widgets
// showed. Reopening the same row shows which choices outlive a sheet.
constexpr const char16_t* kNotes = testing::kFieldNotesFile;

// The first waypoint carries all the details and becomes row 0; the second has only a desc and
// becomes row 1. The attribute with inc 0 is the one the header must show negated, and the
// brackets in the hint mark text that encoding leaves alone.
constexpr char kGpx[] =
    "<?xml version=\"1.0\"?><gpx version=\"1.0\" xmlns:groundspeak=\"http://www.groundspeak.com/cache/1/0\">"
    "<wpt lat=\"48.0\" lon=\"11\"><name>GC1234</name><sym>Geocache</sym><groundspeak:cache>"
    "<groundspeak:name>Old Mill</groundspeak:name><groundspeak:owner>Owl</groundspeak:owner>"
    "<groundspeak:type>Traditional Cache</groundspeak:type><groundspeak:container>Regular</groundspeak:container>"
    "<groundspeak:difficulty>2</groundspeak:difficulty><groundspeak:terrain>3.5</groundspeak:terrain>"
    "<groundspeak:attributes><groundspeak:attribute id=\"1\" inc=\"1\">Dogs</groundspeak:attribute>"
    "<groundspeak:attribute id=\"24\" inc=\"0\">Wheelchair accessible</groundspeak:attribute></groundspeak:attributes>"
    "<groundspeak:long_description html=\"False\">Walk along the river to the old mill.</groundspeak:long_description>"
    "<groundspeak:encoded_hints>Under the stone [left]</groundspeak:encoded_hints>"
    "<groundspeak:logs><groundspeak:log><groundspeak:date>2017-11-11T01:44:14Z</groundspeak:date>"
    "<groundspeak:type>Found it</groundspeak:type><groundspeak:finder>Ann</groundspeak:finder>"
    "<groundspeak:text>Quick find, TFTC</groundspeak:text></groundspeak:log></groundspeak:logs>"
    "</groundspeak:cache></wpt>"
    "<wpt lat=\"48.001\" lon=\"11\"><name>PK1234</name><desc>Parking</desc><sym>Parking Area</sym></wpt></gpx>";

// Opening the window is left to each test, so that a language module can be loaded before any
// window exists.
class CacheDetailsSheetTest : public testing::PoiWindowFixture {
 protected:
  CacheDetailsSheetTest() {
    const std::uint32_t columns[] = {0x02D1, 0x02D2, 0x01E3, 0x08C4, 0x01E5};
    for (std::size_t i = 0; i < 5; ++i) words.SetColumn(i, columns[i]);
    UseFieldNotes();
    tour = ImportHunt(kGpx);
  }
  // The cast is unchecked: it relies on the frame's navigationView being a NavigationView.
  NavigationView& Roadbook() { return *static_cast<NavigationView*>(frame->navigationView); }
  // Taps the roadbook row; the sheet goes to steps.
  void OpenSheet(MainWindow& w, int row, std::function<void(QDialog&)> steps) {
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_3, Qt::ControlModifier);
    QTableView* table = Roadbook().List();
    // ASSERT_NE leaves only this helper, which must return void for it; the calling test carries
    // on.
    ASSERT_NE(table, nullptr);
    // The steps have to be queued before the click, because the sheet is opened, driven and closed
    // before the click returns.
    drivers.push_back(std::move(steps));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 3)).center());
    // Steps still queued never ran, and without this check their expectations would be skipped
    // silently.
    EXPECT_TRUE(drivers.empty());
  }
  WString StoredDescription(int index) {
    // The offset is taken from the manager on every call, so a read after OK uses the reference
    // held then. The index is not range checked.
    const std::uint32_t offset =
        Manager::Instance().destinationWaypoints.entries[static_cast<std::size_t>(index)].ref.offset;
    WString name, description;
    ReadPointTexts(tour, offset, &name, &description);
    return description;
  }

  Tour* tour = nullptr;
};

TEST_F(CacheDetailsSheetTest, HeaderHintEncodedUntilDecodedAndTheTextsStayInTheFile) {
  const WString before = StoredDescription(0);
  // The stored form is the description, an empty line, then HINT: and the plain hint. Later
  // comparisons build on it, so a mismatch ends the test here.
  ASSERT_EQ(before, u"Walk along the river to the old mill.\r\n\r\nHINT: Under the stone [left]");
  FieldNotes notes(kNotes);
  // 1797588300 is 2026-12-18 10:05 UTC, the date expected in the header; the log by Ann from 2017
  // must not supply it.
  ASSERT_TRUE(notes.Append({u"GC1234", 1797588300, VisitType::Found, u"", u""}));
  MainWindow& w = Open(96, 240, 320);
  OpenSheet(w, 0, [&](QDialog& sheet) {
    auto* header = testing::Find<QLabel>(sheet, "CacheHeader");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(),
              QString::fromUtf16(u"GC1234 \u00B7 Traditional \u00B7 Regular \u00B7 D 2 / T 3.5 \u00B7 by Owl\n"
                                 u"Dogs, no Wheelchair accessible\n\u2714 Found it 2026-12-18"));
    EXPECT_EQ(testing::Find<QPlainTextEdit>(sheet, "Description")->toPlainText(),
              "Walk along the river to the old mill.");
    auto* hint = testing::Find<QLabel>(sheet, "Hint");
    auto* decode = testing::Find<QPushButton>(sheet, "DecodeHint");
    // Letters move 13 places and keep their case, so U becomes H and n becomes a, while [left]
    // stays readable.
    EXPECT_EQ(hint->text(), "Haqre gur fgbar [left]");
    EXPECT_EQ(decode->text(), "Decode");
    EXPECT_NE(testing::Find<QPlainTextEdit>(sheet, "Logs")->toPlainText().indexOf("Quick find, TFTC"), -1);
    testing::SavePicture(sheet.grab().toImage(), dir, "sheet-hint-encoded");
    QTest::mouseClick(decode, Qt::LeftButton);
    EXPECT_EQ(hint->text(), "Under the stone [left]");
    EXPECT_EQ(decode->text(), "Encode");
    testing::SavePicture(sheet.grab().toImage(), dir, "sheet-hint-decoded");
    QTest::mouseClick(testing::Find<QPushButton>(sheet, "Ok"), Qt::LeftButton);
  });
  // OK without a change keeps the file's text, hint appended.
  EXPECT_EQ(StoredDescription(0), before);
  // The choice is remembered for this cache.
  OpenSheet(w, 0, [&](QDialog& sheet) {
    EXPECT_EQ(testing::Find<QLabel>(sheet, "Hint")->text(), "Under the stone [left]");
    // An edited description is stored with the hint appended again.
    auto* text = testing::Find<QPlainTextEdit>(sheet, "Description");
    // Without the move to the end, the typed words could land elsewhere than after "mill."
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral(" Bring a torch."));
    // This switches the hint back to encoded before OK, so the next check proves that the file
    // gets the plain hint whatever the label shows.
    QTest::mouseClick(testing::Find<QPushButton>(sheet, "DecodeHint"), Qt::LeftButton);
    QTest::mouseClick(testing::Find<QPushButton>(sheet, "Ok"), Qt::LeftButton);
  });
  EXPECT_EQ(StoredDescription(0),
            u"Walk along the river to the old mill. Bring a torch.\r\n\r\nHINT: Under the stone [left]");
  OpenSheet(w, 0, [&](QDialog& sheet) {
    // The remembered choice follows the last toggle in both directions.
    EXPECT_EQ(testing::Find<QLabel>(sheet, "Hint")->text(), "Haqre gur fgbar [left]");
    sheet.reject();
  });
}

TEST_F(CacheDetailsSheetTest, WithoutDetailsThePageIsAsBefore) {
  MainWindow& w = Open(96, 240, 320);
  // The parking waypoint has no details.
  OpenSheet(w, 1, [&](QDialog& sheet) {
    // findChild is used because null is the wanted answer here.
    EXPECT_EQ(sheet.findChild<QLabel*>("CacheHeader"), nullptr);
    EXPECT_EQ(sheet.findChild<QLabel*>("Hint"), nullptr);
    EXPECT_EQ(testing::Find<QPlainTextEdit>(sheet, "Description")->toPlainText(), "Parking");
    sheet.reject();
  });
}

TEST_F(CacheDetailsSheetTest, GermanAndDesktopPictures) {
  std::filesystem::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", dir / "program" / "ZubDEU.DLL");
  ASSERT_TRUE(LoadLanguageModule(u"DEU"));
  MainWindow& w = Open(96, 800, 600);
  OpenSheet(w, 0, [&](QDialog& sheet) {
    EXPECT_EQ(testing::Find<QPushButton>(sheet, "DecodeHint")->text(), QString::fromUtf8("Entschlüsseln"));
    // Only the negating word is translated; the attribute's name comes from the GPX text.
    EXPECT_NE(testing::Find<QLabel>(sheet, "CacheHeader")->text().indexOf("kein Wheelchair accessible"), -1);
    // The owner after the German word, never the English one.
    const QString header = testing::Find<QLabel>(sheet, "CacheHeader")->text();
    EXPECT_NE(header.indexOf(QString::fromUtf16(u"\u00B7 von Owl")), -1) << header.toStdString();
    // The spaces around the word keep it from matching inside a longer one.
    EXPECT_EQ(header.indexOf(" by "), -1) << header.toStdString();
    testing::SavePicture(sheet.grab().toImage(), dir, "sheet-hint-de-desktop");
    sheet.reject();
  });
  // The other tests expect English texts such as Decode, so the German module must not stay
  // loaded.
  ReleaseLanguageModule();
}

}  // namespace
}  // namespace qf
