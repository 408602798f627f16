#pragma once
// The main window: the info strip ("InfoWindow") and the view area
// ("ChildWindow") above the menu bar, the commands of the menus,
// accelerators and hardware keys, the timers, the messages posted by the
// GPS receiver and the orderly shutdown.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "views/AppFrame.h"
#include "views/PositionUpdate.h"
#include "app/TouchLock.h"

class QMenu;
class QToolButton;
class QAction;

namespace qf {

class Settings;

// Commands of the main window.
inline constexpr unsigned kCmdDestroy = 40001;
inline constexpr unsigned kCmdInfo = 40002;
inline constexpr unsigned kCmdNewCacheList = 40015;
inline constexpr unsigned kCmdCloseCacheList = 40017;
inline constexpr unsigned kCmdManager = 40018;
inline constexpr unsigned kCmdOptions = 40054;
inline constexpr unsigned kCmdExit = 40056;
inline constexpr unsigned kCmdNewTour = 40061;
inline constexpr unsigned kCmdFullScreen = 40126;
inline constexpr unsigned kCmdImport = 40128;
inline constexpr unsigned kCmdExport = 40136;
inline constexpr unsigned kCmdConvert = 40138;
inline constexpr unsigned kCmdAddGeoCache = 40141;
inline constexpr unsigned kCmdNewPoi = 40143;
inline constexpr unsigned kCmdRescan = 40145;
inline constexpr unsigned kCmdHide = 40161;
inline constexpr unsigned kCmdInputPanel = 40165;
inline constexpr unsigned kCmdNetwork = 40195;
inline constexpr unsigned kCmdGpsSettings = 40204;
inline constexpr unsigned kCmdDim = 40220;
inline constexpr unsigned kCmdOpenFile = 40274;
inline constexpr unsigned kCmdListPanel = 40321;
inline constexpr unsigned kCmdSplitVertical = 40330;
inline constexpr unsigned kCmdSplitHorizontal = 40331;
inline constexpr unsigned kCmdDestinationGuide = 219;
inline constexpr unsigned kCmdEnterPosition = 229;
inline constexpr unsigned kCmdTraining = 2079;

// Timers of the main window.
inline constexpr unsigned kTickTimerId = 1;
inline constexpr unsigned kTickMs = 500;
inline constexpr unsigned kDimPressTimerId = 106;
inline constexpr unsigned kDimPressMs = 1000;

// The build the information box names: month index (January 0) x 744 +
// day x 24 + hour of a date "Nov 16 2009" and a time "08:00:35"; -1 when
// they do not parse.
int BuildNumber(const char* date, const char* time);

// Virtual-key code of a Qt key (0 when the device has no such key).
int VirtualKeyOf(int qtKey);

class MainWindow final : public QWidget, public FrameWindows, public PositionUpdateHost {
 public:
  struct Options {
    Settings* settings = nullptr;  // saved at shutdown; null: nothing saved
    WString oemInfo;               // the information box's caption
    WString installFolder;
    bool startupFinished = true;   // shutdown saves and frees only then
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
  void EndInitialising() override;
  bool GeoCachingListPanelOpen() const override;

  AppFrame& Frame() { return frame_; }
  TouchLock& Lock() { return touchLock_; }
  bool Initialising() const { return initialising_; }
  bool Training() const { return training_; }
  bool ShutdownDone() const { return shutdownDone_; }
  int PositionUpdates() const { return positionUpdates_; }
  QWidget* MenuBarWidget() const { return menuBar_; }
  // The menus of the menu bar ("View", "Tools", "Cache").
  QMenu* ViewMenu() const { return viewMenu_; }
  QMenu* CacheMenu() const { return cacheMenu_; }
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
  void SelectRemembered();
  void SelectViewCommand(unsigned command, bool fromMenu);
  void Tick();
  void DimButton();
  void ShowInformation();
  void UpdateSplitButtons();
  QAction* AddItem(QMenu* menu, unsigned id, const char16_t* fallback);

  AppFrame& frame_;
  Options options_;
  TouchLock touchLock_;
  std::unique_ptr<PositionUpdate> positionUpdate_;
  QWidget* client_ = nullptr;
  QWidget* info_ = nullptr;
  QWidget* area_ = nullptr;
  QWidget* menuBar_ = nullptr;
  QToolButton* dimButton_ = nullptr;
  QToolButton* listButton_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QMenu* toolsMenu_ = nullptr;
  QMenu* cacheMenu_ = nullptr;
  bool initialising_ = true;
  bool training_ = false;
  bool dimTiming_ = false;
  bool dimLongPress_ = false;
  bool shutdownDone_ = false;
  bool splitVerticalChecked_ = false;
  bool splitHorizontalChecked_ = false;
  int positionUpdates_ = 0;
  std::uint32_t startOrientation_ = 0;
  int newTourPreset_ = 1;  // the button chosen last time
  // The open-file command's own folder and filter, kept for the run.
  WString openFileFolder_;
  int openFileFilter_ = 0;
};

}  // namespace qf
