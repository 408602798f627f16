// ProgressDialog over the platform's progress windows. (The file is named
// "...Model": a name ending in "Dialog" would make it a UI file, and the
// importers of the core need this one.)
#include "io/ProgressDialogModel.h"

#include <algorithm>
#include <vector>

namespace qf {

namespace {

// Guards the list alone. Create and Close let go of the dialog's own mutex before they enter or
// leave the list, so the two locks are not held together.
std::mutex& ListMutex() {
  static std::mutex m;
  return m;
}

// Kept in ascending order of address, as the window list it stands for.
std::vector<const ProgressDialog*>& OpenList() {
  static std::vector<const ProgressDialog*> list;
  return list;
}

// The search uses std::less, which gives unrelated pointers a total order where a plain < need
// not. A dialog already listed is not entered twice.
void Enter(const ProgressDialog* dialog) {
  std::lock_guard<std::mutex> g(ListMutex());
  auto& list = OpenList();
  auto at = std::lower_bound(list.begin(), list.end(), dialog, std::less<const ProgressDialog*>());
  if (at == list.end() || *at != dialog) list.insert(at, dialog);
}

void Leave(const ProgressDialog* dialog) {
  std::lock_guard<std::mutex> g(ListMutex());
  auto& list = OpenList();
  auto at = std::lower_bound(list.begin(), list.end(), dialog, std::less<const ProgressDialog*>());
  if (at != list.end() && *at == dialog) list.erase(at);
}

// substr limits its count to what is there, so a short or empty text passes whole; a longer one
// keeps its first kMaxPath - 1 units.
WString Bounded(WStringView text) { return WString(text.substr(0, kMaxPath - 1)); }

}  // namespace

ProgressDialog::~ProgressDialog() { Close(); }

bool ProgressDialog::Create(WStringView text, bool withOwner) {
  std::unique_ptr<ProgressWindow> window;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!closed_) return false;
    text_ = Bounded(text);
    percent_ = 0;
    window = Services().progress->Create(text_, withOwner);
    // Without a window closed_ stays true and the dialog stays off the list, though text_ and
    // percent_ have been reset by then.
    if (!window) return false;
    window->SetPercent(0);
    window_ = std::move(window);
    closed_ = false;
  }
  Enter(this);
  return true;
}

void ProgressDialog::SetPercent(int percent) {
  std::lock_guard<std::mutex> g(mutex_);
  // The clamp comes before the comparison: with the bar at 100, a call with 150 becomes 100 too
  // and returns without reaching the window.
  const int shown = std::clamp(percent, 0, 100);
  if (closed_ || shown == percent_) return;
  percent_ = shown;
  window_->SetPercent(shown);
}

void ProgressDialog::SetText(WStringView text) {
  std::lock_guard<std::mutex> g(mutex_);
  // Kept even while the dialog is closed; Text() reports it until Create replaces it.
  text_ = Bounded(text);
  if (!closed_) window_->SetText(text_);
}

void ProgressDialog::SetTitle(WStringView title) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!closed_) window_->SetTitle(title);
}

// A second call finds closed_ set and returns, so the destructor may follow an explicit Close.
void ProgressDialog::Close() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (closed_) return;
    window_->Close();
    window_.reset();
    closed_ = true;
  }
  Leave(this);
}

bool ProgressDialog::Closed() const {
  std::lock_guard<std::mutex> g(mutex_);
  return closed_;
}

int ProgressDialog::Percent() const {
  std::lock_guard<std::mutex> g(mutex_);
  return percent_;
}

WString ProgressDialog::Text() const {
  std::lock_guard<std::mutex> g(mutex_);
  return text_;
}

std::size_t ProgressDialog::OpenCount() {
  std::lock_guard<std::mutex> g(ListMutex());
  return OpenList().size();
}

bool ProgressDialog::IsOpen(const ProgressDialog* dialog) {
  std::lock_guard<std::mutex> g(ListMutex());
  const auto& list = OpenList();
  return std::binary_search(list.begin(), list.end(), dialog, std::less<const ProgressDialog*>());
}

}  // namespace qf
