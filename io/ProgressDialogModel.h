#pragma once
// The small modeless window long-running work shows: one line of text above
// a bar from 0 to 100. The window itself is the platform's (ProgressWindows
// in platform/Services.h), created on the user-interface thread; the work
// may run on a worker thread and drive it from there.
//
// Every open dialog is entered in a process-wide list, so that two windows
// at once (two imports) each stay tied to their own object; it is empty
// whenever no progress window is open.

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/Services.h"
#include "platform/Text.h"

namespace qf {

class ProgressDialog {
 public:
  ProgressDialog() = default;
  // Closes the window when it is still open.
  ~ProgressDialog();
  ProgressDialog(const ProgressDialog&) = delete;
  ProgressDialog& operator=(const ProgressDialog&) = delete;

  // Copies text (at most 259 characters) and opens the window, bar at 0.
  // Importers pass no owner; the folder scan passes the main window. False
  // when the dialog is open already.
  bool Create(WStringView text, bool withOwner);
  // Moves the bar; values above 100 show a full bar, negative ones an
  // empty one. Repeating the shown value does not reach the window.
  void SetPercent(int percent);
  // Copies text and redraws the window at once.
  void SetText(WStringView text);
  // The window's caption (an import: its file's name).
  void SetTitle(WStringView title);
  // Destroys the window; afterwards Closed() holds.
  void Close();
  // The window has been destroyed (or was never created).
  bool Closed() const;

  int Percent() const;
  WString Text() const;

  // The process-wide list of open dialogs.
  static std::size_t OpenCount();
  static bool IsOpen(const ProgressDialog* dialog);

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<ProgressWindow> window_;
  WString text_;
  int percent_ = 0;
  bool closed_ = true;
};

}  // namespace qf
