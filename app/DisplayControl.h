#pragma once
// The platform's small adaptations that the frame and the shell use: the
// display orientation (the program's window turns between portrait and
// landscape), the soft input panel (a stand-in that keeps its flag) and
// the backlight device behind the frame's levels.

#include <cstdint>
#include <optional>

namespace qf {

class AppFrame;
class BacklightDevice;
class OptionWords;

// The platform's display-orientation codes.
inline constexpr std::uint32_t kOrientationNormal = 0;
inline constexpr std::uint32_t kOrientation90 = 1;
inline constexpr std::uint32_t kOrientation180 = 2;
inline constexpr std::uint32_t kOrientation270 = 4;

class DisplayControl {
 public:
  virtual ~DisplayControl() = default;
  virtual bool CanRotate() const = 0;
  // Nothing when the orientation cannot be asked.
  virtual std::optional<std::uint32_t> Orientation() const = 0;
  // Applies an orientation code with a reset of the display; false when
  // the display stays as it was.
  virtual bool ApplyOrientation(std::uint32_t code) = 0;
};

// The display the operations below act on (null: none, nothing rotates).
void InstallDisplay(DisplayControl* display);
DisplayControl* InstalledDisplay();

bool CanRotate();
// The current code; 0 when there is no display or it cannot be asked.
std::uint32_t CurrentOrientation();
// Applies code; when remember, and the display took it, records it in cfg4
// bits 24-26. False when it could not be applied.
bool SetOrientation(OptionWords& words, std::uint32_t code, bool remember);
// The next code of the cycle 0 -> 1 -> 2 -> 4 -> 0 (any other code -> 0).
std::uint32_t NextOrientation(std::uint32_t code);
// One step of the cycle, applied and recorded; the code the display has
// afterwards.
std::uint32_t RotateOnce(OptionWords& words);

// The soft input panel: no panel exists here, so only the frame's flag
// changes (and hiding redraws the views).
void ShowInputPanel(AppFrame& frame, bool on);
void ToggleInputPanel(AppFrame& frame);

// Puts the frame's levels on device; without a device backlight control is
// not available (the frame then switches the touch lock and automatic
// dimming off).
void UseBacklight(AppFrame& frame, BacklightDevice* device);

}  // namespace qf
