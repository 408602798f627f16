#pragma once
// The progress window on screen: a small modeless window with one line of
// text above a bar from 0 to 100. Created on the user-interface thread; a
// worker drives it with synchronous calls that run on that thread, so the
// window itself is only ever touched there.

#include <cstddef>
#include <memory>

#include "platform/Services.h"

class QWidget;

namespace qf {

class QtProgressWindows final : public ProgressWindows {
 public:
  // owner: the window a progress window created "with owner" belongs to.
  void SetOwner(QWidget* owner) { owner_ = owner; }
  std::unique_ptr<ProgressWindow> Create(WStringView text, bool withOwner) override;

 private:
  QWidget* owner_ = nullptr;
};

// The process-wide list of open progress windows, in ascending order of
// their windows: how many there are, and the object behind a window (null
// when it is not a progress window, or closed).
std::size_t OpenProgressWindowCount();
ProgressWindow* FindProgressWindow(const QWidget* window);
// The window of a progress object made by QtProgressWindows (tests).
QWidget* ProgressWindowWidget(ProgressWindow* progress);

}  // namespace qf
