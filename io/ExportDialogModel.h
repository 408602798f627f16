#pragma once
// The "Tour Export" dialog (template 2064) as the export command sees it:
// an interface the user interface installs, and the dialog's state with the
// rules of its controls, so that every implementation behaves alike.
// Without an installed dialog the export is cancelled (nobody can answer).

#include "io/ExportOptions.h"

namespace qf {

class Tour;

inline constexpr int kExportDialogTemplate = 2064;

// Control ids of the dialog.
enum ExportControl : int {
  kExportGpxBox = 2065,       // check box "GPX Export"
  kExportGpx10Radio = 2120,   // radio "GPX 1.0"
  kExportGpx11Radio = 2121,   // radio "GPX 1.1"
  kExportSpeedTagBox = 2124,  // check box "with <speed>-tag"
  kExportKmlBox = 2066,       // check box "KML Export (Google Earth)"
  kExportLocBox = 2122,       // check box "LOC Export"
  kExportTxtBox = 2067,       // check box "TXT/CSV Export"
};

// The checked states of the controls.
struct ExportDialogState {
  bool gpx = false, gpx10 = false, gpx11 = false, speedTag = false, kml = false, loc = false, txt = false;

  // Initialisation: every control from the options (2120 when gpxMinor is
  // '0', otherwise 2121).
  static ExportDialogState FromOptions(const ExportOptions& options);
  // A click: a check box toggles; a radio button checks itself and
  // unchecks the other. Unknown ids change nothing.
  void Click(int control);
  bool Checked(int control) const;
  // OK: all options cleared and gpxMinor '1', then each option from its
  // control (gpxMinor '0' when 2120 is checked). The folder stays.
  void ApplyTo(ExportOptions& options) const;
};

class ExportDialog {
 public:
  virtual ~ExportDialog() = default;
  // Runs the dialog modally over owner for tour, starting from options;
  // on OK applies the choices to options (ExportDialogState::ApplyTo) and
  // returns true; on Cancel leaves them and returns false.
  virtual bool Run(ExportOptions& options, Tour* tour, const void* owner) = 0;
};

// The installed dialog (the cancelling stand-in when none is).
ExportDialog& CurrentExportDialog();
// Installs a dialog; null restores the stand-in. Not owned.
void SetExportDialog(ExportDialog* dialog);

}  // namespace qf
