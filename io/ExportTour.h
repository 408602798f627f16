#pragma once
// The export command: the "Tour Export" dialog, the folder dialog, then the
// chosen writers on one tour; and the quiet export of the Manager's bulk
// export.

#include <vector>

#include "io/ExportOptions.h"
#include "platform/Text.h"

namespace qf {

class Tour;

// What one writer did.
struct ExportedFile {
  const char* format = "";    // "LOC", "KML", "GPX", "TXT"
  WString path;               // the output's device path
  std::int32_t exported = 0;  // elements (TXT: points) written
  bool ok = false;            // created, walked and written
  WString keptPath;           // the name it was meant to have, when another file kept it
};

// Runs each writer whose option is set, in the order LOC, KML, GPX
// (options.gpxMinor), TXT, into folder. quiet: no summaries.
std::vector<ExportedFile> RunExporters(Tour* tour, WStringView folder, const ExportOptions& options, bool quiet);

// The "Tour Export" dialog over owner; on OK the folder dialog "Select
// Folder" on the options' folder (which takes the choice, ending with a
// backslash); on OK there and with run set, the chosen writers with their
// summaries. True when both dialogs ended with OK.
bool ExportTour(Tour* tour, const void* owner, bool run);

// One tour of the Manager's bulk export: every chosen writer, quietly, into
// folder. True when every file was written.
bool ExportTourQuiet(Tour* tour, WStringView folder);

}  // namespace qf
