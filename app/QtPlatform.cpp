/*
 * Brings calls for message boxes, the wait cursor, timers, posted messages and file dialogs to the
 * thread that owns the Qt application. Boxes, file dialogs and timer changes go through
 * RunOnUiThread and hold the caller until they are done, while cursor changes from a worker are
 * queued without waiting. Posted messages become Qt events that reach their target later, from the
 * event loop. An unattended box or file dialog is answered before any widget is built. The
 * poster's target is guarded by a mutex; the timer map has no lock and is changed on the
 * user-interface thread.
 */
#include "app/QtPlatform.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

#include "app/QtText.h"
#include "platform/Debug.h"
#include "platform/DeviceFileSystem.h"

namespace qf {

namespace {

// False as well when no application object exists, so callers that queue work have to test for the
// instance themselves.
bool OnUiThread() {
  return QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

// registerEventType hands out a new number on every call, so the number is kept in a static.
// Sender and receiver compare against the same value.
QEvent::Type PostedMessageEvent::Type() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// The direct call on the user-interface thread is required: a blocking queued call to one's own
// thread would deadlock. Because the caller waits, fn may capture the caller's locals by
// reference. Without an application object, fn runs on the calling thread.
void RunOnUiThread(const std::function<void()>& fn) {
  if (OnUiThread() || QCoreApplication::instance() == nullptr) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

// --- message boxes ---

MessageAnswer QtMessageBoxes::Show(const MessageBoxRequest& request) {
  if (unattended_) {
    const MessageAnswer answer = DefaultAnswer(request);
    DebugPrint("MessageBox \"%s\": %s -> %d", ToUtf8(request.caption).c_str(), ToUtf8(request.text).c_str(),
               static_cast<int>(answer));
    return answer;
  }
  MessageAnswer answer = MessageAnswer::None;
  RunOnUiThread([&] {
    struct Button {
      QMessageBox::StandardButton qt;
      MessageAnswer answer;
    };
    // The order of the entries matters: defaultButton is an index into this list. For YesNoCancel,
    // 0 is Yes, 1 is No and 2 is Cancel.
    std::vector<Button> buttons;
    switch (request.buttons) {
      case MessageButtons::Ok: buttons = {{QMessageBox::Ok, MessageAnswer::Ok}}; break;
      case MessageButtons::OkCancel:
        buttons = {{QMessageBox::Ok, MessageAnswer::Ok}, {QMessageBox::Cancel, MessageAnswer::Cancel}};
        break;
      case MessageButtons::YesNo:
        buttons = {{QMessageBox::Yes, MessageAnswer::Yes}, {QMessageBox::No, MessageAnswer::No}};
        break;
      case MessageButtons::YesNoCancel:
        buttons = {{QMessageBox::Yes, MessageAnswer::Yes},
                   {QMessageBox::No, MessageAnswer::No},
                   {QMessageBox::Cancel, MessageAnswer::Cancel}};
        break;
      case MessageButtons::RetryCancel:
        buttons = {{QMessageBox::Retry, MessageAnswer::Retry}, {QMessageBox::Cancel, MessageAnswer::Cancel}};
        break;
      case MessageButtons::AbortRetryIgnore:
        buttons = {{QMessageBox::Abort, MessageAnswer::Abort},
                   {QMessageBox::Retry, MessageAnswer::Retry},
                   {QMessageBox::Ignore, MessageAnswer::Ignore}};
        break;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
      case MessageIcon::None: break;
      case MessageIcon::Information: icon = QMessageBox::Information; break;
      case MessageIcon::Warning: icon = QMessageBox::Warning; break;
      case MessageIcon::Error: icon = QMessageBox::Critical; break;
      case MessageIcon::Question: icon = QMessageBox::Question; break;
    }
    QWidget* owner = request.withoutOwner ? nullptr : QApplication::activeWindow();
    QMessageBox box(icon, ToQ(request.caption), ToQ(request.text), QMessageBox::NoButton, owner);
    QMessageBox::StandardButtons all;
    for (const Button& b : buttons) all |= b.qt;
    box.setStandardButtons(all);
    // An index outside the list falls back to the first button: 2 with OkCancel, which has two
    // entries, selects Ok.
    const std::size_t def =
        request.defaultButton >= 0 && static_cast<std::size_t>(request.defaultButton) < buttons.size()
            ? static_cast<std::size_t>(request.defaultButton)
            : 0;
    box.setDefaultButton(buttons[def].qt);
    if (request.topMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int pressed = box.exec();
    // Closing the box without a button gives its cancel answer, else the
    // default button's.
    answer = DefaultAnswer(request);
    // exec returns the value of the standard button pressed, which is matched back to the answer
    // paired with it above.
    for (const Button& b : buttons)
      if (pressed == b.qt) answer = b.answer;
  });
  return answer;
}

// --- wait cursor ---

void QtWaitCursor::SetWaiting(bool waiting) {
  // waiting is captured by value because a queued call may run after SetWaiting has returned. Qt
  // keeps override cursors on a stack, so two calls with true need two with false; a surplus false
  // finds no cursor and does nothing.
  auto apply = [waiting] {
    if (waiting)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor() != nullptr)
      QApplication::restoreOverrideCursor();
  };
  if (OnUiThread())
    apply();
  else if (QCoreApplication::instance() != nullptr)
    QMetaObject::invokeMethod(QCoreApplication::instance(), apply, Qt::QueuedConnection);
}

// --- posted messages ---

void QtMessagePoster::SetTarget(QObject* target) {
  // Shares the lock with Post, so the target is not swapped between Post's null test and its
  // postEvent.
  std::lock_guard lock(mutex_);
  target_ = target;
}

void QtMessagePoster::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  std::lock_guard lock(mutex_);
  if (target_.isNull()) return;
  // Qt's event queue takes ownership of the event and deletes it after delivery, so it must be on
  // the heap and must not be freed here.
  QCoreApplication::postEvent(target_.data(), new PostedMessageEvent(message, wParam, lParam));
}

// --- timers ---

QtTimers::QtTimers() = default;

// The timers are created without a parent, so the map is their only owner.
QtTimers::~QtTimers() {
  for (auto& [id, timer] : timers_) delete timer;
}

// Setting an identifier that already has a timer reuses it and restarts it with the new interval.
// From a worker, the method calls itself again on the user-interface thread, because a QTimer must
// be started in the thread it lives in.
void QtTimers::SetTimer(unsigned id, unsigned intervalMs) {
  if (!OnUiThread()) {
    RunOnUiThread([this, id, intervalMs] { SetTimer(id, intervalMs); });
    return;
  }
  // operator[] adds a null entry for a new identifier, and the reference lets the new timer be
  // stored straight into it.
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer();
    // handler_ is looked up at each firing, so a handler set or replaced after the timer was
    // started takes effect.
    QObject::connect(timer, &QTimer::timeout, [this, id] {
      if (handler_) handler_(id);
    });
  }
  timer->start(static_cast<int>(intervalMs));
}

// The timer is stopped but stays in the map. A handler can therefore kill its own timer while that
// timer's signal is still being delivered, and a later SetTimer reuses the object.
void QtTimers::KillTimer(unsigned id) {
  if (!OnUiThread()) {
    RunOnUiThread([this, id] { KillTimer(id); });
    return;
  }
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

bool QtTimers::IsRunning(unsigned id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

// Gives -1 for an identifier that was never set; a stopped timer still reports its last interval.
int QtTimers::Interval(unsigned id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? -1 : it->second->interval();
}

// --- file dialogs ---

QStringList QtFilters(WStringView filter) {
  // Collects the parts until an empty one. In "TOUR Files\n*.tur\n\n" the breaks at 10 and 16 end
  // two parts, and the one at 17 equals start and stops the loop. A last part without '\n' is
  // dropped.
  QStringList parts;
  std::size_t start = 0;
  while (start < filter.size()) {
    const std::size_t end = filter.find(u'\n', start);
    if (end == WStringView::npos || end == start) break;
    parts << ToQ(filter.substr(start, end - start));
    start = end + 1;
  }
  QStringList filters;
  // Parts are taken in pairs, so a description without a pattern is left out. Qt separates
  // patterns by spaces: "*.a;*.b" becomes "*.a *.b".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    filters << parts[i] + " (" + patterns + ")";
  }
  return filters;
}

std::optional<FileDialogResult> QtFileDialogs::Show(const FileDialogRequest& request) {
  if (unattended_) return std::nullopt;
  std::optional<FileDialogResult> result;
  RunOnUiThread([&] {
    DeviceFileSystem* files = Services().files;
    QString start;
    if (files != nullptr) {
      // An empty folder starts the dialog at the device's root.
      if (auto host = files->ToHostPath(request.folder.empty() ? WStringView(u"\\") : WStringView(request.folder)))
        start = QString::fromStdString(host->string());
    }
    QFileDialog dialog(QApplication::activeWindow(), ToQ(request.title), start);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const QStringList filters = QtFilters(request.filter);
    switch (request.kind) {
      case FileDialogRequest::Kind::Open:
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        break;
      case FileDialogRequest::Kind::Save:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(ToQ(request.proposedName));
        break;
      case FileDialogRequest::Kind::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    if (!filters.isEmpty() && request.kind != FileDialogRequest::Kind::Folder) {
      dialog.setNameFilters(filters);
      if (request.filterIndex >= 0 && request.filterIndex < filters.size())
        dialog.selectNameFilter(filters[request.filterIndex]);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::filesystem::path chosen = dialog.selectedFiles().front().toStdString();
    FileDialogResult r;
    r.path = files != nullptr ? files->ToDevicePath(chosen) : FromQ(dialog.selectedFiles().front());
    // No match gives -1, as in a folder dialog, where no filters are set; it is reported as 0.
    r.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
    if (r.filterIndex < 0) r.filterIndex = 0;
    // A choice that maps to no device path leaves result empty, which the caller sees as a
    // cancelled dialog.
    if (!r.path.empty()) result = r;
  });
  return result;
}

}  // namespace qf
