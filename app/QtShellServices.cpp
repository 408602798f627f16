/*
 * Ties the main window to the desktop's power, mount and orientation events, and handles the
 * backlight and the first-start dialogs. The constructor installs the display, starts the power
 * thread and then connects the event sources. A resume signal goes into queue_, which the power
 * thread was given; the thread's default port and redraw actions come back as queued calls on this
 * object, so they run on the user-interface thread. Mount changes go to the storage state. Closing
 * the window stops the power thread early, and the destructor undoes the rest.
 */
#include "app/QtShellServices.h"

#include <fcntl.h>
#include <unistd.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef QUILLFER_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#endif

#include "app/LocalTime.h"
#include "app/LocalTimeDialog.h"
#include "app/MainWindow.h"
#include "app/QtMainMenuBar.h"
#include "app/StorageCards.h"
#include "gps/GpsPort.h"
#include "platform/Backlight.h"
#include "platform/Debug.h"
#include "platform/MountTable.h"
#include "platform/Services.h"
#include "settings/ChooseLanguageDialog.h"
#include "settings/Settings.h"
#include "views/AppFrame.h"

namespace qf {

namespace {

bool Landscape(std::uint32_t code) { return code == kOrientation90 || code == kOrientation270; }

// The clock shows only hours and minutes, so a new minute appears at most about ten seconds late.
constexpr int kClockRefreshMs = 10000;

}  // namespace

// --- orientation ---

QtWindowDisplay::QtWindowDisplay(QWidget& window)
    : window_(window), code_(window.width() > window.height() ? kOrientation90 : kOrientationNormal) {}

// Returns false only for an unknown code. Asking for the current code succeeds without a resize or
// a reset notice.
bool QtWindowDisplay::ApplyOrientation(std::uint32_t code) {
  if (code != kOrientationNormal && code != kOrientation90 && code != kOrientation180 && code != kOrientation270)
    return false;
  if (code == code_) return true;
  const QSize size = window_.size();
  // Swaps the sides only when the window's shape does not fit the code: 480x800 turned to 90°
  // becomes 800x480. Going from 0 to 180° keeps the size, but onReset still runs. A square window
  // is never resized.
  if (Landscape(code) != (size.width() > size.height()) && size.width() != size.height())
    window_.resize(size.height(), size.width());
  // Stored before the notice, so that onReset already reads the new orientation.
  code_ = code;
  if (onReset) onReset();
  return true;
}

// --- the shell's services ---

QtShellServices::QtShellServices(MainWindow& window, AppFrame& frame, Options options)
    : window_(window),
      frame_(frame),
      options_(std::move(options)),
      storage_(options_.storage != nullptr ? *options_.storage : Storage()),
      display_(window) {
  InstallDisplay(&display_);
  display_.onReset = [this] { window_.OnDisplayReset(); };
  window_.SetStartOrientation(CurrentOrientation());

  // Actions given in the options are kept; only empty ones are filled in below.
  PowerThread::Actions actions = options_.power;
  // The port is replaced on the user-interface thread, which reads it
  // without a lock; queued calls keep the order close, restart.
  if (!actions.closePort)
    actions.closePort = [this] {
      QMetaObject::invokeMethod(
          this, [] { CloseCurrentGpsPort(); }, Qt::QueuedConnection);
    };
  if (!actions.reopenPort)
    actions.reopenPort = [this] {
      QMetaObject::invokeMethod(
          this, [] { StartReopenGps(); }, Qt::QueuedConnection);
    };
  if (!actions.invalidateViews)
    actions.invalidateViews = [this] {
      QMetaObject::invokeMethod(
          this, [this] { frame_.InvalidateShownViews(true); }, Qt::QueuedConnection);
    };
  if (!actions.wait) actions.wait = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  // queue_ is declared before power_, so it is destroyed after it. Keep that order, since the
  // thread is handed the queue.
  power_ = std::make_unique<PowerThread>(queue_, storage_, std::move(actions));
  power_->Start();

#ifdef QUILLFER_HAVE_QTDBUS
  if (options_.logind) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // The slot is found by its text signature at run time, so renaming OnPrepareForSleep or
    // changing its parameter breaks the connection without a compile error. logind_ then stays
    // false.
    if (bus.isConnected())
      logind_ = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                            SLOT(OnPrepareForSleep(bool)));
  }
#endif
  DebugPrint("power notifications: %s", logind_ ? "logind" : "none (no system bus)");

  if (!options_.mountTable.empty()) {
    mounts_ = std::make_unique<MountWatcher>(options_.mountTable);
    // The kernel marks a change of its mount tables with POLLPRI; a plain
    // file would be reported ready all the time, so only those are watched.
    if (options_.mountTable.string().rfind("/proc/", 0) == 0) {
      // The descriptor stays open as long as the notifier watches it. If the open fails, or the
      // table lies outside /proc, changes are seen only when PollMounts is called.
      mountFd_ = ::open(options_.mountTable.c_str(), O_RDONLY | O_CLOEXEC);
      if (mountFd_ >= 0) {
        mountNotifier_ = new QSocketNotifier(mountFd_, QSocketNotifier::Exception, this);
        connect(mountNotifier_, &QSocketNotifier::activated, this, [this] { PollMounts(); });
      }
    }
  }

  window_.installEventFilter(this);
  WatchMenuBar();
}

// The power thread is stopped first, because its default actions post to this object. The display
// is uninstalled only if it is still ours, so one installed later stays. The notifier goes before
// its descriptor is closed.
QtShellServices::~QtShellServices() {
  StopPower();
  window_.removeEventFilter(this);
  if (InstalledDisplay() == &display_) InstallDisplay(nullptr);
  delete mountNotifier_;
  mountNotifier_ = nullptr;
  if (mountFd_ >= 0) ::close(mountFd_);
}

// Runs when the window closes and again from the destructor, so PowerThread::Stop has to accept a
// repeated call.
void QtShellServices::StopPower() {
  if (power_) power_->Stop();
}

// Only the resume is queued for the power thread; going to sleep is just logged.
void QtShellServices::OnPrepareForSleep(bool sleeping) {
  DebugPrint("logind: %s", sleeping ? "going to sleep" : "resumed");
  if (!sleeping) queue_.Write(PowerRecord(kPowerTransition, kPowerResuming, u"resuming"));
}

void QtShellServices::PollMounts() {
  if (!mounts_) return;
  for (const MountChange& change : mounts_->Poll()) {
    DebugPrint("storage card %s: %s", change.arrival ? "arrived" : "removed", change.mountPoint.c_str());
    storage_.OnDeviceChange(change.arrival);
  }
}

// The precision pads both numbers with zeros: 7 hours and 5 minutes give "07:05".
QString QtShellServices::ClockText() {
  const CalendarTime now = Services().clock->LocalTime();
  char text[16];
  std::snprintf(text, sizeof text, "%2.2d:%2.2d", now.hour, now.minute);
  return QString::fromLatin1(text);
}

void QtShellServices::WatchMenuBar() {
  MainMenuBar* bar = window_.MenuBar();
  if (bar == nullptr) return;
  bar->SetClockText(ClockText());
  clockTimer_ = new QTimer(this);
  // With bar as the context object, Qt drops the connection when the bar is destroyed, so the
  // captured pointer is not used after that.
  connect(clockTimer_, &QTimer::timeout, bar, [bar] { bar->SetClockText(ClockText()); });
  clockTimer_->start(kClockRefreshMs);
}

// Activating the window applies the orientation held in the frame's words again, except while the
// window is still initialising. The result is false throughout, so the window still receives its
// events.
bool QtShellServices::eventFilter(QObject* watched, QEvent* e) {
  if (watched == &window_) {
    if (e->type() == QEvent::WindowActivate && !window_.Initialising())
      SetOrientation(frame_.words, frame_.words.Orientation(), false);
    else if (e->type() == QEvent::Close)
      StopPower();  // before the window tears the port down
    return false;
  }
  return false;
}

// --- backlight ---

std::unique_ptr<BacklightDevice> FindBacklight(const std::filesystem::path& classFolder) {
  // The callback reports whether the brightness was set. No system bus, an error reply or no reply
  // within 2000 ms all give false, and the calling thread is blocked while it waits.
  return SysfsBacklight::Find(classFolder, [](const std::string& device, std::uint32_t raw) {
#ifdef QUILLFER_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
    call << QStringLiteral("backlight") << QString::fromStdString(device) << raw;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
#else
    (void)device;
    (void)raw;
    return false;
#endif
  });
}

// --- first start ---

void RunFirstRunDialogs(Settings& settings, bool firstRun, bool unattended) {
  const char* ask = std::getenv("QUILLFER_FIRST_RUN_DIALOGS");
  // Only the exact value "1" counts; anything else is treated like an unset variable.
  const bool asked = ask != nullptr && std::strcmp(ask, "1") == 0;
  const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
  const bool needLanguage = firstRun;
  // Decided separately from the language, so a later start can show the time dialog alone.
  const bool needTime = NeedsLocalTimeDialog(firstRun, settings.KeyFoundAtLoad(), settings.GpsSyncHours());
  if (!needLanguage && !needTime) return;
  if ((unattended || headless) && !asked) {
    DebugPrint("first start: language and local-time dialogs left out (nobody to answer them)");
    return;
  }
  if (needLanguage) ChooseLanguage(settings);
  if (needTime) ShowLocalTimeDialog(&settings);
}

}  // namespace qf
