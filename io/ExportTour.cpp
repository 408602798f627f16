/*
 * Runs the tour export: asks for the formats, then for the folder, and lets one writer after
 * another produce its file. The dialog's state is copied from the process-wide options and written
 * back to them, so the choices last into the next export. The quiet path skips both questions and
 * uses those same options with a folder from the caller. Both paths meet in RunExporters, which
 * reports one result for each format switched on.
 */
#include "io/ExportTour.h"

#include "io/ExportDialogModel.h"
#include "io/GpxExporter.h"
#include "io/KmlExporter.h"
#include "io/LocExporter.h"
#include "io/TxtExporter.h"
#include "platform/Installed.h"
#include "platform/Services.h"
#include "platform/StringTable.h"

namespace qf {

// --- the dialog's state ---------------------------------------------------------

ExportDialogState ExportDialogState::FromOptions(const ExportOptions& options) {
  ExportDialogState s;
  s.gpx = options.gpx;
  s.gpx10 = options.gpxMinor == '0';
  // Any gpxMinor other than '0' counts as 1.1, so exactly one radio button starts checked.
  s.gpx11 = !s.gpx10;
  s.speedTag = options.speedTag;
  s.kml = options.kml;
  s.loc = options.loc;
  s.txt = options.txt;
  return s;
}

void ExportDialogState::Click(int control) {
  switch (control) {
    case kExportGpxBox: gpx = !gpx; break;
    // Sets both flags rather than toggling, so a second click on the checked button changes
    // nothing.
    case kExportGpx10Radio: gpx10 = true, gpx11 = false; break;
    case kExportGpx11Radio: gpx11 = true, gpx10 = false; break;
    case kExportSpeedTagBox: speedTag = !speedTag; break;
    case kExportKmlBox: kml = !kml; break;
    case kExportLocBox: loc = !loc; break;
    case kExportTxtBox: txt = !txt; break;
    default: break;
  }
}

bool ExportDialogState::Checked(int control) const {
  switch (control) {
    case kExportGpxBox: return gpx;
    case kExportGpx10Radio: return gpx10;
    case kExportGpx11Radio: return gpx11;
    case kExportSpeedTagBox: return speedTag;
    case kExportKmlBox: return kml;
    case kExportLocBox: return loc;
    case kExportTxtBox: return txt;
    default: return false;
  }
}

void ExportDialogState::ApplyTo(ExportOptions& options) const {
  // The folder and gpxTracks have no control here and keep their values.
  options.gpx = options.kml = options.loc = options.txt = options.speedTag = false;
  options.gpxMinor = '1';
  options.gpx = gpx;
  if (gpx10) options.gpxMinor = '0';
  options.speedTag = speedTag;
  options.kml = kml;
  options.loc = loc;
  options.txt = txt;
}

// --- the installed dialog -----------------------------------------------------------

namespace {

class CancelledExportDialog final : public ExportDialog {
 public:
  bool Run(ExportOptions&, Tour*, const void*) override { return false; }
};

Installed<ExportDialog>& InstalledDialog() {
  // Built at first use, so a dialog can be installed even while other static objects are being
  // initialised.
  static Installed<ExportDialog> dialog;
  return dialog;
}

ExportedFile Finished(const char* format, TourExporter& writer) {
  // Close comes first, so that the results read below describe the finished output.
  writer.Close();
  return {format, writer.OutputPath(), writer.exported, writer.Succeeded(), writer.KeptPath()};
}

}  // namespace

ExportDialog& CurrentExportDialog() {
  // Static because a reference to it is returned and must outlive the call.
  static CancelledExportDialog standIn;
  return InstalledDialog().Or(standIn);
}

void SetExportDialog(ExportDialog* dialog) { InstalledDialog().Set(dialog); }

// --- export -------------------------------------------------------------------------

std::vector<ExportedFile> RunExporters(Tour* tour, WStringView folder, const ExportOptions& options, bool quiet) {
  // The results come in the fixed order LOC, KML, GPX, TXT, with no entry for a format that is
  // off. Each writer lives in its own block and is destroyed before the next one is created.
  std::vector<ExportedFile> files;
  if (options.loc) {
    LocExporter writer(tour, folder, quiet);
    files.push_back(Finished("LOC", writer));
  }
  if (options.kml) {
    KmlExporter writer(tour, folder, quiet);
    files.push_back(Finished("KML", writer));
  }
  if (options.gpx) {
    GpxExporter writer(tour, folder, quiet, options.gpxMinor, options.gpxTracks);
    files.push_back(Finished("GPX", writer));
  }
  if (options.txt) {
    TxtExporter writer(tour, folder, quiet);
    files.push_back(Finished("TXT", writer));
  }
  return files;
}

bool ExportTour(Tour* tour, const void* owner, bool run) {
  ExportOptions& options = ExportOptions::Instance();
  // An OK here has already changed the shared options, so the format choices stay even if the
  // folder dialog is cancelled next.
  if (!CurrentExportDialog().Run(options, tour, owner)) return false;
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Folder;
  request.title = LoadString(kSelectFolderTitle);  // "Select Folder"
  request.folder = options.folder;
  const std::optional<FileDialogResult> chosen = ShowFileDialog(request);
  if (!chosen) return false;
  options.folder = chosen->path;
  // "D:\Out" becomes "D:\Out\", while "D:\" stays as it is; an empty path stays empty.
  if (!options.folder.empty() && options.folder.back() != u'\\') options.folder += u'\\';
  // With run false only the choices are stored. The return value tells that both dialogs were
  // confirmed, not how the writers fared.
  if (run) RunExporters(tour, options.folder, options, false);
  return true;
}

bool ExportTourQuiet(Tour* tour, WStringView folder) {
  bool ok = true;
  // All writers have run before the first result is looked at, so one failure doesn't keep the
  // other formats from being written. With no format switched on the result is true.
  for (const ExportedFile& file : RunExporters(tour, folder, ExportOptions::Instance(), true)) ok = ok && file.ok;
  return ok;
}

}  // namespace qf
