#pragma once
// The import driver: chooses the importer by file extension, prepares the
// tour that receives the data (the source's name with the extension .TUR,
// next to the source), starts the importer on its own worker thread, and
// keeps the folders and the filter index the import and tour-file dialogs
// remember. A finished import hands its tour to the listener and signals
// the named event "TourImportFinished", which other processes can watch.
//
// Imports run side by side, each with its own state. A second import into
// a tour that is still being written (the same target path) is refused
// with a message rather than queued: waiting for the first would block the
// user-interface thread, which the running import needs for its progress
// window and summary.
//
// The commands, the hand-over and ImportFile run on the user-interface
// thread (the tool's main thread); the end of every import runs on its
// worker.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/Text.h"
#include "tours/TourFormat.h"

namespace qf {

class Importer;
class NamedEvent;
class Settings;
class Tour;
class TourMap;
class TourDocument;
struct ConvertResult;

// The copy-data identifier of a path handed over by a second instance.
inline constexpr std::uint32_t kImportFileMessage = 12836;
inline constexpr char kImportFinishedEvent[] = "TourImportFinished";

// Command identifiers of the two menu commands.
inline constexpr unsigned kImportCommandId = 40128;
inline constexpr unsigned kConvertCommandId = 40138;

enum class ImportFormat { None, Tur, Txt, Gpx, Kml, Loc, Zip };
// By the extension of path, ignoring case; None for any other.
ImportFormat FormatOfPath(WStringView path);

// The filter list of the import dialogs in the file dialog's form
// (description and pattern parts, each ended by '\n', the list by an
// empty part): TUR, TXT, GPX, KML, LOC, ZIP (zipped pocket queries) and
// all files.
WString ImportFilter();
inline constexpr int kAllFilesFilterIndex = 6;
// The pattern part of pair number index (from 0) of a filter list; empty
// when the list has no such pair.
WString FilterPatterns(WStringView filter, int index);
// Whether a file name matches a ';'-separated pattern list ("*.gpx;*.loc"):
// a pattern whose text after its last '.' (the whole pattern without one)
// begins with '*' matches every name; otherwise that text must equal the
// name's text after its last '.', ignoring case.
bool MatchesPatterns(WStringView patterns, WStringView fileName);

// The target tour of a source: path with its extension replaced by ".TUR".
WString ImportTargetPath(WStringView sourcePath);

// What one finished import (or a loaded tour file) hands on.
struct ImportedTour {
  Tour* tour = nullptr;  // listed in the installed TourMapList, or kept by the driver
  WString sourcePath;
  WString tourPath;
  ImportFormat format = ImportFormat::None;
  std::int32_t trackPoints = 0;
  std::int32_t waypoints = 0;
  bool errorReported = false;  // the importer showed an error message
  // Writing the new list failed: the previous file at tourPath (if any) is
  // kept as it was, and tour (when not null) describes it again.
  bool writeFailed = false;
  // The new list took the place of the file at tourPath.
  bool replaced = false;
  // A file of a folder that stored nothing, without a list to replace: no
  // list was made (Importer::MakeNoEmptyNewList).
  bool leftOut = false;
};

// Receives the tours of finished imports (the Manager's add-tour). Called
// on the import's worker thread (on the calling thread for a tour file);
// an implementation that touches the user interface passes it on to the
// user-interface thread.
class ImportListener {
 public:
  virtual ~ImportListener() = default;
  virtual void TourImported(const ImportedTour& imported) = 0;
};

// How ImportFile ended.
enum class ImportStatus {
  Started,        // an importer runs
  Loaded,         // a tour file was loaded (and given to the listener unless in a folder)
  Ignored,        // unknown extension, or no importer for the format
  SourceMissing,  // the source cannot be opened for reading
  Busy,           // the target tour is being written by another import or a recording
  TargetFailed,   // the target tour could not be prepared
};

struct ImportResult {
  ImportStatus status = ImportStatus::Ignored;
  WString tourPath;
};

// Makes the importer of a format. The driver calls it with the prepared
// document; null means the format is not available.
using ImporterFactory =
    std::function<std::unique_ptr<Importer>(class ImportDriver&, std::unique_ptr<TourDocument>, WString)>;

class ImportDriver {
 public:
  struct Options {
    // Where the folders come from; null: Settings::Instance() when a
    // registry is installed (useSettings), else the default folders.
    const Settings* settings = nullptr;
    // The named event's name (tests use their own).
    std::string eventName = kImportFinishedEvent;
    // Take the folders from the settings (Settings::Instance()) when a
    // registry is installed.
    bool useSettings = true;
    // At most this many imports run at once; ImportFile waits for one to
    // end before starting another. 0: no limit. Waiting blocks the caller,
    // so only a caller that is not the user-interface thread (the tool)
    // may set it.
    std::size_t maxRunning = 0;
  };

  static ImportDriver& Instance();
  explicit ImportDriver(Options options);
  ImportDriver();
  // Waits for every running import.
  ~ImportDriver();
  ImportDriver(const ImportDriver&) = delete;
  ImportDriver& operator=(const ImportDriver&) = delete;

  // --- what the dialogs remember ---
  WString tourFolder;  // "TPath"
  WString poiFolder;   // "PPath"
  // The import's own file type; it starts at "All files", which shows
  // every file the import takes (and, for a folder, imports them all).
  int filterIndex = kAllFilesFilterIndex;
  // The colour index new import tours get (0 ... 6; -1 keeps the default).
  int trackColour = -1;
  // GPX imports keep the geocaches' details beside the list ("CacheDetails"
  // of the settings; on unless it is 0).
  bool cacheDetails = true;
  // GPX tracks and routes become the list's track points ("GpxTracks" of
  // the settings; on unless it is 0).
  bool gpxTracks = true;

  // --- commands ---
  // "Import Cache list": the file dialog, then ImportPath on its result;
  // nothing when the dialog was cancelled.
  std::optional<std::vector<ImportResult>> ImportCommand();
  // "Convert tour file": the file dialog, then the converter.
  std::optional<ConvertResult> ConvertCommand();
  // A folder: ImportFile for each file matching the filter at filterIndex
  // (the results in name order); a later file that would make the tour an
  // earlier one of the folder makes (x.gpx, x.loc) is refused as Busy with
  // a message. A file: ImportFile(path, false).
  std::vector<ImportResult> ImportPath(WStringView path);
  // What the user chose (the import dialog's answer, a file named on the
  // command line): ImportPath, and a warning where it would start nothing
  // without a word: a file of a kind the import does not take, a file that
  // cannot be read, a folder without a file of the chosen type.
  std::vector<ImportResult> ImportChosen(WStringView path);
  ImportResult ImportFile(WStringView path, bool folderMode);
  // The copy-data hand-over of a second instance: when id is
  // kImportFileMessage and data holds a NUL-terminated UTF-16 path within
  // size bytes, ImportFile(path, false). False when the message is not one
  // (nothing happens).
  bool HandOver(std::uint32_t id, const void* data, std::size_t size);

  // What the list an import replaces was to the user: the selected list
  // or the destination's. Replacing the selected list clears the
  // destination too, so the destination (its list's path, the point, its
  // label) is kept with it. Taken (and forgotten) once the new list is in
  // the tour list, so that it takes the old one's place instead of leaving
  // the views empty and the guide without a destination.
  struct ListPlace {
    bool selected = false;
    WString destinationPath;  // empty: no destination
    TourPoint destinationPoint{TourPoint::NoTime{}};
    WString destinationText[2];
  };
  std::optional<ListPlace> TakeListPlace(WStringView tourPath);

  // Waits until every import has ended.
  void WaitForImports();
  std::size_t RunningImports() const;

  // The receiver of finished tours; null: the default, which lists the
  // tour in the installed TourMapList. Not owned.
  void SetListener(ImportListener* listener);
  // The importer of a format (replacing the built-in one); null removes it.
  void SetFactory(ImportFormat format, ImporterFactory factory);

  const NamedEvent& FinishedEvent() const { return *finishedEvent_; }

  // Called by an importer at its end, on its worker: hands the tour on and
  // signals the event. owned is the tour when no list took it.
  void ImportEnded(ImportedTour imported, std::unique_ptr<Tour> owned);

 private:
  // The import file dialog ("Select file"); remembers the chosen folder and
  // filter.
  std::optional<FileDialogResult> ChooseSource(bool allowFolder);
  void Reap(bool all);
  void WaitForSlot();
  bool TargetBusy(WStringView tourPath) const;
  void HandToListener(const ImportedTour& imported, std::unique_ptr<Tour> owned);
  // Notes what item (about to be replaced) was to the Manager.
  void KeepListPlace(const TourMap& item, WStringView tourPath);
  void ShowBusy(WStringView tourPath);
  void ShowRecorded(WStringView tourPath);
  void ShowSameTour(WStringView file, WStringView tourPath);
  const ImporterFactory* FactoryFor(ImportFormat format) const;

  Options options_;
  std::unique_ptr<NamedEvent> finishedEvent_;
  ImportListener* listener_ = nullptr;
  std::vector<std::pair<ImportFormat, ImporterFactory>> factories_;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Importer>> running_;
  std::vector<std::unique_ptr<Tour>> keptTours_;  // tours no list took
  std::vector<std::pair<WString, ListPlace>> places_;  // by tour path
};

}  // namespace qf
