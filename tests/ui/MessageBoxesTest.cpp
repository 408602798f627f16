// The message boxes of the Qt platform in a demonstration on a display:
// each box is on the screen and presses its default button itself when its
// time has come (a test clock here); someone who answers first wins.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTextDocument>

#include "app/QtPlatform.h"
#include "app/QtText.h"
#include "ui/DialogDriving.h"

namespace qf {
namespace {

// The test's clock: holds what the boxes ask to run later until the test
// lets the time pass.
struct LaterQueue {
  struct Entry {
    QPointer<QObject> context;
    int ms;
    std::function<void()> fn;
  };
  std::vector<Entry> entries;

  QtMessageBoxes::Later Hook() {
    return [this](QObject* context, int ms, std::function<void()> fn) {
      entries.push_back({context, ms, std::move(fn)});
    };
  }
  void Pass() {
    std::vector<Entry> due;
    due.swap(entries);
    for (Entry& e : due)
      if (e.context != nullptr) e.fn();
  }
};

MessageBoxRequest Request(MessageButtons buttons, int defaultButton) {
  MessageBoxRequest r;
  r.text = u"0 track points and 4 waypoints/POI's imported!";
  r.caption = u"Tour Import";
  r.buttons = buttons;
  r.defaultButton = defaultButton;
  return r;
}

TEST(DemoMessageBoxes, ShownBoxAnswersWithItsDefaultButtonOnlyWhenItsTimeHasCome) {
  struct Case {
    MessageButtons buttons;
    int defaultButton;
    MessageAnswer expected;
  };
  const Case cases[] = {
      {MessageButtons::Ok, 0, MessageAnswer::Ok},
      {MessageButtons::YesNo, 1, MessageAnswer::No},
      {MessageButtons::YesNoCancel, 2, MessageAnswer::Cancel},
      {MessageButtons::OkCancel, 0, MessageAnswer::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.buttons));
    LaterQueue clock;
    QtMessageBoxes boxes;
    boxes.AnswerShownBoxesAfter(3000, clock.Hook());
    bool visibleWhenAnswering = false;
    boxes.OnSelfAnswer([&](QWidget& box) { visibleWhenAnswering = box.isVisible(); });
    bool driven = false;
    testing::WhenShown<QMessageBox>([&](QMessageBox& box) {
      driven = true;
      EXPECT_EQ(box.text(), QStringLiteral("0 track points and 4 waypoints/POI's imported!"));
      ASSERT_EQ(clock.entries.size(), 1u);
      EXPECT_EQ(clock.entries[0].ms, 3000);
      // Before its time the box stays.
      QApplication::processEvents();
      EXPECT_TRUE(box.isVisible());
      clock.Pass();
      EXPECT_FALSE(box.isVisible());
    });
    EXPECT_EQ(boxes.Show(Request(c.buttons, c.defaultButton)), c.expected);
    EXPECT_TRUE(driven);
    EXPECT_TRUE(visibleWhenAnswering);
  }
}

TEST(DemoMessageBoxes, AnAnswerGivenFirstStandsAndOutsideADemonstrationNothingAnswersItself) {
  for (const bool demonstration : {true, false}) {
    SCOPED_TRACE(demonstration);
    LaterQueue clock;
    QtMessageBoxes boxes;
    if (demonstration) boxes.AnswerShownBoxesAfter(3000, clock.Hook());
    int selfAnswers = 0;
    boxes.OnSelfAnswer([&](QWidget&) { ++selfAnswers; });
    testing::WhenShown<QMessageBox>([&](QMessageBox& box) {
      EXPECT_EQ(clock.entries.size(), demonstration ? 1u : 0u);
      box.button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(boxes.Show(Request(MessageButtons::YesNo, 1)), MessageAnswer::Yes);
    // The time passes after the box has gone: nothing more happens.
    clock.Pass();
    EXPECT_EQ(selfAnswers, 0);
  }
}

// The window manager writes the caption into the box's title bar beside
// its buttons: a box as narrow as a short text cut "Auto Config GPS" to
// "A... PS". Every box is wide enough for its caption.
TEST(MessageBoxes, BoxIsWideEnoughForItsCaption) {
  for (const char16_t* caption : {u"Auto Config GPS", u"Tour Import", u"Error while writing the field notes"}) {
    MessageBoxRequest r;
    r.caption = caption;
    r.text = u"x";
    QtMessageBoxes boxes;
    int width = 0;
    int needed = 0;
    testing::WhenShown<QMessageBox>([&](QMessageBox& box) {
      QFont bold = box.font();
      bold.setBold(true);
      needed = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 100;
      width = box.width();
      box.button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(boxes.Show(r), MessageAnswer::Ok);
    EXPECT_GE(width, needed) << ToUtf8(caption);
  }
}

// What a label shows, without the zero-width breaks.
QString Shown(const QLabel* label) { return label->text().remove(QChar(0x200B)); }

// A box about a file shows the file's name on a line of its own above the
// message, whose text stays as it is; a box about no file shows only it.
// A long name or path wraps instead of running off a handheld's screen.
TEST(MessageBoxes, ABoxAboutAFileNamesItAboveTheMessage) {
  struct Case {
    WString subject;
    QString name;  // the line above; empty: none
  };
  const Case cases[] = {
      {u"\\Storage Card\\Caches\\GC12 <Mill>.gpx", "GC12 <Mill>.gpx"},  // as written, not as markup
      {u"hunt.loc", "hunt.loc"},
      {u"\\pq\\pocket_query_20270104_Innenstadt_Runde.gpx", "pocket_query_20270104_Innenstadt_Runde.gpx"},
      {u"\\pq\\GCQUERYWITHOUTANYSEPARATORATALL.gpx", "GCQUERYWITHOUTANYSEPARATORATALL.gpx"},
      // Wider than the test's screen.
      {u"\\pq\\" + std::u16string(60, u'N') + u"_" + std::u16string(60, u'W') + u".gpx",
       QString(60, 'N') + "_" + QString(60, 'W') + ".gpx"},
      {u"", ""},
  };
  const QString message = QStringLiteral("Error GPS file!\r\nLine=1 Column=0, err=3, no element found");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    MessageBoxRequest r;
    r.caption = u"Tour Import";
    r.text = FromQ(message);
    r.subject = c.subject;
    QtMessageBoxes boxes;
    testing::WhenShown<QMessageBox>([&](QMessageBox& box) {
      auto* top = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      auto* below = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
      ASSERT_NE(top, nullptr);
      if (c.name.isEmpty()) {
        EXPECT_EQ(top->text(), message);
        EXPECT_TRUE(below == nullptr || !below->isVisible());
      } else {
        EXPECT_EQ(Shown(top), c.name);
        EXPECT_EQ(top->textFormat(), Qt::PlainText);
        // A name wider than the screen takes more lines, the box stays on it.
        const int screenWidth = box.screen()->availableGeometry().width();
        EXPECT_LE(box.width(), screenWidth);
        if (top->fontMetrics().horizontalAdvance(c.name) > screenWidth) {
          EXPECT_GE(top->height(), 2 * top->fontMetrics().height());
        }
        ASSERT_NE(below, nullptr);
        EXPECT_EQ(below->text(), message);
        EXPECT_TRUE(below->isVisible());
        EXPECT_LE(top->mapTo(&box, QPoint(0, top->height())).y(), below->mapTo(&box, QPoint(0, 0)).y());
      }
      box.button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(boxes.Show(r), MessageAnswer::Ok);
  }
}

// On a handheld's screen the box spans the screen, yet the window manager
// gives the caption only what its icon and buttons leave and cuts a long
// one ("GPS auto...figurieren"): such a caption heads the box's text,
// whole; a short one and any caption on a wide screen stay in the title bar
// alone. The message stays as written (no markup taken from it).
TEST(MessageBoxes, OnAHandheldScreenALongCaptionHeadsTheText) {
  struct Case {
    QString caption;
    QString text;
    int screen;
    bool heading;
  };
  const QString german = QString::fromUtf8("GPS automatisch konfigurieren");
  const QString failed = QString::fromUtf8("Kein GPS gefunden\r\nBitte pr\u00fcfen Sie das Ger\u00e4t");
  const Case cases[] = {
      {german, failed, 240, true},
      {german, "3 < 4 & 5 > 2", 240, true},
      {"Tour-Import", failed, 240, false},
      {german, failed, 800, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption.toStdString() + " at " + std::to_string(c.screen));
    QMessageBox box(QMessageBox::Information, c.caption, c.text, QMessageBox::Ok);
    FitBoxToCaption(box, c.screen);
    box.show();
    QCoreApplication::processEvents();
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    QTextDocument shown;
    shown.setHtml(label->text());
    if (c.heading) {
      ASSERT_EQ(label->textFormat(), Qt::RichText);
      EXPECT_EQ(shown.toPlainText(), c.caption + "\n" + QString(c.text).replace("\r\n", "\n"));
      EXPECT_TRUE(label->text().startsWith("<b>")) << "the caption in bold";
    } else {
      EXPECT_EQ(label->text(), c.text);
    }
    EXPECT_EQ(box.windowTitle(), c.caption) << "the title bar keeps it too";
    box.button(QMessageBox::Ok)->click();
    EXPECT_FALSE(box.isVisible());
  }
}

}  // namespace
}  // namespace qf
