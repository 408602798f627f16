// The main window with real widgets on the offscreen platform: layout,
// posted receiver messages, keys and button actions, the touch lock with
// synthetic taps, the hand-over, and a picture of the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MainWindowFixture.h"
#include "app/AppHooks.h"
#include "app/MainWindow.h"
#include "app/NewTourDialog.h"
#include "app/QtPlatform.h"
#include "app/QtSingleInstance.h"
#include "gps/GpsPort.h"
#include "gps/Nmea.h"
#include "gps/Sirf.h"
#include "platform/Backlight.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "tests/gps/PortPeers.h"
#include "ui/ViewPictures.h"
#include "views/GeoCachingView.h"

namespace qf {
namespace {

using MainWindowTest = testing::MainWindowFixture;

QAction* MenuAction(QMenu* menu, unsigned id) {
  for (QAction* a : menu->actions())
    if (a->data().toUInt() == id) return a;
  return nullptr;
}

TEST_F(MainWindowTest, BothInfoRowsAtScale2) {
  words.SetInfoRows(true, true);
  // 192 dpi is twice the 96 of the other tests and gives scale 2. Two rows of 18 pixels then take
  // 2 * 18 * 2 = 72.
  MainWindow& w = Open(192, 480, 640);
  ASSERT_TRUE(w.InfoWindow()->isVisible());
  EXPECT_EQ(w.InfoWindow()->geometry(), QRect(0, 0, 480, 72));
  const ViewRect client = w.MainClientRect();
  // The view area starts under the rows and loses exactly their height, so the two neither overlap
  // nor leave a gap.
  EXPECT_EQ(w.ViewArea()->geometry(), QRect(0, 72, 480, client.Height() - 72));
  // The bar's 26 pixels at scale 1, doubled.
  EXPECT_EQ(w.MenuBarWidget()->height(), 52);

  words.SetInfoRows(false, false);
  // Changing the option words moves nothing by itself; the layout pass reads them and places the
  // windows anew.
  frame->LayoutViews();
  EXPECT_FALSE(w.InfoWindow()->isVisible());
  EXPECT_EQ(w.ViewArea()->geometry().top(), 0);
}

TEST_F(MainWindowTest, FullScreenGivesTheMenuBarsRowsToTheViews) {
  MainWindow& w = Open(96, 240, 320);
  // Taken before the command, so that the test checks the gain and not a fixed height.
  const int before = w.ViewArea()->height();
  w.OnCommand(kCmdFullScreen);
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.MenuBarWidget()->isVisible());
  EXPECT_EQ(w.ViewArea()->height(), before + 26);
}

TEST_F(MainWindowTest, PostedFixFromAnotherThreadReachesTheWindow) {
  MainWindow& w = Open(96, 240, 320);
  QtMessagePoster poster;
  poster.Post(WM_GPS_FIX, 0, 0);  // no target yet: dropped
  poster.SetTarget(&w);
  std::thread reader([&] { poster.Post(WM_GPS_FIX, 0, 0); });
  // After the join the message is certainly queued, yet the window must not have seen it: the
  // checks that follow prove that Post does not call the handler from the other thread.
  reader.join();
  EXPECT_TRUE(w.Initialising());
  EXPECT_EQ(w.PositionUpdates(), 0);
  // Delivers the events waiting for this window, here on the thread that owns it.
  QCoreApplication::sendPostedEvents(&w);
  // Exactly 1: the message posted before there was a target was not kept for later.
  EXPECT_EQ(w.PositionUpdates(), 1);
  EXPECT_FALSE(w.Initialising());
}

TEST_F(MainWindowTest, TickWithoutReceiverClearsTheFixAndUpdates) {
  MainWindow& w = Open(96, 240, 320);
  EXPECT_TRUE(platform.timers.IsRunning(kTickTimerId));
  // Leftovers of an earlier fix. The tick has to wipe them, or the views would go on showing a
  // speed without a receiver.
  CurrentFix().position.satsUsed = 7;
  CurrentFix().position.speed = 500;
  CurrentFix().smoothedSpeed = 500;
  frame->userActivity = true;
  platform.timers.Advance(500);
  EXPECT_EQ(CurrentFix().position.satsUsed, 0);
  EXPECT_EQ(CurrentFix().position.speed, 0u);
  EXPECT_EQ(CurrentFix().smoothedSpeed, 0) << "the speed the views show";
  EXPECT_FALSE(frame->userActivity);
  EXPECT_EQ(w.PositionUpdates(), 1);
}

TEST_F(MainWindowTest, ViewCommandsAndButtonActionSixteen) {
  MainWindow& w = Open(96, 240, 320);
  words.SetDestinationGuide(false);
  w.RunButtonAction(12);
  EXPECT_EQ(frame->currentView, kCmdRoadbook);
  const unsigned cycle[] = {kCmdGeoCaching, kCmdSatellites, kCmdNmea, kCmdTracking, kCmdProfile, kCmdRoadbook};
  for (unsigned expected : cycle) {
    w.RunButtonAction(16);
    EXPECT_EQ(frame->currentView, expected);
    EXPECT_EQ(words.LastView(), expected - kCmdTracking);
  }
  EXPECT_FALSE(words.DestinationGuide());  // not from the key
  w.OnCommand(kCmdSatellites);
  w.OnCommand(kCmdGeoCaching);
  EXPECT_TRUE(words.DestinationGuide());  // from the menu
  EXPECT_TRUE(frame->IsViewShown(frame->geoCachingView));
}

TEST_F(MainWindowTest, FirstKeyAfterDimmingIsIgnored) {
  MainWindow& w = Open(96, 240, 320);
  frame->dimmed = true;
  // This key just ends the dimming. The same key again then has its normal effect, the full
  // screen.
  w.OnKeyDown('2');
  EXPECT_FALSE(frame->fullScreen);
  EXPECT_FALSE(frame->dimmed);
  w.OnKeyDown('2');
  EXPECT_TRUE(frame->fullScreen);
}

TEST_F(MainWindowTest, KeyMapActionWinsOverTheKeysOwnMeaning) {
  MainWindow& w = Open(96, 240, 320);
  words.keyMap.Add('2', 7);
  // Two entries for one key: the later one, action 12 for the roadbook, must win over the earlier.
  words.keyMap.Add('2', 12);  // the last entry counts
  w.OnKeyDown('2');
  EXPECT_FALSE(frame->fullScreen);
  EXPECT_EQ(frame->currentView, kCmdRoadbook);
}

TEST_F(MainWindowTest, ShortAndLongDimPresses) {
  // Puts the normal level 5 and the dimmed level 1 into their bit fields of the option word.
  words.Set(OptionWord::Cfg8, kCfg8BacklightControl | (5u << kCfg8NormalLevelShift) | (1u << kCfg8DimmedLevelShift));
  MainWindow& w = Open(96, 480, 640);
  frame->backlightLevel = 5;
  w.OnCommand(kCmdDim);  // short, no activity: dim
  EXPECT_EQ(frame->backlightLevel, 1);
  w.OnCommand(kCmdDim);  // already dimmed: nothing
  EXPECT_EQ(frame->backlightLevel, 1);
  // The first long press leads from the dimmed level 1 to 6; further ones switch between 5 and 6.
  for (int expected : {6, 5, 6}) {
    // A press is two calls, this one when the button goes down and the command when it is
    // released. The time that passes between them makes it a long press.
    w.OnDimPressed();
    platform.timers.Advance(1000);  // long press
    w.OnCommand(kCmdDim);
    EXPECT_EQ(frame->backlightLevel, expected);
  }
}

TEST_F(MainWindowTest, UnlockGestureWithSyntheticTaps) {
  words.Set(OptionWord::Cfg8, kCfg8BacklightControl | kCfg8LockTouchWhileDimmed | (5u << kCfg8NormalLevelShift) |
                                  (1u << kCfg8DimmedLevelShift));
  MainWindow& w = Open(96, 240, 320);
  // Being at the dimmed level is what locks the touch screen, given the lock flag set above.
  frame->backlightLevel = 1;
  // The clicks go to the native window and not to a widget, so they take the same way as real taps
  // and can be held back by the lock.
  QWindow* win = w.windowHandle();
  ASSERT_NE(win, nullptr);
  const int bottom = w.MainClientRect().Height() - 5;
  QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(120, 100));
  // The right corner alone does nothing: the gesture has to begin in the left one.
  QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(235, bottom));
  EXPECT_EQ(frame->backlightLevel, 1);
  QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(5, bottom));
  EXPECT_TRUE(w.Lock().Armed());
  // 800 is past the limit and disarms the gesture, so the right corner that follows counts as a
  // first tap again.
  platform.timers.Advance(800);  // too late
  EXPECT_FALSE(w.Lock().Armed());
  QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(235, bottom));
  EXPECT_EQ(frame->backlightLevel, 1);
  QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(5, bottom));
  // 300 is still within the limit, and the second corner restores the normal level 5.
  platform.timers.Advance(300);
  QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(235, bottom));
  EXPECT_EQ(frame->backlightLevel, 5);
}

// Keys wake a locked screen and accelerators act on them; a tap on the
// locked screen reaches nothing (here: the list-panel button).
TEST_F(MainWindowTest, AcceleratorsWorkOnALockedScreen) {
  words.Set(OptionWord::Cfg8, kCfg8BacklightControl | kCfg8LockTouchWhileDimmed | (5u << kCfg8NormalLevelShift) |
                                  (1u << kCfg8DimmedLevelShift));
  MainWindow& w = Open(96, 240, 320);
  w.OnCommand(kCmdGeoCaching);
  // A fix ends the start-up phase; the view is then painted and its button has a place that can be
  // asked for.
  w.OnMessage(WM_GPS_FIX, 0, 0);
  QCoreApplication::processEvents();
  auto* gc = static_cast<GeoCachingView*>(frame->geoCachingView);
  const ScreenRect button = gc->ButtonRect();
  // The button's rectangle is in view coordinates, while the clicks need those of the main window.
  const QPoint onButton =
      w.ViewArea()->mapTo(&w, QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
  // Makes sure that the point really is on the button. Otherwise the closed panel below would
  // prove nothing about the lock.
  ASSERT_TRUE(gc->HitButton((button.left + button.right) / 2, (button.top + button.bottom) / 2));
  frame->backlightLevel = 1;
  QWindow* win = w.windowHandle();
  ASSERT_NE(win, nullptr);
  // Key events reach the accelerators through the active window, so the test waits for activation
  // before it types.
  win->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  ASSERT_TRUE(w.Lock().Locked());
  // The tap neither opens the panel nor wakes the screen.
  QTest::mouseClick(win, Qt::LeftButton, {}, onButton);
  EXPECT_FALSE(gc->ListPanelOpen());
  EXPECT_EQ(frame->backlightLevel, 1);
  // The key does both at once: it raises the level to 5 and still carries out its command.
  QTest::keyClick(win, Qt::Key_5, Qt::ControlModifier);
  EXPECT_EQ(frame->currentView, kCmdSatellites);
  EXPECT_EQ(frame->backlightLevel, 5);
  // Unlocked, the same tap opens the panel.
  w.OnCommand(kCmdGeoCaching);
  // The counter-check: the same point works as soon as the lock is gone.
  QTest::mouseClick(win, Qt::LeftButton, {}, onButton);
  EXPECT_TRUE(gc->ListPanelOpen());
}

// Action 14 shows the menu bar and types Alt+T: the Tools menu opens.
TEST_F(MainWindowTest, ButtonActionFourteenOpensTheToolsMenu) {
  MainWindow& w = Open(96, 240, 320);
  QWindow* win = w.windowHandle();
  win->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  // Hidden first, so that the action has to bring the bar back before the menu can open.
  frame->ShowMenuBar(false);
  w.RunButtonAction(14);
  EXPECT_TRUE(frame->menuBarShown);
  // The menu is already closed again when it is returned, so no popup is left to disturb the rest;
  // its list of actions can still be read.
  QMenu* opened = testing::WaitForOpenedMenu(3000);
  ASSERT_NE(opened, nullptr);
  ASSERT_FALSE(opened->actions().isEmpty());
  // The menu is recognised by the command id in its first action and not by its title.
  EXPECT_EQ(opened->actions().front()->data().toUInt(), kCmdManager);
}

// A later start hands over its command line: without a file the window
// only comes back (from minimised or hidden) to the front; a file is
// imported as a device path; a file that is not there is reported.
TEST_F(MainWindowTest, HandOverBringsTheWindowBackAndImportsOrReportsTheFile) {
  MainWindow& w = Open(96, 240, 320);
  std::vector<WString> imported;
  Hooks().importPath = [&](WStringView path) { imported.emplace_back(path); };
  auto data = [](WStringView text) {
    const QByteArray record = HandOverRecord(text);
    // Skips the first 8 bytes of the record, because OnCopyData gets the id and the data
    // separately.
    return std::vector<std::uint8_t>(record.begin() + 8, record.end());
  };
  w.showMinimized();
  QCoreApplication::processEvents();
  ASSERT_TRUE(w.isMinimized());
  w.OnCopyData(kCopyDataImport, data(u""));
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.isMinimized());
  EXPECT_TRUE(w.isVisible());
  // The second way to be out of sight: hidden by command, not minimised.
  w.OnCommand(kCmdHide);
  ASSERT_FALSE(w.isVisible());
  w.OnCopyData(kCopyDataImport, data(u""));
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(imported.empty());

  w.hide();
  // A valid path under an unknown id must be ignored completely, without showing the window or
  // importing.
  w.OnCopyData(kCopyDataImport + 1, data(u"\\a.gpx"));
  EXPECT_FALSE(w.isVisible());  // not a hand-over record
  EXPECT_TRUE(imported.empty());
  // A device path is passed on as written, although the test has not created such a file.
  w.OnCopyData(kCopyDataImport, data(u"\\My Documents\\a.gpx"));
  std::filesystem::create_directories(dir / "device");
  std::ofstream(dir / "device" / "b.gpx") << "<gpx/>";
  // This file lies in the folder that serves as the device's root, so the host part of its path
  // drops away and "\b.gpx" remains.
  w.OnCopyData(kCopyDataImport, data(FromUtf8((dir / "device" / "b.gpx").string())));
  ASSERT_EQ(imported.size(), 2u);
  EXPECT_EQ(imported[0], u"\\My Documents\\a.gpx");
  EXPECT_EQ(imported[1], u"\\b.gpx");  // host paths become device paths
  EXPECT_TRUE(platform.messageBoxes.shown().empty());

  const std::string missing = (dir / "no-such.gpx").string();
  w.OnCopyData(kCopyDataImport, data(FromUtf8(missing)));
  EXPECT_EQ(imported.size(), 2u);
  ASSERT_EQ(platform.messageBoxes.shown().size(), 1u);
  // The message has to name the full path that was asked for, so that the user can see what was
  // looked for.
  EXPECT_NE(ToUtf8(platform.messageBoxes.shown()[0].text).find(missing), std::string::npos);
}

// Key 9 and the menu bar's list button redraw the view's toggle button:
// what is on the screen (not a fresh picture of the whole window) loses or
// regains the cross at the button's centre.
TEST_F(MainWindowTest, KeyNineAndTheListButtonRedrawTheViewsButton) {
  MainWindow& w = Open(96, 240, 320);
  w.OnCommand(kCmdGeoCaching);
  w.OnMessage(WM_GPS_FIX, 0, 0);
  QCoreApplication::processEvents();
  auto* gc = static_cast<GeoCachingView*>(frame->geoCachingView);
  const ScreenRect b = gc->ButtonRect();
  const QPoint centre = w.ViewArea()->mapTo(&w, QPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2));
  QWindow* win = w.windowHandle();
  win->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  auto onScreen = [&] {
    // Lets pending repaints reach the screen before it is read. A toggle that forgot to ask for a
    // repaint would still show the old pixel here.
    QCoreApplication::processEvents();
    return win->screen()->grabWindow(w.winId()).toImage().pixelColor(centre);
  };
  ASSERT_TRUE(testing::IsDark(onScreen()));  // closed: the cross
  QTest::keyClick(win, Qt::Key_9);
  EXPECT_TRUE(gc->ListPanelOpen());
  EXPECT_FALSE(testing::IsDark(onScreen()));
  QTest::keyClick(win, Qt::Key_9);
  EXPECT_FALSE(gc->ListPanelOpen());
  EXPECT_TRUE(testing::IsDark(onScreen()));
  auto* listButton = w.MenuBarWidget()->findChild<QToolButton*>(QStringLiteral("ImageButton18"));
  ASSERT_NE(listButton, nullptr);
  // Clicked while the panel is closed, so the list button has to open it just as the key did.
  QTest::mouseClick(listButton, Qt::LeftButton);
  EXPECT_TRUE(gc->ListPanelOpen());
  EXPECT_FALSE(testing::IsDark(onScreen()));
}

// The dimmed screen does not outlive the program.
TEST_F(MainWindowTest, DestroyingTheFrameRestoresTheBacklight) {
  // Stands in for the real light and records the levels it is given; -1 means that none was set
  // yet.
  struct Light : BacklightDevice {
    bool SetLevel(int level) override {
      levels.push_back(level);
      return true;
    }
    int Level() const override { return levels.empty() ? -1 : levels.back(); }
    std::vector<int> levels;
  } light;
  words.Set(OptionWord::Cfg8, kCfg8BacklightControl | (5u << kCfg8NormalLevelShift) | (1u << kCfg8DimmedLevelShift));
  frame->backlightDevice = &light;
  frame->SetBacklightLevel(1);
  ASSERT_EQ(light.Level(), 1);
  // Destroyed while the light is still alive, since the frame sets the level through this pointer
  // on its way out.
  AppFrame::DestroyInstance();
  // The fixture's pointer would otherwise refer to the destroyed frame. Its destructor may call
  // DestroyInstance again.
  frame = nullptr;
  EXPECT_EQ(light.Level(), 5);
}

// The information box keeps the handheld's lines and adds the program's own
// version and the host folder of its data.
TEST_F(MainWindowTest, InformationNamesTheProgramsVersionAndDataFolder) {
  // The options go in before Open, which hands them to the window's constructor.
  options.programVersion = u"0.1.0";
  options.dataFolder = u"/home/anna/.local/share/quillfer/device";
  options.installFolder = u"\\Program Files\\Quillfer";
  MainWindow& w = Open(96, 240, 320);
  w.OnCommand(kCmdInfo);
  ASSERT_EQ(platform.messageBoxes.shown().size(), 1u);
  const std::string text = ToUtf8(platform.messageBoxes.shown()[0].text);
  EXPECT_NE(text.find("V1.2.2 Build 7832"), std::string::npos) << text;
  EXPECT_NE(text.find("\\Program Files\\Quillfer"), std::string::npos) << text;
  EXPECT_NE(text.find("Quillfer 0.1.0"), std::string::npos) << text;
  EXPECT_NE(text.find("Data: /home/anna/.local/share/quillfer/device"), std::string::npos) << text;
}

TEST_F(MainWindowTest, NewCacheListClosesAnOpenOneInstead) {
  MainWindow& w = Open(96, 240, 320);
  bool open = false;
  int made = 0, closed = 0;
  Hooks().cacheListOpen = [&] { return open; };
  Hooks().newCacheList = [&] { ++made; };
  Hooks().closeCacheList = [&] { ++closed; };
  // Must not reach the hook: the total of 2 at the end is already used up by the two commands sent
  // while a list is open.
  w.OnCommand(kCmdCloseCacheList);  // nothing open: nothing to close
  w.OnCommand(kCmdNewCacheList);
  EXPECT_EQ(made, 1);
  open = true;
  // With a list open the same command closes it, so the number of lists made stays at 1. The flag
  // stays true afterwards, which lets the next close command count as well.
  w.OnCommand(kCmdNewCacheList);
  w.OnCommand(kCmdCloseCacheList);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(closed, 2);
}

// "New Tour": only "Record" makes a cache list; the last choice is the
// next preset, a cancel keeps it.
TEST_F(MainWindowTest, NewTourRecordsOnlyWhenRecordIsChosen) {
  MainWindow& w = Open(96, 240, 320);
  int made = 0;
  Hooks().newCacheList = [&] { ++made; };
  std::vector<int> presets;
  std::vector<int> answers = {kNewTourPlan, kNewTourCancelled, kNewTourRecord};
  // Replaces the dialog by prepared answers, so no modal window blocks the test, and notes which
  // preset each call was offered.
  w.chooseNewTour = [&](int preset) {
    presets.push_back(preset);
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  };
  for (int i = 0; i < 3; ++i) w.OnCommand(kCmdNewTour);
  // "Record" is the first preset; choosing "Plan" makes that the next one, and the cancel in
  // between leaves it for the third call.
  EXPECT_EQ(presets, (std::vector<int>{kNewTourRecord, kNewTourPlan, kNewTourPlan}));
  EXPECT_EQ(made, 1);

  NewTourDialog dialog(kNewTourPlan);
  EXPECT_TRUE(dialog.PlanButton()->isChecked());
  EXPECT_FALSE(dialog.RecordButton()->isChecked());
  dialog.RecordButton()->setChecked(true);
  dialog.accept();
  EXPECT_EQ(dialog.Choice(), kNewTourRecord);
  // A rejected dialog reports the cancel even though its preset was "Record"; the button's state
  // alone does not decide.
  NewTourDialog cancelled(kNewTourRecord);
  cancelled.reject();
  EXPECT_EQ(cancelled.Choice(), kNewTourCancelled);
}

TEST_F(MainWindowTest, MenuAdjustment) {
  MainWindow& w = Open(96, 240, 320);
  bool open = false;
  Hooks().cacheListOpen = [&] { return open; };
  w.OnCommand(kCmdSatellites);
  w.AdjustMenus();
  auto find = [](QMenu* menu, unsigned id) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->data().toUInt() == id) return a;
    return nullptr;
  };
  EXPECT_TRUE(find(w.ViewMenu(), kCmdTracking)->isVisible());
  EXPECT_TRUE(find(w.ViewMenu(), kCmdProfile)->isVisible());
  EXPECT_TRUE(find(w.ViewMenu(), kCmdSatellites)->isChecked());
  EXPECT_FALSE(find(w.ViewMenu(), kCmdGeoCaching)->isChecked());
  EXPECT_EQ(find(w.CacheMenu(), kCmdNewCacheList)->text(), "New Cache list");
  EXPECT_FALSE(find(w.CacheMenu(), kCmdAddGeoCache)->isEnabled());
  open = true;
  w.AdjustMenus();
  EXPECT_EQ(find(w.CacheMenu(), kCmdNewCacheList)->text(), "Close Cache list");
  EXPECT_TRUE(find(w.CacheMenu(), kCmdAddGeoCache)->isEnabled());
}

// What the window shows after the start-up, read from the screen (not from
// a fresh picture of the whole window): the view area's grey, the view's
// toggle button with its cross, the bar's blue, the info rows' white.
TEST_F(MainWindowTest, FirstPictureShowsTheViewsButtonOnTheAreasGrey) {
  words.SetInfoRows(true, true);
  words.SetLastView(kCmdGeoCaching - kCmdTracking);  // index 0 would show the roadbook
  MainWindow& w = Open(96, 240, 320);
  w.OnMessage(WM_GPS_FIX, 0, 0);  // ends the start-up: the views paint
  QCoreApplication::processEvents();
  const QImage image = w.windowHandle()->screen()->grabWindow(w.winId()).toImage();
  ASSERT_FALSE(image.isNull());
  ASSERT_TRUE(testing::SavePicture(image, dir, "main"));
  const QRect area = w.ViewArea()->geometry();
  EXPECT_EQ(image.pixelColor(area.left() + 2, area.top() + 2), QColor(224, 224, 224));
  EXPECT_EQ(image.pixelColor(area.right() - 2, area.bottom() - 2), QColor(224, 224, 224));
  auto* gc = static_cast<GeoCachingView*>(frame->geoCachingView);
  ASSERT_TRUE(frame->IsViewShown(gc));
  const ScreenRect b = gc->ButtonRect();
  EXPECT_TRUE(
      testing::IsDark(image.pixelColor(area.topLeft() + QPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2))));
  const int barTop = w.MenuBarWidget()->y();
  EXPECT_EQ(image.pixelColor(w.width() / 2, barTop + 1), QColor(0, 56, 120));
  EXPECT_EQ(image.pixelColor(w.width() - 2, 1), QColor(Qt::white));
}

// The first size: the handheld's on a handheld's screen; on a desktop larger,
// 3:4, within the screen even at scale 2 on 800 x 600.
TEST(DefaultWindowSize, FitsTheScreen) {
  struct Case {
    int scale;
    QSize available, expected;
  };
  for (const Case& c : {Case{1, QSize(240, 320), QSize(240, 320)}, Case{2, QSize(480, 640), QSize(480, 640)},
                        Case{1, QSize(800, 600), QSize(420, 560)}, Case{2, QSize(800, 600), QSize(480, 560)},
                        Case{1, QSize(1920, 1080), QSize(480, 640)}, Case{2, QSize(2560, 1600), QSize(960, 1280)},
                        Case{2, QSize(400, 700), QSize(400, 660)}, Case{1, QSize(), QSize(240, 320)}}) {
    const QSize size = DefaultWindowSize(c.scale, c.available);
    EXPECT_EQ(size, c.expected) << c.scale << " " << c.available.width() << "x" << c.available.height();
    if (!c.available.isEmpty()) {
      EXPECT_LE(size.height(), std::max(c.available.height() - 40, 320 * c.scale));
    }
  }
}

// Once framed by a window manager the frame lies in the screen: a client too
// tall (a title bar over the handheld's 320 rows) or too wide shrinks and the
// frame moves inside; a frame that fits or no frame at all changes nothing.
TEST(FittedClientGeometry, FrameInsideTheScreen) {
  struct Case {
    const char* name;
    QRect frame, client, available, expected;
  };
  const QRect handheld(0, 0, 240, 320);
  for (const Case& c : {
           Case{"undecorated", handheld, handheld, handheld, handheld},
           Case{"title bar on a handheld screen", QRect(0, 0, 242, 343), QRect(1, 22, 240, 320), handheld,
                QRect(1, 22, 238, 297)},
           Case{"frame placed off the top", QRect(0, -21, 240, 341), QRect(0, 0, 240, 320), handheld,
                QRect(0, 21, 240, 299)},
           Case{"fits a desktop", QRect(100, 10, 422, 583), QRect(101, 32, 420, 560), QRect(0, 0, 800, 600),
                QRect(101, 32, 420, 560)},
           Case{"fits but hangs off the right", QRect(500, 10, 422, 583), QRect(501, 32, 420, 560),
                QRect(0, 0, 800, 600), QRect(379, 32, 420, 560)},
           Case{"below a panel", QRect(0, 0, 242, 343), QRect(1, 22, 240, 320), QRect(0, 24, 240, 296),
                QRect(1, 46, 238, 273)},
           Case{"no screen known", QRect(0, 0, 242, 343), QRect(1, 22, 240, 320), QRect(), QRect(1, 22, 240, 320)},
       }) {
    EXPECT_EQ(FittedClientGeometry(c.frame, c.client, c.available), c.expected) << c.name;
  }
}

// "GPS Settings" first asks a receiver for its static-navigation setting
// and gives the answer up to 4 s in 100 ms timer steps: the window goes on
// painting, other commands are ignored meanwhile, and the dialog opens at
// the answer or at the end of the wait.
TEST_F(MainWindowTest, GpsSettingsWaitForTheReceiverInTimerSteps) {
  GpsEnvironment environment;
  environment.sleep = [](unsigned) {};  // the receiver commands' pauses
  SetGpsEnvironment(environment);
  MainWindow& w = Open(96, 240, 320);
  int opened = 0;
  Hooks().openGpsSettings = [&] { ++opened; };
  QAction* gpsSettings = MenuAction(w.ViewMenu(), kCmdGpsSettings);
  QAction* satellites = MenuAction(w.ViewMenu(), kCmdSatellites);
  ASSERT_NE(gpsSettings, nullptr);
  ASSERT_NE(satellites, nullptr);

  // Without a receiver that has spoken, the dialog opens at once.
  gpsSettings->trigger();
  EXPECT_EQ(opened, 1);

  testing::PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SetCurrentGpsPort(GpsPort::OpenAndWait(FromUtf8(peer.path()), 4800));
  ASSERT_NE(CurrentGpsPort(), nullptr);
  peer.Send("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
  ASSERT_TRUE(testing::WaitUntil([] { return CurrentGpsPort()->HasData(); }));

  struct Case {
    const char* what;
    bool answers;
    int steps;  // timer steps until the dialog opens
  };
  for (const Case c : {Case{"a receiver that does not answer", false, 40}, Case{"one that answers", true, 1}}) {
    SCOPED_TRACE(c.what);
    const int before = opened;
    const unsigned view = frame->currentView;
    gpsSettings->trigger();
    ASSERT_TRUE(CurrentGpsPort()->SirfMode());
    EXPECT_EQ(opened, before);  // not yet: the command returned at once
    EXPECT_TRUE(w.WaitingForReceiver());
    EXPECT_EQ(platform.waitCursor.depth, 1);
    EXPECT_TRUE(platform.timers.IsRunning(kGpsSettingsWaitTimerId));
    if (c.answers) {
      std::vector<std::uint8_t> parameters(kSirfStaticNavigationOffset, 0);
      parameters.back() = 1;
      const std::vector<std::uint8_t> frame19 = SirfFrame(kSirfNavigationParameters, parameters);
      peer.Send(std::string(frame19.begin(), frame19.end()));
      ASSERT_TRUE(testing::WaitUntil([] { return !CurrentGpsPort()->SirfMode(); }));
    }
    for (int step = 1; step < c.steps; ++step) {
      platform.timers.Advance(kGpsSettingsWaitMs);
      // Ignored while waiting: the menu item and its shortcut.
      satellites->trigger();
      QTest::keyClick(&w, Qt::Key_5, Qt::ControlModifier);
    }
    EXPECT_EQ(opened, before);
    EXPECT_EQ(frame->currentView, view);
    platform.timers.Advance(kGpsSettingsWaitMs);
    EXPECT_EQ(opened, before + 1);
    EXPECT_FALSE(w.WaitingForReceiver());
    EXPECT_EQ(platform.waitCursor.depth, 0);
    EXPECT_FALSE(platform.timers.IsRunning(kGpsSettingsWaitTimerId));
    if (!c.answers) {
      // The reader leaves SiRF mode by itself later; the next wait starts
      // from NMEA mode.
      CurrentGpsPort()->SwitchToNmea();
      SetCurrentGpsPort(GpsPort::OpenAndWait(FromUtf8(peer.path()), 4800));
      ASSERT_NE(CurrentGpsPort(), nullptr);
      peer.Send("$GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4D\r\n");
      ASSERT_TRUE(testing::WaitUntil([] { return CurrentGpsPort()->HasData(); }));
    }
  }
  // Afterwards commands work again.
  satellites->trigger();
  EXPECT_EQ(frame->currentView, kCmdSatellites);
  CloseCurrentGpsPort();
  SetGpsEnvironment({});
}

}  // namespace
}  // namespace qf
