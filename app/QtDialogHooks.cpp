/*
 * Connects the shell's shared hook slots to the dialogs with lambdas that capture the owner,
 * settings and frame, and empties the same slots again when unwired.
 */
#include "app/QtDialogHooks.h"

#include <QWidget>

#include "app/AppHooks.h"
#include "gps/GpsSettingsDialog.h"
#include "io/ExportTour.h"
#include "io/TourExportDialog.h"
#include "pois/CacheList.h"
#include "pois/Manager.h"
#include "settings/Settings.h"
#include "settings/ViewSettingsDialog.h"
#include "views/AppFrame.h"

namespace qf {

void WireDialogHooks(QWidget* owner, Settings& settings, AppFrame& frame) {
  AppHooks& h = Hooks();
  h.openSettings = [owner, &settings, &frame] { OpenViewSettings(settings, frame, owner); };
  h.openGpsSettings = [owner, &settings] { RunGpsSettings(settings, owner); };
  WireExportDialog(owner);
}

void UnwireDialogHooks() {
  AppHooks& h = Hooks();
  h.openSettings = nullptr;
  h.openGpsSettings = nullptr;
  UnwireExportDialog();
}

namespace {

QtExportDialog& ProgramExportDialog() {
  // Built on first use and kept until the program exits, so the pointer given to SetExportDialog
  // stays valid however often the hooks are wired.
  static QtExportDialog dialog;
  return dialog;
}

}  // namespace

void WireExportDialog(QWidget* owner) {
  SetExportDialog(&ProgramExportDialog());
  Hooks().exportSelectedTour = [owner] {
    // Looked up when the command runs, not when it is wired; with no tour from either source the
    // command does nothing.
    Tour* tour = Manager::Instance().selectedTour;
    if (tour == nullptr) tour = ActiveCacheListTour();
    if (tour != nullptr) ExportTour(tour, owner, true);
  };
}

void UnwireExportDialog() {
  Hooks().exportSelectedTour = nullptr;
  SetExportDialog(nullptr);
}

}  // namespace qf
