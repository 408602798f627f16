/*
 * Binds an optional library at run time and keeps the single binding in a function-local static.
 * OpenNavWheel stores the handle and the close function only after the entry points are found and
 * the wheel is set up, so a non-null library means bound. CloseNavWheel undoes this, after which
 * the wheel can be opened again.
 */
#include "platform/NavWheel.h"

#include <dlfcn.h>

#include "platform/Debug.h"
#include "platform/Services.h"

namespace qf {

namespace {

using NavOpenFn = int (*)(void* window, int flags);
using NavSetModeFn = int (*)(void* window, int mode);
using NavCloseFn = int (*)(int mode);

constexpr int kWheelMode = 4;

struct Wheel {
  void* library = nullptr;
  NavCloseFn close = nullptr;
};

Wheel& TheWheel() {
  static Wheel wheel;
  return wheel;
}

}  // namespace

bool OpenNavWheel(void* mainWindow, const char* library) {
  Wheel& wheel = TheWheel();
  if (wheel.library != nullptr) return true;
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;  // no wheel on this device
  auto open = reinterpret_cast<NavOpenFn>(dlsym(handle, "HTCNavOpen"));
  auto setMode = reinterpret_cast<NavSetModeFn>(dlsym(handle, "HTCNavSetMode"));
  auto close = reinterpret_cast<NavCloseFn>(dlsym(handle, "HTCNavClose"));
  // Nothing has been stored yet, so unloading the library is enough to stay unbound.
  if (open == nullptr || setMode == nullptr || close == nullptr) {
    dlclose(handle);
    MessageBoxRequest box;
    box.text = u"Unable to find entry point";
    box.caption = u"HError";
    box.topMost = true;
    ShowMessage(box);
    return false;
  }
  open(mainWindow, 1);
  setMode(mainWindow, kWheelMode);
  wheel.library = handle;
  wheel.close = close;
  DebugPrint("navigation wheel bound (%s)", library);
  return true;
}

void CloseNavWheel() {
  Wheel& wheel = TheWheel();
  if (wheel.library == nullptr) return;
  // The function lies inside the library, so it must be called before dlclose.
  wheel.close(kWheelMode);
  dlclose(wheel.library);
  wheel = Wheel{};
}

bool NavWheelBound() { return TheWheel().library != nullptr; }

}  // namespace qf
