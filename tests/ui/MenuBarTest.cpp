// The main window's menu bar with real widgets: the clock's own place, the
// buttons' pictures at both scales, check items and shortcuts in the menus,
// the hint when the bar is hidden, and the German texts with the Tools
// menu's access key.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <filesystem>
#include <string>

#include "MainWindowFixture.h"
#include "app/QtMainMenuBar.h"
#include "app/QtStringTableTranslator.h"
#include "app/QtShellServices.h"
#include "platform/StringTable.h"
#include "ui/ViewPictures.h"

namespace qf {
namespace {

class MenuBarTest : public testing::MainWindowFixture {
 protected:
  ~MenuBarTest() override { ReleaseLanguageModule(); }

  void UseGerman() {
    std::filesystem::create_directories(dir / "program");
    std::filesystem::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", dir / "program" / "ZubDEU.DLL",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(LoadLanguageModule(u"DEU"));
  }

  QToolButton* Button(const char* name) const {
    return window->MenuBarWidget()->findChild<QToolButton*>(QString::fromLatin1(name));
  }

  // The menu that opens within a second, closed again (null: none).
  static QMenu* OpenedMenu() { return testing::WaitForOpenedMenu(1000); }
};

// The clock sits right of every button and draws its text in English and
// German, on the handheld's 240 pixels too (where the German Dim button
// shows its sun alone), and the buttons keep their own pictures: the
// full-screen button's white corner and the Dim button's yellow sun, at
// scale 2 and in a wide window at scale 1.
TEST_F(MenuBarTest, ClockHasItsOwnPlaceAndButtonsKeepTheirPictures) {
  struct Case {
    int dpi, width, height;
    bool german;
    bool dimTextShown;
  };
  const Case cases[] = {
      {192, 480, 640, false, true}, {96, 480, 320, false, true}, {96, 240, 320, false, true},
      {192, 480, 640, true, false}, {96, 480, 320, true, true},  {96, 240, 320, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi, " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                 (c.german ? ", German" : ", English"));
    window.reset();
    if (c.german)
      UseGerman();
    else
      ReleaseLanguageModule();
    words.Set(OptionWord::Cfg8, kCfg8BacklightControl | (5u << kCfg8NormalLevelShift) | (1u << kCfg8DimmedLevelShift));
    MainWindow& w = Open(c.dpi, c.width, c.height);
    frame->backlightLevel = frame->NormalLevel();
    w.MenuBar()->SetClockText(QtShellServices::ClockText());
    QCoreApplication::processEvents();
    const int s = frame->scale;
    QWidget* clock = w.MenuBar()->Clock();
    ASSERT_NE(clock, nullptr);
    for (QToolButton* button : w.MenuBarWidget()->findChildren<QToolButton*>()) {
      EXPECT_FALSE(button->geometry().intersects(clock->geometry())) << button->objectName().toStdString();
      EXPECT_LE(button->geometry().right(), clock->geometry().left());
    }
    const QImage bar = w.MenuBarWidget()->grab().toImage();
    testing::SavePicture(bar, dir,
                         ("menubar-" + std::to_string(c.dpi) + "-" + std::to_string(c.width) + (c.german ? "-de" : ""))
                             .c_str());
    const QPoint full = Button("ImageButton4")->geometry().topLeft();
    // The icon (16 x 16 times the scale) is centred in its 20 x 20 button;
    // its top-left corner line runs down from (1, 1).
    EXPECT_EQ(bar.pixelColor(full + QPoint(3 * s, 4 * s)), QColor(Qt::white));
    const QRect dim = Button("DimButton")->geometry();
    const int sunX = c.dimTextShown ? dim.left() + 5 * s : dim.center().x();
    EXPECT_EQ(bar.pixelColor(sunX, dim.center().y()), QColor(255, 210, 0));
    // The Dim text: black pixels right of the sun, or none and a tool tip.
    bool dark = false;
    for (int x = dim.left() + 10 * s; x < dim.right() && !dark; ++x)
      for (int y = dim.top(); y <= dim.bottom() && !dark; ++y) dark = bar.pixelColor(x, y).lightness() < 60;
    EXPECT_EQ(dark, c.dimTextShown);
    EXPECT_EQ(Button("DimButton")->toolTip().isEmpty(), c.dimTextShown);
    EXPECT_EQ(w.MenuBar()->ClockText(), "12:00");
    // The clock's whole text is drawn in its own place: light pixels in
    // its first and its last quarter.
    const QRect place = clock->geometry();
    const int textWidth = clock->fontMetrics().horizontalAdvance(QStringLiteral("12:00"));
    ASSERT_GE(place.width(), textWidth);
    const int left = place.center().x() - textWidth / 2;
    auto lightIn = [&](int from, int to) {
      for (int x = from; x <= to; ++x)
        for (int y = place.top(); y <= place.bottom(); ++y)
          if (bar.pixelColor(x, y).lightness() > 200) return true;
      return false;
    };
    EXPECT_TRUE(lightIn(left, left + textWidth / 4));
    EXPECT_TRUE(lightIn(left + 3 * textWidth / 4, left + textWidth - 1));
    EXPECT_LE(place.right(), bar.width() - 1);
  }
}

TEST_F(MenuBarTest, OnlyViewsAreCheckItemsAndMenusShowTheirShortcuts) {
  MainWindow& w = Open(96, 240, 320);
  int views = 0;
  for (QMenu* menu : {w.ViewMenu(), w.MenuBar()->ToolsMenu(), w.CacheMenu()})
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      const unsigned id = a->data().toUInt();
      const bool view = id >= kCmdTracking && id <= kCmdNmea;
      EXPECT_EQ(a->isCheckable(), view) << id;
      views += view ? 1 : 0;
    }
  EXPECT_EQ(views, 6);
  auto text = [&](QMenu* menu, unsigned id) {
    for (QAction* a : menu->actions())
      if (a->data().toUInt() == id) return a->text();
    return QString();
  };
  EXPECT_EQ(text(w.ViewMenu(), kCmdSatellites), "Satellites\tCtrl+5");
  EXPECT_EQ(text(w.ViewMenu(), kCmdExit), "Exit\tCtrl+Q");
  EXPECT_EQ(text(w.ViewMenu(), kCmdOptions), "Options\tCtrl+E");
  EXPECT_EQ(text(w.CacheMenu(), kCmdImport), "Import Cache list\tCtrl+I");
  EXPECT_EQ(text(w.MenuBar()->ToolsMenu(), kCmdManager), "Manager");
}

// The first hide of a start says how to get the bar back; later ones do
// not, and the notice goes by itself.
TEST_F(MenuBarTest, FirstHideSaysHowToBringTheBarBack) {
  MainWindow& w = Open(96, 240, 320);
  QWindow* win = w.windowHandle();
  ASSERT_NE(win, nullptr);
  win->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  QTest::keyClick(win, Qt::Key_Escape);
  EXPECT_FALSE(w.MenuBarWidget()->isVisible());
  auto* notice = qobject_cast<QLabel*>(w.Notice());
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->text().contains("Escape")) << notice->text().toStdString();
  EXPECT_TRUE(notice->text().contains("double-tap")) << notice->text().toStdString();
  // Inside the window, above where the bar was.
  EXPECT_EQ(notice->mapTo(&w, QPoint(0, notice->height())).y(), w.height());
  platform.timers.Advance(kNoticeMs);
  EXPECT_FALSE(notice->isVisible());
  QTest::keyClick(win, Qt::Key_2);
  EXPECT_TRUE(w.MenuBarWidget()->isVisible());
  QTest::mouseClick(Button("ImageButton4"), Qt::LeftButton);  // the full-screen button
  EXPECT_FALSE(w.MenuBarWidget()->isVisible());
  EXPECT_FALSE(notice->isVisible());
}

// The accelerators after the menu texts name their modifier in the
// program's language, as Qt's translator is installed at start.
TEST_F(MenuBarTest, ShortcutsNameTheModifierInTheProgramsLanguage) {
  QtStringTableTranslator translator;
  QCoreApplication::installTranslator(&translator);
  UseGerman();
  MainWindow& w = Open(96, 240, 320);
  auto text = [](QMenu* menu, unsigned id) {
    for (QAction* a : menu->actions())
      if (a->data().toUInt() == id) return a->text().section(QLatin1Char('\t'), 1);
    return QString();
  };
  EXPECT_EQ(text(w.ViewMenu(), kCmdTracking), "Strg+1");
  EXPECT_EQ(text(w.CacheMenu(), kCmdLogVisit), "Strg+L");
  EXPECT_EQ(text(w.ViewMenu(), kCmdInfo), "Alt+/");
  EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X).toString(QKeySequence::NativeText), "Strg+Umschalt+X");
  // In English the modifiers keep their names.
  ReleaseLanguageModule();
  EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X).toString(QKeySequence::NativeText), "Ctrl+Shift+X");
  QCoreApplication::removeTranslator(&translator);
}

// At 240 pixels the German "Cache" menu with its accelerators is wider than
// the screen; opened by its button it leaves them out and fits. The English
// one fits with them.
TEST_F(MenuBarTest, MenuTooWideForTheWindowLeavesOutTheAccelerators) {
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german);
    if (german) UseGerman();
    MainWindow& w = Open(96, 240, 320);
    QMenu* cache = w.CacheMenu();
    int width = 0;
    QStringList texts;
    QTimer::singleShot(0, cache, [&] {
      width = cache->width();
      for (QAction* a : cache->actions())
        if (!a->isSeparator()) texts << a->text();
      cache->close();
    });
    QTest::mouseClick(static_cast<QToolButton*>(cache->parentWidget()), Qt::LeftButton);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_LE(width, 240);
    const QString import = german ? QStringLiteral("Cache-Liste importieren") : QStringLiteral("Import Cache list\tCtrl+I");
    EXPECT_TRUE(texts.contains(import)) << texts.join(QLatin1Char('|')).toStdString();
    // The keys still work, and a wider window shows them again.
    window->resize(480, 640);
    QTimer::singleShot(0, cache, [&] {
      texts.clear();
      for (QAction* a : cache->actions())
        if (!a->isSeparator()) texts << a->text();
      cache->close();
    });
    QTest::mouseClick(static_cast<QToolButton*>(cache->parentWidget()), Qt::LeftButton);
    EXPECT_TRUE(texts.contains(german ? QStringLiteral("Cache-Liste importieren\tCtrl+I")
                                      : QStringLiteral("Import Cache list\tCtrl+I")))
        << texts.join(QLatin1Char('|')).toStdString();
    window.reset();
  }
}

// German: every text of the bar and its menus from the German table, the
// Dim button within a 240-pixel bar (its text in the tool tip there, see
// above), and action 14 opens "Extras" with its own letter.
TEST_F(MenuBarTest, GermanTextsFitAndActionFourteenOpensExtras) {
  UseGerman();
  MainWindow& w = Open(96, 240, 320);
  testing::SavePicture(w.grab().toImage(), dir, "main-german-240");
  EXPECT_EQ(w.width(), 240);
  EXPECT_LE(w.MenuBarWidget()->minimumSizeHint().width(), 240);
  QToolButton* dim = Button("DimButton");
  EXPECT_EQ(dim->text(), "Dimmen");
  EXPECT_EQ(dim->toolTip(), "Dimmen");
  EXPECT_LE(dim->geometry().right(), w.MenuBarWidget()->width() - 1);
  for (QMenu* menu : {w.ViewMenu(), w.MenuBar()->ToolsMenu(), w.CacheMenu()})
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      const unsigned id = a->data().toUInt();
      const QString own = a->text().section(QLatin1Char('\t'), 0, 0);
      EXPECT_EQ(own.toStdU16String(), LoadString(id)) << id;
    }
  EXPECT_EQ(w.ViewMenu()->actions()[4]->text().section(QLatin1Char('\t'), 0, 0), "Satelliten");
  EXPECT_EQ(w.MenuBar()->ToolsAccessLetter(), QChar(u'E'));

  QWindow* win = w.windowHandle();
  win->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  frame->ShowMenuBar(false);
  w.RunButtonAction(14);
  EXPECT_TRUE(frame->menuBarShown);
  QMenu* opened = OpenedMenu();
  ASSERT_NE(opened, nullptr);
  ASSERT_FALSE(opened->actions().isEmpty());
  EXPECT_EQ(opened->actions().front()->data().toUInt(), kCmdManager);
}

}  // namespace
}  // namespace qf
