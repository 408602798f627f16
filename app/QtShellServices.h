#pragma once
// The shell's platform services on a Linux desktop, attached to the main
// window: power notifications into the queue "PwrQ" (logind's sleep signal
// where the system bus is there) with the power thread, storage cards from
// the mount table, the window's orientation, and the menu-bar clock. Also
// the start's first-run dialogs and the backlight device.

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/DisplayControl.h"
#include "app/PowerQueue.h"

class QSocketNotifier;
class QTimer;
class QWidget;

namespace qf {

class AppFrame;
class BacklightDevice;
class MainWindow;
class MountWatcher;
class Settings;
class StorageCards;

// The orientation of one top-level window: portrait for 0 and 180°,
// landscape for 90° and 270°, turned by swapping its width and height.
class QtWindowDisplay final : public DisplayControl {
 public:
  explicit QtWindowDisplay(QWidget& window);
  bool CanRotate() const override { return true; }
  std::optional<std::uint32_t> Orientation() const override { return code_; }
  bool ApplyOrientation(std::uint32_t code) override;
  // Called after the window turned (the display-reset notice).
  std::function<void()> onReset;

 private:
  QWidget& window_;
  std::uint32_t code_;
};

class QtShellServices final : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // The mount table to watch; empty: none.
    std::filesystem::path mountTable = "/proc/self/mounts";
    // Listen to logind's sleep signal on the system bus.
    bool logind = true;
    // Storage state (null: the program's, Storage()).
    StorageCards* storage = nullptr;
    // The power thread's actions; empty members take the program's (close
    // the port and start the restart worker on the user-interface thread).
    PowerThread::Actions power;
  };

  QtShellServices(MainWindow& window, AppFrame& frame, Options options);
  ~QtShellServices() override;

  PowerQueue& Queue() { return queue_; }
  PowerThread& Power() { return *power_; }
  QtWindowDisplay& Display() { return display_; }
  // Whether logind's signal is connected.
  bool LogindConnected() const { return logind_; }
  // Reads the mount table now and handles what changed (the notifier
  // does this when the kernel reports a change).
  void PollMounts();
  // Ends the power thread (the window is closing).
  void StopPower();
  // The menu-bar clock's text now, "%2.2d:%2.2d" of the device clock.
  static QString ClockText();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private Q_SLOTS:
  void OnPrepareForSleep(bool sleeping);

 private:
  void WatchMenuBar();

  MainWindow& window_;
  AppFrame& frame_;
  Options options_;
  StorageCards& storage_;
  PowerQueue queue_;
  std::unique_ptr<PowerThread> power_;
  QtWindowDisplay display_;
  std::unique_ptr<MountWatcher> mounts_;
  QSocketNotifier* mountNotifier_ = nullptr;
  int mountFd_ = -1;
  QTimer* clockTimer_ = nullptr;
  bool logind_ = false;
};

// The backlight of the backlight class folder, writing through logind's
// brightness call where the file refuses; nothing without a device.
std::unique_ptr<BacklightDevice> FindBacklight(const std::filesystem::path& classFolder = "/sys/class/backlight");

// The dialogs of a first start: the language (installer marker) and the
// local time (first run, or no settings saved and no valid UTC offset).
// Nobody answers them in an unattended run or without a display: they are
// left out there unless QUILLFER_FIRST_RUN_DIALOGS=1 asks for them.
void RunFirstRunDialogs(Settings& settings, bool firstRun, bool unattended);

}  // namespace qf
