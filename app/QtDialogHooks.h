#pragma once
// The settings and export dialogs behind the shell's hooks: the "View"
// sheet (40054), the "GPS Settings" dialog (40204, after its prelude) and
// the "Tour Export" dialog (40136 and the export of other callers).

class QWidget;

namespace qf {

class AppFrame;
class Settings;

// Fills the hooks with the dialogs over owner, and installs the export
// dialog. Both must outlive the program's run (UnwireDialogHooks ends it).
void WireDialogHooks(QWidget* owner, Settings& settings, AppFrame& frame);
void UnwireDialogHooks();

// The export part alone: command 40136 exports the Manager's selected tour
// (else the cache list being recorded) through the "Tour Export" dialog.
void WireExportDialog(QWidget* owner);
void UnwireExportDialog();

}  // namespace qf
