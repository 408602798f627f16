/*
 * Decides for an input event whether it wakes the dimmed screen, counts towards the unlock gesture
 * or is dropped.
 */
#include "app/TouchLock.h"

#include "platform/Services.h"

namespace qf {

bool TouchLock::Locked() const {
  return frame_.words.LockTouchWhileDimmed() && frame_.backlightLevel == frame_.DimmedLevel();
}

void TouchLock::Wake() {
  frame_.userActivity = true;
  frame_.SetBacklightLevel(frame_.NormalLevel());
}

bool TouchLock::Filter(InputKind kind, int x, int y, int width, int height) {
  const bool key = kind == InputKind::KeyDown || kind == InputKind::KeyUp;
  // Pointer input does not wake a locked screen: only the gesture does.
  const bool pointerWakes = !(frame_.words.LockTouchWhileDimmed() && frame_.backlightLevel != frame_.NormalLevel());
  if ((key || pointerWakes) && frame_.backlightLevel == frame_.DimmedLevel()) Wake();

  if (kind == InputKind::ButtonDown && Locked()) {
    // At scale 2 the corners are 112 pixels: in a 480 x 800 window the first tap needs x < 112 and
    // y > 688, the second x > 368.
    const int s = kCornerPixels * frame_.scale;
    if (x < s && y > height - s) {
      armed_ = true;
      Services().timers->SetTimer(kUnlockTimerId, kUnlockMs);
    } else if (x > width - s && y > height - s && armed_) {
      Wake();
    }
  }
  // Asked again after a possible wake, so input that has restored the level is not dropped.
  return Locked();
}

void TouchLock::OnUnlockTimer() {
  armed_ = false;
  // Stops the timer, so one arming expires once.
  Services().timers->KillTimer(kUnlockTimerId);
}

}  // namespace qf
