/*
 * Shows progress windows with Qt widgets and lets a worker thread drive them. Create builds a
 * QtProgress on the user-interface thread, together with the widget that draws the text and holds
 * the bar. Later calls run on that thread and reach the widget through a QPointer, so they do
 * nothing once it is gone. When the widget is destroyed, by Close or along with its owner, Forget
 * marks the object closed and takes it off the mutex-guarded list that the lookup functions read.
 */
#include "io/ProgressWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "app/QtPlatform.h"
#include "app/QtText.h"
#include "platform/StringTable.h"

namespace qf {

namespace {

constexpr unsigned kProgressCaption = 41912;  // "Progress"

class QtProgress;

// Open windows by window, kept sorted by the map.
std::mutex& ListMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<const QWidget*, QtProgress*>& List() {
  static std::map<const QWidget*, QtProgress*> list;
  return list;
}

class ProgressWidget final : public QWidget {
 public:
  ProgressWidget(QWidget* owner, const QString& text)
      : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), text_(text) {
    // Closing the window by hand then merely hides it: the widget lives on, stays listed and still
    // takes updates until Close or its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // An import puts its file's name here; the folder scan keeps this.
    const WString title = LoadString(kProgressCaption);
    setWindowTitle(title.empty() ? QStringLiteral("Progress") : ToQ(title));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    resize(220, 60);
    bar_->setGeometry(10, 36, width() - 20, 16);
    // At the template's x and a fifth of the screen's height down.
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move((screen->geometry().width() - width()) / 2, screen->geometry().height() / 5);
  }

  void SetText(const QString& text) {
    text_ = text;
    // repaint draws before it returns, whereas update would wait for the event loop.
    repaint();
  }
  void SetPercent(int percent) { bar_->setValue(percent); }
  int Percent() const { return bar_->value(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawText(QRect(10, 2, width() - 20, bar_->y() - 2), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
  }

 private:
  QString text_;
  QProgressBar* bar_ = nullptr;
};

class QtProgress final : public ProgressWindow {
 public:
  QtProgress(WStringView text, QWidget* owner) {
    widget_ = new ProgressWidget(owner, ToQ(text));
    {
      std::lock_guard lock(ListMutex());
      List()[widget_.data()] = this;
    }
    // The raw address is captured because a QPointer is already null when destroyed is emitted,
    // and Forget needs the key to find the entry.
    const QWidget* key = widget_.data();
    QObject::connect(widget_.data(), &QObject::destroyed, [this, key] { Forget(key); });
    widget_->show();
  }

  ~QtProgress() override {
    // Deleting the widget here runs Forget while this object still exists; the connected lambda
    // holds a plain this and must not outlive it.
    Close();
    // A window destroyed with its owner has already left the list.
    std::lock_guard lock(ListMutex());
    for (auto it = List().begin(); it != List().end();) it = it->second == this ? List().erase(it) : std::next(it);
  }

  void SetPercent(int percent) override {
    const int p = std::clamp(percent, 0, 100);
    RunOnUiThread([this, p] {
      if (auto* w = static_cast<ProgressWidget*>(widget_.data())) w->SetPercent(p);
    });
  }

  void SetText(WStringView text) override {
    const QString t = ToQ(text);
    // Capturing the local string by reference relies on RunOnUiThread returning after the call has
    // run.
    RunOnUiThread([this, &t] {
      if (auto* w = static_cast<ProgressWidget*>(widget_.data())) w->SetText(t);
    });
  }

  void SetTitle(WStringView title) override {
    const QString t = ToQ(title);
    RunOnUiThread([this, &t] {
      if (widget_ != nullptr) widget_->setWindowTitle(t);
    });
  }

  void Close() override {
    // closed_ is set by the destroyed signal, not here. On a repeated call the pointer is null and
    // the delete does nothing.
    RunOnUiThread([this] { delete widget_.data(); });
  }

  bool Closed() const override { return closed_.load(); }
  QWidget* Widget() const { return widget_.data(); }

 private:
  void Forget(const QWidget* key) {
    closed_ = true;
    std::lock_guard lock(ListMutex());
    List().erase(key);
  }

  QPointer<QWidget> widget_;
  std::atomic<bool> closed_{false};
};

}  // namespace

std::unique_ptr<ProgressWindow> QtProgressWindows::Create(WStringView text, bool withOwner) {
  std::unique_ptr<ProgressWindow> made;
  RunOnUiThread([&] { made = std::make_unique<QtProgress>(text, withOwner ? owner_ : nullptr); });
  return made;
}

std::size_t OpenProgressWindowCount() {
  std::lock_guard lock(ListMutex());
  return List().size();
}

ProgressWindow* FindProgressWindow(const QWidget* window) {
  std::lock_guard lock(ListMutex());
  auto it = List().find(window);
  return it == List().end() ? nullptr : it->second;
}

// Null for a null pointer, for another kind of ProgressWindow, and once the widget is gone.
QWidget* ProgressWindowWidget(ProgressWindow* progress) {
  auto* qt = dynamic_cast<QtProgress*>(progress);
  return qt == nullptr ? nullptr : qt->Widget();
}

}  // namespace qf
