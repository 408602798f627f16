#pragma once
// The touch-panel lock of the message loop. While the screen is dimmed and
// "lock touch panel while dimmed" (cfg8 bit 6) is on, taps and other input
// are swallowed; tapping the bottom-left corner and then, within 700 ms
// (timer 105), the bottom-right corner restores the normal brightness. Keys
// always wake the screen; with the lock off any input does.

#include "views/AppFrame.h"

namespace qf {

enum class InputKind { KeyDown, KeyUp, MouseMove, ButtonDown, ButtonUp, Scroll };

class TouchLock {
 public:
  static constexpr unsigned kUnlockTimerId = 105;
  static constexpr unsigned kUnlockMs = 700;
  static constexpr int kCornerPixels = 56;  // times scale

  explicit TouchLock(AppFrame& frame) : frame_(frame) {}

  // The screen is dimmed with the lock on.
  bool Locked() const;
  // One input event at (x, y) in a window of width x height (the point is
  // ignored for keys). True when the event must be dropped.
  bool Filter(InputKind kind, int x, int y, int width, int height);
  // Timer 105: the first corner's tap expires.
  void OnUnlockTimer();

  bool Armed() const { return armed_; }

 private:
  void Wake();

  AppFrame& frame_;
  bool armed_ = false;
};

}  // namespace qf
