/*
 * Turns a chosen file or folder into tours and looks after the imports that run meanwhile.
 * ImportChosen and ImportPath lead to ImportFile, which picks a format by extension, clears the
 * target of earlier tours, creates the document and either loads a .TUR at once or starts an
 * importer from the factory table. A started importer sits in running_ until Reap joins and
 * destroys it, and its result comes back through ImportEnded to the listener. One mutex guards
 * running_, the factories, the listener, the kept tours and the remembered list places; it is
 * released before joining an importer or calling the listener, since both can lead back into the
 * driver.
 */
#include "io/ImportDriver.h"

#include <algorithm>
#include <cstring>

#include "io/CacheDetails.h"
#include "io/GpxImport.h"
#include "io/Importer.h"
#include "io/KmlImport.h"
#include "io/LocImport.h"
#include "io/TxtImport.h"
#include "io/ZipImport.h"
#include "platform/Debug.h"
#include "platform/DeviceFileSystem.h"
#include "platform/DevicePath.h"
#include "platform/NamedEvent.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/CacheList.h"
#include "pois/Manager.h"
#include "settings/RegistryText.h"
#include "settings/Settings.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace qf {

namespace {

// The title of the import and convert dialogs.
constexpr unsigned kSelectFileTitle = 64;
// The import dialog's file types: string 52 with the zipped pocket
// queries before "All files".
constexpr unsigned kImportFilterText = 41900;
// The string-table text of the import folder below the first search folder.
constexpr char16_t kGeoCachesFolder[] = u"GeoCaches";
// The driver's own warnings, in the program's language.
constexpr unsigned kImportCaption = 40089;        // "Tour Import"
constexpr unsigned kStillBeingWritten = 41904;    // "%s is still being written! ..."
constexpr unsigned kImportedFromAnother = 41905;  // "%s was not imported: %s is imported ..."
constexpr unsigned kBeingRecorded = 41911;        // "%s is the cache list being recorded! ..."
constexpr unsigned kNotImportable = 41908;        // "%s cannot be imported: the import takes ..."
constexpr unsigned kCannotRead = 41909;           // "%s cannot be read."
constexpr unsigned kNothingInFolder = 41910;      // "%s holds no file of the chosen type to import."

// The lambda captures nothing, so it depends on no driver state. The importer gets the driver by
// reference and takes over the document, so the driver has to outlive what it makes.
template <class T>
ImporterFactory FactoryOf() {
  return [](ImportDriver& driver, std::unique_ptr<TourDocument> document, WString path) -> std::unique_ptr<Importer> {
    return std::make_unique<T>(driver, std::move(document), std::move(path));
  };
}

// Cuts from the end without a message, so an overlong folder becomes a shorter path and not an
// error.
WString Bounded(WString text) {
  if (text.size() > kMaxDevicePathChars) text.resize(kMaxDevicePathChars);
  return text;
}

// The text after the last '.' of a name, the whole name without one.
WStringView AfterLastDot(WStringView text) {
  const std::size_t dot = text.rfind(u'.');
  return dot == WStringView::npos ? text : text.substr(dot + 1);
}

// Without a separator find_first_of gives npos and substr then takes the whole list, so a single
// folder needs no special case.
WString FirstDefaultFolder() {
  const WStringView list = kDefaultFolders;
  return WString(list.substr(0, list.find_first_of(u",;")));
}

}  // namespace

// --- names and patterns ------------------------------------------------------------------

ImportFormat FormatOfPath(WStringView path) {
  static constexpr std::pair<const char16_t*, ImportFormat> kFormats[] = {
      {u"TUR", ImportFormat::Tur}, {u"TXT", ImportFormat::Txt}, {u"GPX", ImportFormat::Gpx},
      {u"KML", ImportFormat::Kml}, {u"LOC", ImportFormat::Loc}, {u"ZIP", ImportFormat::Zip}};
  for (const auto& [extension, format] : kFormats) {
    if (HasExtension(path, extension)) return format;
  }
  return ImportFormat::None;
}

WString ImportFilter() { return LoadString(kImportFilterText); }

// The filter is a run of description and pattern pairs, each part closed by a line feed, and index
// counts pairs from 0. With "GPX\n*.gpx\nAll\n*.*\n" and index 1, pair 0 ends at position 9, the
// search resumes at 10 and "*.*" is returned. An empty description, an unclosed part or an index
// past the end gives an empty text, which MatchesPatterns matches to no file.
WString FilterPatterns(WStringView filter, int index) {
  if (index < 0) return {};
  std::size_t pos = 0;
  for (int pair = 0;; ++pair) {
    const std::size_t descriptionEnd = filter.find(u'\n', pos);
    if (descriptionEnd == WStringView::npos || descriptionEnd == pos) return {};  // the list's end
    const std::size_t patternsStart = descriptionEnd + 1;
    const std::size_t patternsEnd = filter.find(u'\n', patternsStart);
    if (patternsEnd == WStringView::npos) return {};
    if (pair == index) return WString(filter.substr(patternsStart, patternsEnd - patternsStart));
    pos = patternsEnd + 1;
  }
}

// Compares extensions only, ignoring case: "*.gpx;*.loc" with "Home.LOC" tries "gpx", then "loc",
// and matches. What stands before the pattern's last dot plays no part, so "a*.gpx" acts like
// "*.gpx".
bool MatchesPatterns(WStringView patterns, WStringView fileName) {
  const WStringView extension = AfterLastDot(fileName);
  std::size_t pos = 0;
  // The last pattern sets pos to size + 1, which ends the loop. Empty patterns, as in
  // "*.gpx;;*.loc", are passed over.
  while (pos <= patterns.size()) {
    std::size_t end = patterns.find(u';', pos);
    if (end == WStringView::npos) end = patterns.size();
    const WStringView pattern = patterns.substr(pos, end - pos);
    if (!pattern.empty()) {
      const WStringView patternExtension = AfterLastDot(pattern);
      // An extension starting with '*' accepts every name, including one without a dot.
      if (!patternExtension.empty() && patternExtension.front() == u'*') return true;
      if (EqualsNoCase(patternExtension, extension)) return true;
    }
    pos = end + 1;
  }
  return false;
}

// Sources that differ only in extension share a target: x.gpx and x.loc both give x.TUR.
// TargetBusy and the folder check in ImportPath rest on this.
WString ImportTargetPath(WStringView sourcePath) { return WithoutExtension(sourcePath) + u".TUR"; }

// --- the driver ---------------------------------------------------------------------------

ImportDriver& ImportDriver::Instance() {
  // Built on the first call and destroyed at program exit, where the destructor waits for imports
  // still running.
  static ImportDriver driver;
  return driver;
}

ImportDriver::ImportDriver() : ImportDriver(Options{}) {}

ImportDriver::ImportDriver(Options options) : options_(std::move(options)) {
  finishedEvent_ = std::make_unique<NamedEvent>(options_.eventName);

  const Settings* settings = options_.settings;
  // Settings passed in the options win. The program-wide ones are used only when allowed and when
  // the registry and file services are there; otherwise settings stays null and the defaults hold.
  if (!settings && options_.useSettings && Services().registry && Services().files) settings = &Settings::Instance();
  const WString first = settings && settings->folderCount > 0 ? settings->folders[0] : FirstDefaultFolder();
  tourFolder = Bounded(first + u"\\" + kGeoCachesFolder);
  poiFolder = tourFolder;
  if (settings) {
    // Both folders already hold the default when they are passed in, and are bounded again
    // afterwards because this call may have replaced them.
    settings->ReadPaths(&tourFolder, &poiFolder);
    // cacheDetails changes only when the value could be read; a missing value leaves the member's
    // own default, and any value but 0 turns it on.
    std::uint32_t keep = 1;
    if (settings->Store().GetDword(RegRoot::LocalMachine, kSettingsKey, kCacheDetailsValue, &keep) == RegStatus::Ok)
      cacheDetails = keep != 0;
    gpxTracks = GpxTracksSetting(*settings);
    tourFolder = Bounded(tourFolder);
    poiFolder = Bounded(poiFolder);
  }

  // ImportFormat::Tur gets no factory: ImportFile loads such a file itself, without an importer.
  SetFactory(ImportFormat::Txt, FactoryOf<TxtImport>());
  SetFactory(ImportFormat::Gpx, FactoryOf<TourGpxImport>());
  SetFactory(ImportFormat::Kml, FactoryOf<KmlImport>());
  SetFactory(ImportFormat::Loc, FactoryOf<LocImport>());
  SetFactory(ImportFormat::Zip, FactoryOf<PocketQueryZipImport>());
}

// Importers hold a reference to this driver and report back to it, so they must be joined before
// its members go.
ImportDriver::~ImportDriver() { WaitForImports(); }

void ImportDriver::SetListener(ImportListener* listener) {
  std::lock_guard<std::mutex> g(mutex_);
  listener_ = listener;
}

// Replaces an earlier factory for the format. An empty factory just removes it, and ImportFile
// then has no importer for such files.
void ImportDriver::SetFactory(ImportFormat format, ImporterFactory factory) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = std::find_if(factories_.begin(), factories_.end(), [&](const auto& f) { return f.first == format; });
  if (it != factories_.end()) factories_.erase(it);
  if (factory) factories_.emplace_back(format, std::move(factory));
}

// The pointer leads into factories_ and is used after the lock is gone, so it holds only until the
// next SetFactory.
const ImporterFactory* ImportDriver::FactoryFor(ImportFormat format) const {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& [f, factory] : factories_) {
    if (f == format) return &factory;
  }
  return nullptr;
}

// Finished importers can still wait in running_ for their join, so the vector's size would count
// too many.
std::size_t ImportDriver::RunningImports() const {
  std::lock_guard<std::mutex> g(mutex_);
  return static_cast<std::size_t>(
      std::count_if(running_.begin(), running_.end(), [](const auto& i) { return !i->Finished(); }));
}

// Takes importers out under the lock but joins them outside it: ImportEnded needs the same mutex,
// and a join that held it could block an import about to end. With all set it waits for unfinished
// ones too, and repeats until running_ is empty, so that imports added during the joins are also
// waited for.
void ImportDriver::Reap(bool all) {
  for (;;) {
    std::vector<std::unique_ptr<Importer>> done;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // The stable form keeps the remaining importers in the order they were started, which
      // WaitForSlot uses to find the oldest.
      auto keep = std::stable_partition(running_.begin(), running_.end(),
                                        [all](const auto& i) { return !all && !i->Finished(); });
      std::move(keep, running_.end(), std::back_inserter(done));
      running_.erase(keep, running_.end());
    }
    if (done.empty()) return;
    for (auto& importer : done) importer->Join();
    done.clear();
    if (!all) return;
  }
}

void ImportDriver::WaitForImports() { Reap(true); }

// Blocks until fewer than maxRunning imports are unfinished; 0 means no limit. With a limit of 2
// and A and B running, A is joined and reaped, the next pass counts 1 and returns.
void ImportDriver::WaitForSlot() {
  if (options_.maxRunning == 0) return;
  for (;;) {
    // Not null at the join below: the limit is at least 1 there, so reaching it means an
    // unfinished importer was found.
    Importer* oldest = nullptr;
    {
      std::lock_guard<std::mutex> g(mutex_);
      std::size_t active = 0;
      for (const auto& i : running_) {
        if (i->Finished()) continue;
        if (!oldest) oldest = i.get();
        ++active;
      }
      if (active < options_.maxRunning) return;
    }
    // Only the caller's thread reaps, so the importer outlives the join.
    oldest->Join();
    Reap(false);
  }
}

// Compares targets, not sources, so a running import of x.loc also blocks x.gpx.
bool ImportDriver::TargetBusy(WStringView tourPath) const {
  std::lock_guard<std::mutex> g(mutex_);
  return std::any_of(running_.begin(), running_.end(), [&](const auto& i) {
    return !i->Finished() && EqualsNoCase(ImportTargetPath(i->SourcePath()), tourPath);
  });
}

void ImportDriver::ShowBusy(WStringView tourPath) {
  MessageBoxRequest box;
  box.text = FormatText(LoadString(kStillBeingWritten), {tourPath});
  box.caption = LoadString(kImportCaption);
  box.icon = MessageIcon::Warning;
  ShowMessage(box);
}

void ImportDriver::ShowRecorded(WStringView tourPath) {
  MessageBoxRequest box;
  box.text = FormatText(LoadString(kBeingRecorded), {tourPath});
  box.caption = LoadString(kImportCaption);
  box.icon = MessageIcon::Warning;
  ShowMessage(box);
}

// The text's two places are filled in order: first the refused file, then the tour that the
// earlier file already makes.
void ImportDriver::ShowSameTour(WStringView file, WStringView tourPath) {
  MessageBoxRequest box;
  box.text = FormatText(LoadString(kImportedFromAnother), {file, tourPath});
  box.caption = LoadString(kImportCaption);
  box.icon = MessageIcon::Warning;
  ShowMessage(box);
}

// The checks come first and the target is touched last, so a refused import leaves the existing
// tour file alone. folderMode suppresses the busy messages, leaving only the status in the result.
// Success is Loaded for a .TUR and Started for the other formats, whose outcome arrives later
// through ImportEnded.
ImportResult ImportDriver::ImportFile(WStringView path, bool folderMode) {
  Reap(false);
  ImportResult result;
  const ImportFormat format = FormatOfPath(path);
  if (format == ImportFormat::None) return result;
  const ImporterFactory* factory = format == ImportFormat::Tur ? nullptr : FactoryFor(format);
  if (format != ImportFormat::Tur && !factory) {
    DebugPrint("ImportDriver: no importer for %s", ToUtf8(path).c_str());
    return result;
  }
  result.tourPath = ImportTargetPath(path);

  // The source must be readable before its target is touched: creating
  // the target replaces an existing tour of that name.
  if (!Files().Open(path, FileOpen::Read).IsOpen()) {
    DebugPrint("ImportDriver: cannot open %s", ToUtf8(path).c_str());
    result.status = ImportStatus::SourceMissing;
    return result;
  }
  // Returns a copy of the outer result, with the target path already filled in.
  const auto busy = [&] {
    if (!folderMode) ShowBusy(result.tourPath);
    result.status = ImportStatus::Busy;
    return result;
  };
  if (TargetBusy(result.tourPath)) return busy();
  // A tour or cache list loaded from the target is closed first; one that
  // is being written (the active cache list) cannot be.
  if (TourMapList* list = InstalledTourMapList()) {
    for (std::uint8_t type : {kTourMapTour, kTourMapCacheList}) {
      // A path may be listed more than once, so the search repeats until nothing is found. It ends
      // because a Remove that fails returns at once.
      while (TourMap* item = list->FindByPath(type, result.tourPath)) {
        if (list->IsInUse(item)) {
          // The list being recorded is no import's to finish: it is closed
          // by its own command first.
          if (!folderMode && item == ActiveCacheListTour()) {
            ShowRecorded(result.tourPath);
            result.status = ImportStatus::Busy;
            return result;
          }
          return busy();
        }
        // Reads the item and the manager's selection, so it has to come before Remove.
        KeepListPlace(*item, result.tourPath);
        if (!list->Remove(item)) return busy();
      }
    }
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Destroys a tour this driver still keeps for the same target, so that the old object does not
    // stay beside the new one.
    std::erase_if(keptTours_, [&](const auto& t) { return EqualsNoCase(t->path, result.tourPath); });
  }
  // Waiting here, before the document is created, means an import in the queue has not yet opened
  // its target.
  if (format != ImportFormat::Tur) WaitForSlot();

  // An import writes its list aside: the previous one stays until the new
  // one is complete.
  const bool tur = format == ImportFormat::Tur;
  auto document = std::make_unique<TourDocument>(nullptr, path, tur ? -1 : trackColour, kTourMapCacheList, !tur,
                                                 tur ? TourDocument::Target::InPlace : TourDocument::Target::Aside);
  // Creation can fail in two ways: no tour at all, or one carrying the error name.
  if (!document->tour || document->tour->name == kErrorTourName) {
    result.status = ImportStatus::TargetFailed;
    return result;
  }

  if (format == ImportFormat::Tur) {
    // The raw pointer is taken before the document is released. It stays usable because the tour
    // then belongs to owned or, when the document did not own it, to someone else.
    Tour* tour = document->tour;
    std::unique_ptr<Tour> owned(document->OwnsTour() ? document->ReleaseTour() : nullptr);
    document.reset();
    result.status = ImportStatus::Loaded;
    if (!folderMode) {
      ImportedTour imported;
      imported.tour = tour;
      imported.sourcePath = WString(path);
      imported.tourPath = tour->path;
      imported.format = format;
      HandToListener(imported, std::move(owned));
    } else if (owned) {
      // In folder mode the listener is not told. A tour that nobody else owns is kept here, until
      // another import to the same path or the driver's end.
      std::lock_guard<std::mutex> g(mutex_);
      keptTours_.push_back(std::move(owned));
    }
    return result;
  }

  // Must be set while the document is still here; the factory call moves it into the importer.
  if (format == ImportFormat::Loc) document->tour->type = kTourMapCacheList;
  std::unique_ptr<Importer> importer = (*factory)(*this, std::move(document), WString(path));
  if (!importer) return result;
  // Set before Start, so that the worker already finds it when it runs.
  if (folderMode) importer->MakeNoEmptyNewList();
  if (!importer->Start()) {
    result.status = ImportStatus::SourceMissing;
    return result;
  }
  // The importer is already running and may even have finished by now; a later Reap collects it
  // either way.
  std::lock_guard<std::mutex> g(mutex_);
  running_.push_back(std::move(importer));
  result.status = ImportStatus::Started;
  return result;
}

// A file gives exactly one result, a folder one for each entry matching the current filter,
// refused ones included. Subfolders are not entered.
std::vector<ImportResult> ImportDriver::ImportPath(WStringView path) {
  std::vector<ImportResult> results;
  if (!Files().IsFolder(path)) {
    results.push_back(ImportFile(path, false));
    return results;
  }
  WString folder(path);
  // Names are appended directly below, so the separator must be there.
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  WaitCursorScope wait;
  std::vector<FileInfo> entries;
  Files().ListFolder(folder, u"*.*", entries);
  const WString patterns = FilterPatterns(ImportFilter(), filterIndex);
  // Two files of the folder that make the same tour (x.gpx and x.loc):
  // the later one would replace the earlier one's tour, or find it still
  // being written. It is refused, and the user told which one.
  std::vector<WString> imported;
  for (const FileInfo& entry : entries) {
    if (entry.isFolder || !MatchesPatterns(patterns, entry.name)) continue;
    const WString file = folder + entry.name;
    const ImportFormat format = FormatOfPath(file);
    // A .TUR is its own target and replaces nothing, so it is neither refused here nor remembered.
    const bool foreign = format != ImportFormat::None && format != ImportFormat::Tur;
    if (foreign && std::any_of(imported.begin(), imported.end(), [&](const WString& earlier) {
          return EqualsNoCase(ImportTargetPath(earlier), ImportTargetPath(file));
        })) {
      ImportResult refused;
      refused.tourPath = ImportTargetPath(file);
      refused.status = ImportStatus::Busy;
      ShowSameTour(file, refused.tourPath);
      results.push_back(refused);
      continue;
    }
    results.push_back(ImportFile(file, true));
    // Only started imports are remembered: if x.gpx could not be opened, x.loc still gets its turn
    // at x.TUR.
    if (foreign && results.back().status == ImportStatus::Started) imported.push_back(file);
  }
  return results;
}

// Adds the messages ImportFile leaves to its caller. A busy target is not reported here because
// ImportFile or ImportPath has dealt with it already.
std::vector<ImportResult> ImportDriver::ImportChosen(WStringView path) {
  const bool folder = Files().IsFolder(path);
  std::vector<ImportResult> results = ImportPath(path);
  unsigned said = 0;
  if (folder) {
    // Also true for an empty list, so a folder without any matching file gets the same message.
    if (std::all_of(results.begin(), results.end(),
                    [](const ImportResult& r) { return r.status == ImportStatus::Ignored; }))
      said = kNothingInFolder;
  } else if (results.size() == 1 && results[0].status == ImportStatus::Ignored) {
    said = kNotImportable;
  } else if (results.size() == 1 && results[0].status == ImportStatus::SourceMissing) {
    said = kCannotRead;
  }
  if (said != 0) {
    MessageBoxRequest box;
    box.text = FormatText(LoadString(said), {path});
    box.caption = LoadString(kImportCaption);
    box.icon = MessageIcon::Warning;
    ShowMessage(box);
  }
  return results;
}

std::optional<FileDialogResult> ImportDriver::ChooseSource(bool allowFolder) {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Open;
  request.title = LoadString(kSelectFileTitle);
  request.filter = ImportFilter();
  request.folder = tourFolder;
  request.filterIndex = filterIndex;
  request.allowFolder = allowFolder;
  std::optional<FileDialogResult> chosen = ShowFileDialog(request);
  // A cancelled dialog changes nothing. A confirmed one stores the filter index before the import
  // starts, because ImportPath picks a folder's files by it.
  if (chosen) {
    filterIndex = chosen->filterIndex;
    tourFolder = Bounded(FolderOf(chosen->path));
  }
  return chosen;
}

// No value means the dialog was cancelled; an empty vector means a folder was chosen in which
// nothing matched.
std::optional<std::vector<ImportResult>> ImportDriver::ImportCommand() {
  const std::optional<FileDialogResult> chosen = ChooseSource(true);
  if (!chosen) return std::nullopt;
  return ImportChosen(chosen->path);
}

std::optional<ConvertResult> ImportDriver::ConvertCommand() {
  const std::optional<FileDialogResult> chosen = ChooseSource(false);
  if (!chosen) return std::nullopt;
  WaitCursorScope wait;
  return ConvertTourFile(chosen->path);
}

// Takes a file path from a message's raw bytes. True means the message held a usable path, not
// that the import succeeded.
bool ImportDriver::HandOver(std::uint32_t id, const void* data, std::size_t size) {
  if (id != kImportFileMessage || data == nullptr) return false;
  // The path must end within the data and fit the program's path buffers.
  const std::size_t units = std::min(size / sizeof(char16_t), kMaxPath);
  WString path(units, u'\0');
  // Copying bytes avoids reading data as char16_t, for which it may not be aligned.
  std::memcpy(path.data(), data, units * sizeof(char16_t));
  const std::size_t terminator = path.find(u'\0');
  if (terminator == WString::npos || terminator == 0) return false;
  path.resize(terminator);
  ImportFile(path, false);
  return true;
}

// Remembers what the manager showed for a tour about to be closed, for TakeListPlace to return
// under the same target path. Nothing is kept unless the tour is the selected one or the
// destination. The destination is stored by path, since it may be the closing tour itself, and
// also when it is a different tour.
void ImportDriver::KeepListPlace(const TourMap& item, WStringView tourPath) {
  const Manager& manager = Manager::Instance();
  ListPlace place;
  place.selected = manager.selectedTour == &item;
  if (!place.selected && manager.destinationTour != &item) return;
  if (manager.destinationTour != nullptr) place.destinationPath = manager.destinationTour->path;
  place.destinationPoint = manager.destinationPoint;
  place.destinationText[0] = manager.destinationText[0];
  place.destinationText[1] = manager.destinationText[1];
  std::lock_guard<std::mutex> g(mutex_);
  // Dropping an earlier entry first leaves at most one per path, the latest.
  std::erase_if(places_, [&](const auto& p) { return EqualsNoCase(p.first, tourPath); });
  places_.emplace_back(WString(tourPath), std::move(place));
}

// Removes the entry it returns, so a place is handed out once and a second call for the path gives
// nothing.
std::optional<ImportDriver::ListPlace> ImportDriver::TakeListPlace(WStringView tourPath) {
  std::lock_guard<std::mutex> g(mutex_);
  for (auto it = places_.begin(); it != places_.end(); ++it) {
    if (!EqualsNoCase(it->first, tourPath)) continue;
    ListPlace place = std::move(it->second);
    places_.erase(it);
    return place;
  }
  return std::nullopt;
}

// Settles who owns the tour before the listener hears of it. The listener is copied under the lock
// and called outside it, because the mutex is not recursive and the listener may call back, for
// example into TakeListPlace.
void ImportDriver::HandToListener(const ImportedTour& imported, std::unique_ptr<Tour> owned) {
  ImportListener* listener = nullptr;
  {
    std::lock_guard<std::mutex> g(mutex_);
    listener = listener_;
    if (owned) {
      // No list took the tour when it was created.
      if (TourMapList* list = InstalledTourMapList(); list && list->Add(owned.get(), true)) {
        // Given up only after Add accepted the tour. Otherwise it moves to keptTours_, and
        // imported.tour stays valid in both cases.
        owned.release();
      } else {
        keptTours_.push_back(std::move(owned));
      }
    }
  }
  if (listener) listener->TourImported(imported);
}

// The event is set last, so whoever waits for it finds the tour already handed over.
void ImportDriver::ImportEnded(ImportedTour imported, std::unique_ptr<Tour> owned) {
  HandToListener(imported, std::move(owned));
  finishedEvent_->Set();
}

}  // namespace qf
