#pragma once
// The platform services over Qt: message boxes, the wait cursor, messages
// posted to the main window as events, main-window timers by identifier
// and the file dialog. Created on the user-interface thread; every service
// may be called from any thread (calls from workers are carried over to the
// user-interface thread).

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <mutex>

#include "platform/Services.h"

class QMessageBox;

namespace qf {

// A window message posted to the main window.
class PostedMessageEvent : public QEvent {
 public:
  PostedMessageEvent(std::uint32_t msg, std::uintptr_t w, std::intptr_t l)
      : QEvent(Type()), message(msg), wParam(w), lParam(l) {}
  static QEvent::Type Type();

  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

// Runs fn on the user-interface thread and waits for it (at once when
// called there).
void RunOnUiThread(const std::function<void()>& fn);

// Fits a box to its caption on a screen this wide: wide enough for the
// caption (up to the screen); on a handheld's screen, where the title bar
// would still cut a long caption, the caption whole at the head of its text.
void FitBoxToCaption(QMessageBox& box, int screenWidth);

class QtMessageBoxes final : public MessageBoxes {
 public:
  // Runs fn once ms have passed, or never when the box it belongs to
  // (context) has gone first.
  using Later = std::function<void(QObject* context, int ms, std::function<void()> fn)>;

  // unattended: nobody is there to click and nothing shows (a timed run,
  // a demonstration without a display); every box is logged and answered
  // with its default button.
  explicit QtMessageBoxes(bool unattended = false) : unattended_(unattended) {}
  MessageAnswer Show(const MessageBoxRequest& request) override;

  // A demonstration on a display: each box is shown as usual, so that it
  // is seen and in the pictures, and presses its default button itself
  // after ms. later defaults to a single-shot timer.
  void AnswerShownBoxesAfter(int ms, Later later = {});
  // Called with each box just before it answers itself (the pictures).
  void OnSelfAnswer(std::function<void(QWidget& box)> fn) { onSelfAnswer_ = std::move(fn); }

 private:
  bool unattended_;
  int selfAnswerMs_ = -1;
  Later later_;
  std::function<void(QWidget&)> onSelfAnswer_;
};

class QtWaitCursor final : public WaitCursor {
 public:
  void SetWaiting(bool waiting) override;
};

class QtMessagePoster final : public MessagePoster {
 public:
  // Events go to target; before SetTarget (and after the target is gone)
  // messages are dropped.
  void SetTarget(QObject* target);
  void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  std::mutex mutex_;
  QPointer<QObject> target_;
};

class QtTimers final : public TimerService {
 public:
  QtTimers();
  ~QtTimers() override;
  // Called on the user-interface thread for every firing.
  void SetHandler(std::function<void(unsigned id)> handler) { handler_ = std::move(handler); }
  void SetTimer(unsigned id, unsigned intervalMs) override;
  void KillTimer(unsigned id) override;
  bool IsRunning(unsigned id) const;
  int Interval(unsigned id) const;

 private:
  std::map<unsigned, QTimer*> timers_;
  std::function<void(unsigned)> handler_;
};

// The program's own file and folder dialog (app/FileDialog) over the
// installed device file system. unattended: every dialog is cancelled (the
// demo run, where nobody answers).
class QtFileDialogs final : public FileDialogs {
 public:
  explicit QtFileDialogs(bool unattended = false) : unattended_(unattended) {}
  std::optional<FileDialogResult> Show(const FileDialogRequest& request) override;
  // The device's fixed folder list ("\" when it has none): the dialog's top
  // level shows only those folders.
  void SetDeviceFolders(WStringView folders);

 private:
  bool unattended_;
  std::mutex mutex_;
  WString deviceFolders_ = u"\\";
};

}  // namespace qf
