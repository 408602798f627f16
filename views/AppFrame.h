#pragma once
// The application frame: the registry of views with their shown flags, the
// selected view, the screen scale, the menu-bar and full-screen state, the
// backlight state and the option words. It lays the views out inside the
// main window and routes sizing, invalidation and painting to them.
//
// The frame itself is plain C++; the windows it places are reached through
// FrameWindows, which the main window implements. Everything here runs on
// the user-interface thread.

#include <array>
#include <cstdint>

#include "settings/OptionWords.h"
#include "views/View.h"

class QWidget;
class QPainter;

namespace qf {

class BacklightDevice;

// View commands.
inline constexpr unsigned kCmdTracking = 40003;
inline constexpr unsigned kCmdProfile = 40004;
inline constexpr unsigned kCmdRoadbook = 40005;
inline constexpr unsigned kCmdGeoCaching = 40006;
inline constexpr unsigned kCmdSatellites = 40007;
inline constexpr unsigned kCmdNmea = 40008;

// Timer of the automatic dimming (started by SetBacklightLevel).
inline constexpr unsigned kDimTimerId = 102;

// The main window's side of the layout.
class FrameWindows {
 public:
  virtual ~FrameWindows() = default;
  // The main window's client rectangle (without the menu bar).
  virtual ViewRect MainClientRect() const = 0;
  virtual QWidget* InfoWindow() const = 0;
  virtual QWidget* ViewArea() const = 0;
  virtual void ShowInfoWindow(bool show) = 0;
  virtual void ShowMenuBar(bool show) = 0;
  // The backlight level changed (the Dim button shows it).
  virtual void BacklightLevelChanged() {}
};

class AppFrame {
 public:
  static constexpr int kMaxViews = 10;
  static constexpr int kInfoRowPixels = 18;  // times scale

  // words: the option words the settings load into (by default the
  // process-wide set the settings use).
  explicit AppFrame(OptionWords& words);
  AppFrame();
  // Deletes every registered view.
  ~AppFrame();
  AppFrame(const AppFrame&) = delete;
  AppFrame& operator=(const AppFrame&) = delete;

  // The process-wide frame, created at the first call.
  static AppFrame& Instance();
  // Ends the process-wide frame and its views (shutdown).
  static void DestroyInstance();

  void SetWindows(FrameWindows* windows) { windows_ = windows; }
  FrameWindows* Windows() const { return windows_; }
  // Scale 1 up to 120 dpi, else 2.
  void SetDpi(int dotsPerInch);

  // --- the view registry ---
  // Takes ownership; the new view becomes the only shown one. Null: nothing.
  void RegisterView(View* view);
  // Makes view (and keep, if given) the shown views of view's window.
  void ShowView(View* view, View* keep = nullptr);
  void InvalidateShownViews(bool erase);
  void InvalidateView(View* view, bool erase);
  bool IsViewShown(const View* view) const;
  void SetViewRects(QWidget* window, const ViewRect& r);
  void PaintViews(QWidget* window, QPainter* dc, const ViewRect& update);
  // Places the info window and the view area in the main window.
  void LayoutViews();
  // The view commands 40003 ... 40008.
  void SelectView(unsigned command);
  int ViewCount() const;
  // Deletes every registered view (the windows they draw into are going).
  void DeleteViews();
  View* ViewAt(int i) const { return i >= 0 && i < kMaxViews ? slots_[i].view : nullptr; }

  // --- menu bar and full screen ---
  void ShowMenuBar(bool show);
  void ToggleMenuBar() { ShowMenuBar(fullScreen); }

  // --- backlight ---
  // Backlight control applies (cfg8 bit 5 and a controllable backlight);
  // otherwise the touch lock and automatic dimming are switched off.
  bool BacklightAvailable();
  // Records the level; the dimmed level sets the dimmed marker, the normal
  // level with automatic dimming starts timer 102.
  void SetBacklightLevel(int level);
  int NormalLevel() const { return static_cast<int>(words.NormalLevel()); }
  int DimmedLevel() const { return static_cast<int>(words.DimmedLevel()); }

  // Recomputes the 32 x scale square centred on a screen of this size.
  void UpdateCentreSquare(int screenWidth, int screenHeight);

  // The registered views by class (null while absent).
  View* infoView = nullptr;
  View* nmeaView = nullptr;
  View* satelliteView = nullptr;
  View* navigationView = nullptr;
  View* geoCachingView = nullptr;
  // Reserved slots; no such views exist, so they stay null.
  View* trackingView = nullptr;
  View* secondView = nullptr;
  View* profileView = nullptr;

  OptionWords& words;
  unsigned currentView = kCmdTracking;
  int scale = 1;
  int dpi = 96;
  bool fullScreen = false;
  bool inputPanelShown = false;
  bool menuBarShown = true;
  int backlightLevel = 6;
  // The light the levels go to (null: the level is only recorded).
  BacklightDevice* backlightDevice = nullptr;
  bool userActivity = false;
  bool dimmed = false;
  ViewRect centreSquare{-1, 0, 0, 0};

 private:
  struct Slot {
    View* view = nullptr;
    bool shown = false;
  };
  Slot* Find(const View* view);
  const Slot* Find(const View* view) const;

  std::array<Slot, kMaxViews> slots_{};
  FrameWindows* windows_ = nullptr;
};

}  // namespace qf
