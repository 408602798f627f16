#pragma once
// The navigation wheel of HTC handhelds: a vendor library loaded by name at
// start-up. Without the library there is no wheel and nothing is said; a
// library that lacks one of the three entry points is reported once.

namespace qf {

inline constexpr char kNavWheelLibrary[] = "HTCAPI.dll";

// Loads library, resolves "HTCNavOpen", "HTCNavSetMode" and "HTCNavClose",
// then opens the wheel for mainWindow in mode 4. True when bound. A second
// call while bound does nothing.
bool OpenNavWheel(void* mainWindow, const char* library = kNavWheelLibrary);
// Closes the wheel and unloads the library, if bound.
void CloseNavWheel();
bool NavWheelBound();

}  // namespace qf
