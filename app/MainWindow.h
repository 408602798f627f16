#pragma once
// The main window: the info strip ("InfoWindow") and the view area
// ("ChildWindow") above the menu bar, the commands of the menus,
// accelerators and hardware keys, the timers, the messages posted by the
// GPS receiver and the orderly shutdown.

#include <QSize>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/MainCommands.h"
#include "app/NetworkDialog.h"
#include "app/TouchLock.h"
#include "platform/Services.h"
#include "views/AppFrame.h"
#include "views/PositionUpdate.h"

class QMenu;
class QToolButton;
class QAction;
class QLabel;

namespace qf {

class MainMenuBar;
class Settings;
struct ScenePoint;

// Timers of the main window.
inline constexpr unsigned kTickTimerId = 1;
inline constexpr unsigned kTickMs = 500;
inline constexpr unsigned kDimPressTimerId = 106;
inline constexpr unsigned kDimPressMs = 1000;
// The notice strip (a line of advice at the bottom of the views) goes
// away by itself after this long.
inline constexpr unsigned kNoticeTimerId = 107;
// The GPS-settings command waits for the receiver's answer in steps of
// this timer (at most kGpsSettingsWaitSteps), painting meanwhile.
inline constexpr unsigned kGpsSettingsWaitTimerId = 108;
inline constexpr unsigned kGpsSettingsWaitMs = 100;
inline constexpr int kGpsSettingsWaitSteps = 40;
inline constexpr unsigned kNoticeMs = 8000;

// The build the information box names: month index (January 0) x 744 +
// day x 24 + hour of a date "Nov 16 2009" and a time "08:00:35"; -1 when
// they do not parse.
int BuildNumber(const char* date, const char* time);

// The window's first size: the handheld's (240 x 320 times the scale) on a
// screen of that size; on a larger screen as large as 3:4 allows up to
// twice the handheld's height (never narrower than the handheld's), and
// never taller than the screen leaves room for (a title bar of titleBar
// pixels), at any scale.
QSize DefaultWindowSize(int scale, QSize available, int titleBar = 40);

// The window's place once the window manager has framed it (frame: the
// frame's place, client: the window's own) so that the whole frame lies in
// the screen's available area: a client too tall or wide for it shrinks by
// what the frame does not fit, and the frame moves inside. An undecorated
// window or one that fits keeps its place and size.
QRect FittedClientGeometry(QRect frame, QRect client, QRect available);

// Virtual-key code of a Qt key (0 when the device has no such key).
int VirtualKeyOf(int qtKey);

class MainWindow final : public QWidget, public FrameWindows, public PositionUpdateHost {
 public:
  struct Options {
    Settings* settings = nullptr;  // saved at shutdown; null: nothing saved
    WString oemInfo;               // the information box's caption
    WString installFolder;
    WString programVersion;       // the program's own version (--version)
    WString dataFolder;           // the host folder that holds the device
    bool startupFinished = true;  // shutdown saves and frees only then
  };

  MainWindow(AppFrame& frame, Options options);
  ~MainWindow() override;

  // --- the window procedure's parts, public for the program and tests ---
  void OnCommand(unsigned id);
  void OnTimer(unsigned id);
  // Key down in the main window (virtual-key code).
  void OnKeyDown(int vk);
  void OnMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
  // The copy-data hand-over of a second start.
  void OnCopyData(std::uint32_t identifier, const std::vector<std::uint8_t>& bytes);
  // A command line to act on, this start's own or a later start's: the
  // window comes to the front, a named file is imported (a missing one is
  // reported).
  void OpenCommandLine(WString commandLine);
  // A line of advice at the bottom of the views, without a box to close;
  // it goes after kNoticeMs or with the next notice.
  void ShowNotice(const QString& text);
  QWidget* Notice() const;
  // A button action of the key map (device configuration).
  void RunButtonAction(int action);
  // The dim button went down (the long-press timing starts).
  void OnDimPressed();

  // The display turned or was reset: lay out again and record the new
  // orientation as the one to restore (cfg4 and the start orientation).
  void OnDisplayReset();
  // The orientation command 40161 restores before it hides the window.
  void SetStartOrientation(std::uint32_t code) { startOrientation_ = code; }
  std::uint32_t StartOrientation() const { return startOrientation_; }

  // Saves the settings, closes the list and the port, frees the views
  // (once; the destroy message).
  void Shutdown();

  // --- FrameWindows ---
  ViewRect MainClientRect() const override;
  QWidget* InfoWindow() const override;
  QWidget* ViewArea() const override;
  void ShowInfoWindow(bool show) override;
  void ShowMenuBar(bool show) override;
  void BacklightLevelChanged() override;

  // --- PositionUpdateHost ---
  void InvalidateGeoCachingView() override;
  void InvalidateInfoView() override;
  void InvalidatePlotViews() override;
  void EndInitialising() override;
  bool GeoCachingListPanelOpen() const override;
  RoadbookFollower* Roadbook() override;

  AppFrame& Frame() { return frame_; }
  TouchLock& Lock() { return touchLock_; }
  bool Initialising() const { return initialising_; }
  bool Training() const { return training_; }
  // The GPS-settings command is waiting for the receiver (commands are
  // ignored meanwhile).
  bool WaitingForReceiver() const { return gpsSettingsWaitSteps_ > 0; }
  bool ShutdownDone() const { return shutdownDone_; }
  // The network dialog's target, kept for the run.
  const NetworkTarget& Network() const { return networkTarget_; }
  int PositionUpdates() const { return positionUpdates_; }
  QWidget* MenuBarWidget() const;
  MainMenuBar* MenuBar() const { return menuBar_; }
  // The menus of the menu bar ("View", "Tools", "Cache").
  QMenu* ViewMenu() const;
  QMenu* CacheMenu() const;
  // The "New Tour" dialog (tests replace it): preset in, choice out.
  std::function<int(int preset)> chooseNewTour;
  // Called for every handed-over path, after the import hook (tests).
  std::function<void(const WString& path)> onHandOver;

  // The popup adjustment before a menu opens.
  void AdjustMenus();

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class ViewAreaWidget;
  friend class InfoWindowWidget;

  void CreateMenuBar();
  void CreateViews();
  void CreatePlotViews();
  void FitMenuTitle(QMenu& menu, QAction& title) const;
  void OfferPlottedPoint(const ScenePoint& point);
  void GoToPoint(const ScenePoint& point);
  void SelectRemembered();
  void SelectViewCommand(unsigned command, bool fromMenu);
  void Tick();
  void DimButton();
  void ShowInformation();
  void UpdateSplitButtons();
  void PlaceNotice();
  void FitFrameToScreen();

  AppFrame& frame_;
  Options options_;
  TouchLock touchLock_;
  std::unique_ptr<PositionUpdate> positionUpdate_;
  QWidget* client_ = nullptr;
  QWidget* info_ = nullptr;
  QWidget* area_ = nullptr;
  MainMenuBar* menuBar_ = nullptr;
  QToolButton* dimButton_ = nullptr;
  QToolButton* listButton_ = nullptr;
  QLabel* notice_ = nullptr;
  bool initialising_ = true;
  bool training_ = false;
  bool dimTiming_ = false;
  bool dimLongPress_ = false;
  bool shutdownDone_ = false;
  bool menuBarHintGiven_ = false;  // once per start
  QMargins fittedFrame_;           // the frame's margins last fitted to the screen
  int gpsSettingsWaitSteps_ = 0;   // steps left while waiting
  std::unique_ptr<WaitCursorScope> gpsSettingsWaitCursor_;
  void EndGpsSettingsWait();
  bool splitVerticalChecked_ = false;
  bool splitHorizontalChecked_ = false;
  int positionUpdates_ = 0;
  std::uint32_t startOrientation_ = 0;
  int newTourPreset_ = 1;  // the button chosen last time
  // The open-file command's own folder and filter, kept for the run.
  WString openFileFolder_;
  int openFileFilter_ = 0;
  NetworkTarget networkTarget_;
};

}  // namespace qf
