/*
 * Keeps a pointer to the installed display and routes the orientation calls through it, so callers
 * need no display of their own: without one, rotation is refused and the orientation reads as
 * normal. The functions at the end change the frame's input-panel flag and its backlight device.
 */
#include "app/DisplayControl.h"

#include "platform/Debug.h"
#include "platform/Installed.h"
#include "settings/OptionWords.h"
#include "views/AppFrame.h"

namespace qf {

namespace {

Installed<DisplayControl>& DisplaySlot() {
  static Installed<DisplayControl> display;
  return display;
}

}  // namespace

void InstallDisplay(DisplayControl* display) { DisplaySlot().Set(display); }
DisplayControl* InstalledDisplay() { return DisplaySlot().Get(); }

bool CanRotate() {
  DisplayControl* display = DisplaySlot().Get();
  return display != nullptr && display->CanRotate();
}

std::uint32_t CurrentOrientation() {
  DisplayControl* display = DisplaySlot().Get();
  if (display == nullptr) return kOrientationNormal;
  return display->Orientation().value_or(kOrientationNormal);
}

bool SetOrientation(OptionWords& words, std::uint32_t code, bool remember) {
  DisplayControl* display = DisplaySlot().Get();
  if (display == nullptr || !display->ApplyOrientation(code)) {
    DebugPrint("orientation %u could not be applied", code);
    return false;
  }
  // Recorded after the display has accepted the code, so a refused rotation leaves the stored
  // orientation alone.
  if (remember) words.SetOrientation(code);
  return true;
}

std::uint32_t NextOrientation(std::uint32_t code) {
  // The codes are 0, 1, 2 and 4, so adding one would give 3 after 2.
  switch (code) {
    case kOrientationNormal: return kOrientation90;
    case kOrientation90: return kOrientation180;
    case kOrientation180: return kOrientation270;
    default: return kOrientationNormal;
  }
}

std::uint32_t RotateOnce(OptionWords& words) {
  SetOrientation(words, NextOrientation(CurrentOrientation()), true);
  // Asked again instead of assumed: if the display refuses the step, the caller gets the old code.
  return CurrentOrientation();
}

void ShowInputPanel(AppFrame& frame, bool on) {
  frame.inputPanelShown = on;
  if (!on) frame.InvalidateShownViews(true);
}

void ToggleInputPanel(AppFrame& frame) { ShowInputPanel(frame, !frame.inputPanelShown); }

void UseBacklight(AppFrame& frame, BacklightDevice* device) {
  frame.backlightDevice = device;
  if (device == nullptr) {
    frame.words.device.lcdCap = -1;
    frame.BacklightAvailable();
  }
}

}  // namespace qf
