#include "app/QtDialogHooks.h"

#include <QWidget>

#include "app/AppHooks.h"
#include "gps/GpsSettingsDialog.h"
#include "settings/Settings.h"
#include "settings/ViewSettingsDialog.h"
#include "views/AppFrame.h"

namespace qf {

void WireDialogHooks(QWidget* owner, Settings& settings, AppFrame& frame) {
  AppHooks& h = Hooks();
  h.openSettings = [owner, &settings, &frame] { OpenViewSettings(settings, frame, owner); };
  h.openGpsSettings = [owner, &settings] { RunGpsSettings(settings, owner); };
}

void UnwireDialogHooks() {
  AppHooks& h = Hooks();
  h.openSettings = nullptr;
  h.openGpsSettings = nullptr;
}

}  // namespace qf
