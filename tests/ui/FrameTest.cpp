// The frame's view registry and layout, and the touch lock, against
// recording views, plain widgets and the fake timers.
#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <vector>

#include "app/TouchLock.h"
#include "support/Fakes.h"
#include "views/AppFrame.h"
#include "views/QtView.h"

namespace qf {
namespace {

// Checks how the frame chooses, lays out and wakes its views, using views that write their calls
// to a shared log in place of drawing. Two plain widgets stand for the info window and the view
// area, and the frame treats views as rivals when they share a widget. The fixture registers one
// view in the first and two in the second, then each test changes option words or sends commands
// and looks at the log, rectangles and flags. The touch lock tests reuse that fixture, feed taps
// into the filter and move fake timers by hand.
class RecordingView : public QtView {
 public:
  RecordingView(QWidget* w, std::string name, std::vector<std::string>* log)
      : QtView(w), name_(std::move(name)), log_(log) {}
  void Activate() override { log_->push_back(name_ + ".Activate"); }
  void Deactivate() override { log_->push_back(name_ + ".Deactivate"); }
  void Invalidate(bool) override { log_->push_back(name_ + ".Invalidate"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// Stands in for the main window: tests set client to choose the space being laid out and read the
// two flags to see what the frame asked for.
class Windows : public FrameWindows {
 public:
  Windows() {
    info.resize(240, 36);
    area.resize(240, 270);
  }
  ViewRect MainClientRect() const override { return client; }
  // The interface hands out a changeable widget from a const method, hence the cast.
  QWidget* InfoWindow() const override { return const_cast<QWidget*>(&info); }
  QWidget* ViewArea() const override { return const_cast<QWidget*>(&area); }
  void ShowInfoWindow(bool show) override { infoShown = show; }
  void ShowMenuBar(bool show) override { menuBarShown = show; }

  QWidget info, area;
  ViewRect client{0, 0, 240, 270};
  bool infoShown = false;
  bool menuBarShown = true;
};

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() : frame(words) {
    frame.SetWindows(&windows);
    info = new RecordingView(&windows.info, "info", &log);
    a = new RecordingView(&windows.area, "a", &log);
    b = new RecordingView(&windows.area, "b", &log);
    frame.infoView = info;
    frame.geoCachingView = a;
    frame.satelliteView = b;
    // Registration order matters: each new view hides those before it, so b is the one shown when
    // a test begins.
    frame.RegisterView(info);
    frame.RegisterView(a);
    frame.RegisterView(b);
    // Drops the calls made during registration, so tests see just what they cause themselves.
    log.clear();
  }
  void SetRows(bool upper, bool lower) { words.SetInfoRows(upper, lower); }

  testing::FakePlatform platform;
  OptionWords words;
  Windows windows;
  AppFrame frame;
  std::vector<std::string> log;
  RecordingView* info;
  RecordingView* a;
  RecordingView* b;
};

TEST_F(FrameTest, ScaleFollowsDensity) {
  // The step to scale 2 lies just above 120 dpi.
  for (auto [dpi, scale] : {std::pair{96, 1}, {120, 1}, {121, 2}, {192, 2}}) {
    frame.SetDpi(dpi);
    EXPECT_EQ(frame.scale, scale) << dpi;
  }
}

TEST_F(FrameTest, RegisteringMakesTheNewViewTheOnlyShownOne) {
  // Registering hides views in other windows too: info is hidden although b lives in the view
  // area. ShowView is narrower and leaves other windows alone.
  EXPECT_FALSE(frame.IsViewShown(info));
  EXPECT_FALSE(frame.IsViewShown(a));
  EXPECT_TRUE(frame.IsViewShown(b));
  EXPECT_FALSE(frame.IsViewShown(nullptr));
  // Shares the view area but was never registered, so the frame neither counts it as shown nor
  // passes calls on to it.
  RecordingView stray(&windows.area, "stray", &log);
  EXPECT_FALSE(frame.IsViewShown(&stray));
  frame.InvalidateView(a, true);  // hidden: nothing
  frame.InvalidateView(&stray, true);
  EXPECT_TRUE(log.empty());
}

TEST_F(FrameTest, ShowViewTouchesOnlyTheViewsOfItsWindow) {
  // Registration left info hidden; it has to be shown first to prove that switching to a does not
  // hide it.
  frame.ShowView(info);
  log.clear();
  frame.ShowView(a);
  EXPECT_TRUE(frame.IsViewShown(a));
  EXPECT_FALSE(frame.IsViewShown(b));
  EXPECT_TRUE(frame.IsViewShown(info));  // another window
  // The old view is deactivated before the new one is activated, and the repaint comes last.
  // Nothing from info may appear here.
  EXPECT_EQ(log, (std::vector<std::string>{"b.Deactivate", "a.Activate", "a.Invalidate"}));
  frame.ShowView(nullptr);
  EXPECT_TRUE(frame.IsViewShown(a));
}

TEST_F(FrameTest, BothInfoRowsAtScale2MoveTheViewArea72PixelsDown) {
  frame.SetDpi(192);
  SetRows(true, true);
  windows.client = ViewRect{0, 0, 480, 588};
  frame.LayoutViews();
  EXPECT_TRUE(windows.infoShown);
  // Two rows of 18 pixels at scale 2 make 72.
  EXPECT_EQ(info->rect, (ViewRect{0, 0, 480, 72}));
  EXPECT_EQ(windows.info.geometry(), QRect(0, 0, 480, 72));
  EXPECT_EQ(a->rect, (ViewRect{0, 72, 480, 588}));
  // ViewRect holds edges while QRect takes a width and height, so the bottom edge 588 becomes a
  // height of 588 - 72 = 516. The view's client rectangle below is the same area counted from its
  // own corner.
  EXPECT_EQ(windows.area.geometry(), QRect(0, 72, 480, 516));
  EXPECT_EQ(a->client, (ViewRect{0, 0, 480, 516}));
  EXPECT_TRUE(frame.IsViewShown(info));
}

TEST_F(FrameTest, LayoutRowsAndSplits) {
  struct Case {
    bool upper, lower;
    std::uint32_t split;
    ViewRect area;
    bool infoShown;
  };
  // Each row takes 18 pixels at scale 1, and a split leaves this view 40 percent of what remains:
  // 270 gives 108 high, 240 gives 96 wide. With both rows, 234 * 40 / 100 is 93 in whole numbers,
  // so the bottom edge is 129.
  const Case cases[] = {
      {false, false, 0, {0, 0, 240, 270}, false},
      {true, false, 0, {0, 18, 240, 270}, true},
      {false, true, 0, {0, 18, 240, 270}, true},
      {false, false, kCfg1SplitHorizontal, {0, 0, 240, 108}, false},
      {false, false, kCfg1SplitVertical, {0, 0, 96, 270}, false},
      {true, true, kCfg1SplitHorizontal, {0, 36, 240, 36 + 234 * 40 / 100}, true},
  };
  for (const Case& c : cases) {
    SetRows(c.upper, c.lower);
    // The option words carry over from case to case, so both split bits are cleared before the
    // wanted one is set.
    words.SetBits(OptionWord::Cfg1, kCfg1SplitHorizontal | kCfg1SplitVertical, false);
    words.SetBits(OptionWord::Cfg1, c.split, c.split != 0);
    frame.LayoutViews();
    // b is the shown view here; layout also has to place the hidden a, so that it is right once
    // shown.
    EXPECT_EQ(a->rect, c.area) << c.upper << c.lower << c.split;
    EXPECT_EQ(windows.infoShown, c.infoShown);
  }
}

TEST_F(FrameTest, SelectViewShowsTheViewAndAbsentViewsChangeNothing) {
  frame.SelectView(kCmdGeoCaching);
  EXPECT_EQ(frame.currentView, kCmdGeoCaching);
  EXPECT_TRUE(frame.IsViewShown(a));
  EXPECT_FALSE(frame.IsViewShown(b));
  frame.SelectView(kCmdSatellites);
  EXPECT_TRUE(frame.IsViewShown(b));
  EXPECT_FALSE(frame.IsViewShown(a));
  // No NMEA view exists: the command is remembered, the shown view stays.
  frame.SelectView(kCmdNmea);
  EXPECT_EQ(frame.currentView, kCmdNmea);
  EXPECT_TRUE(frame.IsViewShown(b));
  // An unknown command is ignored altogether, unlike the known one without a view, which is still
  // remembered.
  frame.SelectView(12345);
  EXPECT_EQ(frame.currentView, kCmdNmea);
}

TEST_F(FrameTest, MenuBarAndFullScreen) {
  // Full screen and the menu bar are opposites: hiding the bar turns full screen on, and the next
  // toggle reverses both.
  frame.ToggleMenuBar();
  EXPECT_TRUE(frame.fullScreen);
  EXPECT_FALSE(windows.menuBarShown);
  frame.ToggleMenuBar();
  EXPECT_FALSE(frame.fullScreen);
  EXPECT_TRUE(windows.menuBarShown);
}

TEST_F(FrameTest, BacklightNeedsControlAndClearsLockAndAutoDimOtherwise) {
  // Auto dim and the lock are set but backlight control is not. The requested 5 is then replaced
  // by 6, and both options are cleared.
  words.Set(OptionWord::Cfg8, kCfg8LockTouchWhileDimmed | kCfg8AutoDim | (5u << kCfg8NormalLevelShift));
  frame.SetBacklightLevel(5);
  EXPECT_EQ(frame.backlightLevel, 6);
  EXPECT_FALSE(words.LockTouchWhileDimmed());
  EXPECT_FALSE(words.AutoDim());

  // Writes the whole word again because the call above cleared bits in it. The delay is kept in
  // seconds, so 30 must start the timer with 30000 ms.
  words.Set(OptionWord::Cfg8, kCfg8BacklightControl | kCfg8AutoDim | (30u << kCfg8DimDelayShift) |
                                  (5u << kCfg8NormalLevelShift) | (1u << kCfg8DimmedLevelShift));
  frame.SetBacklightLevel(5);
  EXPECT_EQ(frame.backlightLevel, 5);
  EXPECT_TRUE(platform.timers.IsRunning(kDimTimerId));
  EXPECT_EQ(platform.timers.Interval(kDimTimerId), 30000u);
  // 1 is the configured dimmed level, and reaching it is what marks the frame as dimmed.
  frame.SetBacklightLevel(1);
  EXPECT_TRUE(frame.dimmed);
}

// --- the touch lock ---

class TouchLockTest : public FrameTest {
 protected:
  TouchLockTest() : lock(frame) {
    words.Set(OptionWord::Cfg8, kCfg8BacklightControl | kCfg8LockTouchWhileDimmed | (5u << kCfg8NormalLevelShift) |
                                    (1u << kCfg8DimmedLevelShift));
    // Assigned directly rather than through SetBacklightLevel, so the test starts on the dimmed
    // level without that method's effects on timers.
    frame.backlightLevel = 1;
    // Passes the fake timer's expiry on to the lock; without this, the first corner would stay
    // armed when time runs out.
    platform.timers.SetHandler([this](unsigned id) {
      if (id == TouchLock::kUnlockTimerId) lock.OnUnlockTimer();
    });
  }
  // True means the lock swallowed the tap, false that it may go on to the views.
  bool Tap(int x, int y) { return lock.Filter(InputKind::ButtonDown, x, y, kWidth, kHeight); }

  static constexpr int kWidth = 240, kHeight = 270;
  TouchLock lock;
};

TEST_F(TouchLockTest, TapsAwayFromTheCornersAreSwallowed) {
  EXPECT_TRUE(lock.Locked());
  EXPECT_TRUE(Tap(120, 130));
  EXPECT_TRUE(lock.Filter(InputKind::MouseMove, 120, 130, kWidth, kHeight));
  EXPECT_TRUE(Tap(230, 260));  // bottom-right without the first corner
  EXPECT_EQ(frame.backlightLevel, 1);
}

TEST_F(TouchLockTest, BothCornersWithin700MsUnlock) {
  // The bottom-left corner arms the lock and starts the 700 ms window, but this tap is still
  // swallowed.
  EXPECT_TRUE(Tap(10, 260));
  EXPECT_TRUE(lock.Armed());
  EXPECT_EQ(platform.timers.Interval(TouchLock::kUnlockTimerId), 700u);
  platform.timers.Advance(650);
  EXPECT_FALSE(Tap(230, 260));  // unlocked: this tap goes through
  EXPECT_EQ(frame.backlightLevel, 5);
  EXPECT_TRUE(frame.userActivity);
}

TEST_F(TouchLockTest, CornersMoreThan700MsApartDoNothing) {
  Tap(10, 260);
  // One millisecond past the window: the expiry disarms the lock and stops the timer, so the
  // second corner counts as an ordinary swallowed tap.
  platform.timers.Advance(701);
  EXPECT_FALSE(lock.Armed());
  EXPECT_FALSE(platform.timers.IsRunning(TouchLock::kUnlockTimerId));
  EXPECT_TRUE(Tap(230, 260));
  EXPECT_EQ(frame.backlightLevel, 1);
}

TEST_F(TouchLockTest, CornerSquaresGrowWithTheScale) {
  frame.SetDpi(192);  // squares of 112
  // This tap is 100 from the left and 70 from the bottom, both within 112. The next is 90 from the
  // right and 70 from the bottom, so it completes the pair.
  EXPECT_TRUE(Tap(100, 200));
  EXPECT_TRUE(lock.Armed());
  EXPECT_FALSE(Tap(150, 200));
  EXPECT_EQ(frame.backlightLevel, 5);
}

TEST_F(TouchLockTest, AKeyWakesTheLockedScreen) {
  // Keys need no corner sequence: one press restores the normal level and is passed on, even with
  // the lock option set.
  EXPECT_FALSE(lock.Filter(InputKind::KeyDown, 0, 0, kWidth, kHeight));
  EXPECT_EQ(frame.backlightLevel, 5);
  EXPECT_TRUE(frame.userActivity);
}

TEST_F(TouchLockTest, WithoutTheLockAnyTapWakesAndPasses) {
  // The same middle tap that is swallowed with the option set now wakes the screen and also
  // reaches the view.
  words.SetBits(OptionWord::Cfg8, kCfg8LockTouchWhileDimmed, false);
  EXPECT_FALSE(Tap(120, 130));
  EXPECT_EQ(frame.backlightLevel, 5);
}

}  // namespace
}  // namespace qf
