/*
 * Carries out the platform services with Qt: message boxes, wait cursor, posted messages, timers
 * and file dialogs. Qt's widgets and timers belong to the UI thread, so calls from other threads
 * are carried over to it. Boxes, file dialogs and timer changes go through RunOnUiThread and block
 * the caller until done, while the wait cursor and posted messages are only queued. In unattended
 * mode nothing is shown and the caller gets a ready answer at once. A mutex guards the post target
 * and the device folders.
 */
#include "app/QtPlatform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QTextDocument>
#include <QThread>

#include "app/FileDialog.h"
#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "platform/Debug.h"
#include "platform/DeviceFileSystem.h"

namespace qf {

namespace {

bool OnUiThread() {
  return QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A label wraps between words only, so a path or a long file name wider than
// a handheld's screen was cut off at its edge. A long run without a blank
// gets a zero-width break after each separator ('\\', '/', '_', '-', '.')
// and, where it has none, every kLongRun characters.
QString Breakable(const QString& text) {
  constexpr int kLongRun = 20;
  constexpr char16_t kBreak = 0x200B;
  QString out;
  out.reserve(text.size() + text.size() / 8);
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    // Blanks and line ends are copied unchanged, so the text keeps its own lines.
    if (text[i].isSpace()) {
      out += text[i++];
      continue;
    }
    qsizetype end = i;
    while (end < n && !text[end].isSpace()) ++end;
    // A run of up to 20 characters stays as it is, even with separators in it.
    if (end - i <= kLongRun) {
      out += text.mid(i, end - i);
      i = end;
      continue;
    }
    // Counts the characters since the last break. A run of 25 letters gets one break after the
    // 20th, and the remaining 5 follow without another.
    int sinceBreak = 0;
    for (qsizetype k = i; k < end; ++k) {
      const QChar c = text[k];
      out += c;
      ++sinceBreak;
      // No break at the run's end, inside a surrogate pair or before a combining mark, which would
      // tear a character apart. The count goes on, so an overdue break falls at the next allowed
      // place.
      if (k + 1 == end || c.isHighSurrogate() || text[k + 1].isMark()) continue;
      const bool separator = c == u'\\' || c == u'/' || c == u'_' || c == u'-' || c == u'.';
      if (separator || sinceBreak >= kLongRun) {
        out += QChar(kBreak);
        sinceBreak = 0;
      }
    }
    i = end;
  }
  return out;
}

// The window manager writes the caption into the title bar beside its
// buttons and cuts what does not fit ("A... PS" for "Auto Config GPS"): the
// box is made wide enough for its caption, up to the screen; on a narrow
// screen it spans the screen.
void WidenForCaption(QMessageBox& box, int screenWidth) {
  constexpr int kFrame = 16;         // the window manager's borders
  constexpr int kTitleButtons = 120;  // its icon and buttons beside the caption
  QFont bold = box.font();
  bold.setBold(true);
  const int room = screenWidth - kFrame;
  // On a screen of 800 pixels that counts as wide, a caption of 150 pixels asks for min(784, 150 +
  // 120) = 270.
  const int wanted = screenWidth <= kNarrowScreenWidth
                         ? room
                         : std::min(room, QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kTitleButtons);
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr || wanted <= 0) return;
  // QMessageBox sizes itself from its layout, so a plain resize would not last. An empty row of
  // zero height across all columns raises the layout's minimum width instead; the grid owns the
  // spacer.
  grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace

void FitBoxToCaption(QMessageBox& box, int screenWidth) {
  WidenForCaption(box, screenWidth);
  if (screenWidth > kNarrowScreenWidth) return;
  // On a handheld's screen the box spans it already, and the title bar
  // still gives the caption only what its icon and three buttons leave
  // (openbox keeps them on every window, whatever the window asks for).
  constexpr int kNarrowTitleButtons = 100;
  QFont bold = box.font();
  bold.setBold(true);
  // A screen of 240 pixels leaves 140 for the caption; one that fits there needs no copy in the
  // text.
  if (QFontMetrics(bold).horizontalAdvance(box.windowTitle()) <= screenWidth - kNarrowTitleButtons) return;
  // The window manager cuts it ("GPS auto...figurieren"): the caption
  // heads the box's text, whole.
  const bool rich =
      box.textFormat() == Qt::RichText || (box.textFormat() == Qt::AutoText && Qt::mightBeRichText(box.text()));
  // The box turns to rich text below, so plain text is escaped first, or a "<" in it would be read
  // as a tag. "\r\n" is replaced before "\n" so that it gives one line break, not a stray "\r" and
  // a break.
  QString text = rich ? box.text() : box.text().toHtmlEscaped();
  if (!rich) text.replace(QStringLiteral("\r\n"), QStringLiteral("<br>")).replace(QChar('\n'), QStringLiteral("<br>"));
  box.setTextFormat(Qt::RichText);
  box.setText(QStringLiteral("<b>") + box.windowTitle().toHtmlEscaped() + QStringLiteral("</b><br>") + text);
}

QEvent::Type PostedMessageEvent::Type() {
  // Registered once, on the first call; sender and receiver must compare against this same number.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void RunOnUiThread(const std::function<void()>& fn) {
  // On the UI thread a blocking queued call would wait for itself forever, and without an
  // application there is no loop to run it, so both cases call fn directly.
  if (OnUiThread() || QCoreApplication::instance() == nullptr) {
    fn();
    return;
  }
  // The caller waits until fn has returned, which lets the lambdas here capture locals by
  // reference. It must not hold a lock the UI thread may want meanwhile.
  QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

// --- message boxes ---

MessageAnswer QtMessageBoxes::Show(const MessageBoxRequest& request) {
  // Answered on the calling thread, with a log line in place of the box.
  if (unattended_) {
    const MessageAnswer answer = DefaultAnswer(request);
    DebugPrint("MessageBox \"%s\": %s%s%s -> %d", ToUtf8(request.caption).c_str(), ToUtf8(request.subject).c_str(),
               request.subject.empty() ? "" : ": ", ToUtf8(request.text).c_str(), static_cast<int>(answer));
    return answer;
  }
  MessageAnswer answer = MessageAnswer::None;
  RunOnUiThread([&] {
    struct Button {
      QMessageBox::StandardButton qt;
      MessageAnswer answer;
    };
    // The order matters: defaultButton is an index into this list, so 1 means No for YesNo and
    // Retry for AbortRetryIgnore.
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
    QMessageBox box(icon, ToQ(request.caption), Breakable(ToQ(request.text)), QMessageBox::NoButton, owner);
    if (!request.subject.empty()) {
      // The file's name on a line of its own above the message.
      const std::size_t cut = request.subject.find_last_of(u'\\');
      // Plain text keeps a file name from being taken for markup. "\Card\a.TUR" is shown as
      // "a.TUR", and the message moves to the informative text.
      box.setTextFormat(Qt::PlainText);
      box.setText(
          Breakable(ToQ(cut == WString::npos ? WStringView(request.subject) : WStringView(request.subject).substr(cut + 1))));
      box.setInformativeText(Breakable(ToQ(request.text)));
    }
    QMessageBox::StandardButtons all;
    for (const Button& b : buttons) all |= b.qt;
    box.setStandardButtons(all);
    // A negative or too large index falls back to the first button.
    const std::size_t def =
        request.defaultButton >= 0 && static_cast<std::size_t>(request.defaultButton) < buttons.size()
            ? static_cast<std::size_t>(request.defaultButton)
            : 0;
    box.setDefaultButton(buttons[def].qt);
    if (request.topMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QScreen* screen = box.screen() != nullptr ? box.screen() : QGuiApplication::primaryScreen();
    // Comes after the texts are set, because it may put the caption in front of the main text.
    FitBoxToCaption(box, screen != nullptr ? screen->availableGeometry().width() : 800);
    if (selfAnswerMs_ >= 0) {
      QAbstractButton* press = box.button(buttons[def].qt);
      // Must be scheduled before exec, which blocks until the box closes. The box is passed as
      // context so that the default timer dies with it, and the captured references last as long
      // as exec runs.
      later_(&box, selfAnswerMs_, [this, &box, &request, press] {
        DebugPrint("MessageBox \"%s\": %s -> %d (shown, answered by the demonstration)",
                   ToUtf8(request.caption).c_str(), ToUtf8(request.text).c_str(), static_cast<int>(DefaultAnswer(request)));
        if (onSelfAnswer_) onSelfAnswer_(box);
        press->click();
      });
    }
    const int pressed = box.exec();
    // Closing the box without a button gives its cancel answer, else the
    // default button's.
    answer = DefaultAnswer(request);
    for (const Button& b : buttons)
      if (pressed == b.qt) answer = b.answer;
  });
  return answer;
}

void QtMessageBoxes::AnswerShownBoxesAfter(int ms, Later later) {
  selfAnswerMs_ = ms;
  // Without a scheduler of the caller's own, a single-shot timer is used.
  later_ = later ? std::move(later) : Later([](QObject* context, int after, std::function<void()> fn) {
    QTimer::singleShot(after, context, std::move(fn));
  });
}

// --- wait cursor ---

void QtWaitCursor::SetWaiting(bool waiting) {
  // Qt stacks override cursors, so each wait needs its own restore; the check skips a restore with
  // nothing on the stack. The flag is captured by value because a queued call runs after this
  // function has returned.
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
  std::lock_guard lock(mutex_);
  target_ = target;
}

void QtMessagePoster::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Held across the post, so once SetTarget has returned no later message goes to the former
  // target. Without a target the message is dropped. The event queue takes ownership of the event.
  std::lock_guard lock(mutex_);
  if (target_.isNull()) return;
  QCoreApplication::postEvent(target_.data(), new PostedMessageEvent(message, wParam, lParam));
}

// --- timers ---

QtTimers::QtTimers() = default;

QtTimers::~QtTimers() {
  // The timers have no parent object, so they are deleted here.
  for (auto& [id, timer] : timers_) delete timer;
}

void QtTimers::SetTimer(unsigned id, unsigned intervalMs) {
  // A QTimer may only be started and stopped in the thread it lives in.
  if (!OnUiThread()) {
    RunOnUiThread([this, id, intervalMs] { SetTimer(id, intervalMs); });
    return;
  }
  // A new id enters the map as null and gets its timer and connection once. Later calls reuse
  // them, so a timeout never reaches the handler twice.
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [this, id] {
      if (handler_) handler_(id);
    });
  }
  // Starting a running timer begins its wait anew with the new interval.
  timer->start(static_cast<int>(intervalMs));
}

void QtTimers::KillTimer(unsigned id) {
  if (!OnUiThread()) {
    RunOnUiThread([this, id] { KillTimer(id); });
    return;
  }
  auto it = timers_.find(id);
  // Stopped but kept for the next SetTimer, so Interval still reports the last value of a killed
  // timer and gives -1 only for an id never set.
  if (it != timers_.end()) it->second->stop();
}

bool QtTimers::IsRunning(unsigned id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

int QtTimers::Interval(unsigned id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? -1 : it->second->interval();
}

// --- file dialogs ---

void QtFileDialogs::SetDeviceFolders(WStringView folders) {
  std::lock_guard lock(mutex_);
  deviceFolders_ = WString(folders);
}

std::optional<FileDialogResult> QtFileDialogs::Show(const FileDialogRequest& request) {
  if (unattended_) return std::nullopt;
  FileDialogSetting setting;
  {
    // Copied in a scope of its own so the lock is free before the dialog opens. Otherwise a worker
    // would hold it while waiting for the UI thread, and a SetDeviceFolders call there would block
    // both.
    std::lock_guard lock(mutex_);
    setting.deviceFolders = deviceFolders_;
  }
  std::optional<FileDialogResult> result;
  RunOnUiThread([&] {
    // Without a file system service no dialog opens and the result stays empty.
    if (DeviceFileSystem* files = Services().files)
      result = RunFileDialog(*files, request, setting, QApplication::activeWindow());
  });
  return result;
}

}  // namespace qf
