#pragma once
// Storage cards coming and going: the main window's device-change handling
// (rescan of the tour folders, and of the symbols when a card arrived) and
// the storage-ready state that a resume from suspend drops for a moment.
//
// OnDeviceChange runs on the user-interface thread; the power thread marks
// storage not ready and ready again and sets the suppression count, so
// those values are atomic.

#include <atomic>
#include <cstdint>
#include <functional>

namespace qf {

class AppFrame;

// The device-change message and its two events.
inline constexpr std::uint32_t kDeviceChangeMessage = 0x219;
inline constexpr std::uintptr_t kDeviceArrival = 0x8000;
inline constexpr std::uintptr_t kDeviceRemoveComplete = 0x8004;

class StorageCards {
 public:
  struct Actions {
    std::function<void()> restoreBacklight;  // back to the normal level
    std::function<void()> rescan;            // the tour list's rescan
    std::function<void()> scanSymbols;       // the POI store's symbol scan
    std::function<void()> invalidateViews;   // every shown view
    std::function<void(unsigned ms)> wait;   // lets a new card settle
  };

  // Empty actions do nothing (wait included).
  explicit StorageCards(Actions actions = {}) : actions_(std::move(actions)) {}

  // One device change; arrival false: a removal.
  void OnDeviceChange(bool arrival);

  // The resume path of the power thread.
  void SetReady(bool ready) { ready_.store(ready); }
  void Suppress(int changes) { suppressed_.store(changes); }

  bool Ready() const { return ready_.load(); }
  int Suppressed() const { return suppressed_.load(); }
  bool RescanRunning() const { return rescanRunning_; }
  int Rescans() const { return rescans_; }

 private:
  Actions actions_;
  std::atomic<bool> ready_{true};
  std::atomic<int> suppressed_{0};
  bool rescanRunning_ = false;
  int rescans_ = 0;
};

// The program's storage state, acting on the process-wide frame and the
// shell's hooks; a new card is given 1 s before the rescan.
StorageCards& Storage();

}  // namespace qf
