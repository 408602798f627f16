/*
 * Answers a device change with a rescan only when storage is ready, nothing is suppressed and no
 * rescan is running; the backlight and the views are refreshed either way.
 */
#include "app/StorageCards.h"

#include <chrono>
#include <thread>

#include "app/AppHooks.h"
#include "views/AppFrame.h"

namespace qf {

namespace {

void Call(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

void StorageCards::OnDeviceChange(bool arrival) {
  Call(actions_.restoreBacklight);
  if (!rescanRunning_ && suppressed_.load() <= 0 && ready_.load()) {
    // Set before the wait and the scans, so a change delivered from inside them starts no second
    // rescan.
    rescanRunning_ = true;
    if (actions_.wait) actions_.wait(1000);
    ++rescans_;
    Call(actions_.rescan);
    if (arrival) Call(actions_.scanSymbols);
    rescanRunning_ = false;
  }
  int n = suppressed_.load();
  // One change uses up one suppression: with 2 set and storage ready, two changes skip the rescan
  // and the third runs it. A failed exchange reloads n, so a count stored meanwhile by the power
  // thread is respected.
  while (n > 0 && !suppressed_.compare_exchange_weak(n, n - 1)) {
  }
  if (arrival && !ready_.load()) ready_.store(true);
  Call(actions_.invalidateViews);
}

StorageCards& Storage() {
  static StorageCards storage(StorageCards::Actions{
      [] {
        AppFrame& frame = AppFrame::Instance();
        frame.SetBacklightLevel(frame.NormalLevel());
      },
      [] { Call(Hooks().rescan); },
      [] { Call(Hooks().scanSymbols); },
      [] { AppFrame::Instance().InvalidateShownViews(true); },
      [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
  });
  return storage;
}

}  // namespace qf
