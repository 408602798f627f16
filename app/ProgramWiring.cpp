#include "app/ProgramWiring.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Debug.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Installed.h"
#include "platform/Services.h"
#include "pois/ManagerViews.h"
#include "settings/OptionWords.h"
#include "settings/Settings.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace qf {

namespace {

Installed<ProgramWiring>& CurrentWiring() {
  static Installed<ProgramWiring> wiring;
  return wiring;
}

constexpr char16_t kDemoFallbackFolder[] = u"\\My Documents\\GeoCaches";

WString FileNameOf(WStringView path) {
  const std::size_t cut = path.find_last_of(u'\\');
  return WString(cut == WStringView::npos ? path : path.substr(cut + 1));
}

}  // namespace

ProgramWiring* ProgramWiring::Current() { return CurrentWiring().Get(); }

ProgramWiring::ProgramWiring(Parts parts)
    : parts_(parts), listHooks_(parts.settings), recordingStore_(*parts.settings) {
  if (!parts_.words) parts_.words = &parts_.settings->Words();
  parts_.tours->SetHooks(&listHooks_);
  SetRecordingStore(&recordingStore_);
  CacheListEnvironment cacheList;
  cacheList.source = &fixSource_;
  cacheList.tourFolder = &folderState_;
  // The settings keep no track colour of their own: new lists and imports
  // keep the tour's default colour.
  cacheList.trackColour = -1;
  ConfigureCacheList(cacheList);
  // The new-list dialog shares the import's folder, not its file type:
  // its list has one type, so an import's type would leave it without one,
  // and its answer would put the import back at "TUR files".
  folderState_.folder = parts_.imports->tourFolder;

  Settings* settings = parts_.settings;
  ImportDriver* imports = parts_.imports;
  SettingsSources sources;
  sources.selectedTour = [] {
    const Tour* tour = Manager::Instance().selectedTour;
    return tour ? tour->name : WString();
  };
  sources.tourPath = [imports] { return imports->tourFolder; };
  sources.pointPath = [imports] { return imports->poiFolder; };
  sources.destination = [] {
    const TourPoint& point = Manager::Instance().destinationPoint;
    return GeoPoint{point.lon, point.lat};
  };
  settings->SetSources(std::move(sources));
  SetLegacyEntryDeleter([settings](WStringView subkey) { settings->DeleteLegacyEntry(subkey); });

  if (parts_.views) SetManagerViews(parts_.views);
  imports->SetListener(this);
  CurrentWiring().Set(this);
}

ProgramWiring::~ProgramWiring() {
  CurrentWiring().Set(nullptr);
  parts_.imports->SetListener(nullptr);
  if (parts_.views) SetManagerViews(nullptr);
  SetLegacyEntryDeleter(nullptr);
  parts_.settings->SetSources({});
  ConfigureCacheList({});
  SetRecordingStore(nullptr);
  parts_.tours->SetHooks(nullptr);
}

void ProgramWiring::RestoreSelections() {
  Manager& manager = Manager::Instance();
  const WString name = parts_.settings->ReadSelectedTour();
  if (!name.empty()) {
    // A cache list is selected by name as well as a tour.
    TourMap* item = parts_.tours->FindByName(kTourMapTour, name);
    if (!item) item = parts_.tours->FindByName(kTourMapCacheList, name);
    // The cast turns a null item into null, so a name found in neither list leaves the selection
    // as it was.
    if (Tour* tour = dynamic_cast<Tour*>(item)) manager.SelectTour(tour);
  }
  GeoPoint destination{manager.destinationPoint.lon, manager.destinationPoint.lat};
  parts_.settings->ReadDestination(&destination);
  manager.destinationPoint.lon = destination.lon;
  manager.destinationPoint.lat = destination.lat;
}

// --- imports ---

void ProgramWiring::TourImported(const ImportedTour& imported) {
  if (imported.tourPath.empty()) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    finished_.push_back(imported.tourPath);
  }
  DebugPrint("import: %s done, %d track points, %d waypoints", ToUtf8(imported.tourPath).c_str(),
             static_cast<int>(imported.trackPoints), static_cast<int>(imported.waypoints));
  MessagePoster* poster = parts_.poster ? parts_.poster : Services().poster;
  // Posted after the path is stored and the lock released, so the handler finds the path waiting.
  // Without a poster the path stays in the list until OnToursImported is next called.
  if (poster) poster->Post(WM_TOUR_IMPORTED);
}

void ProgramWiring::OnToursImported() {
  std::vector<WString> paths;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Swapping keeps the lock short and lets TakeUp run without it. If two imports finish before
    // the first message is handled, that call takes both paths and the second finds an empty list.
    paths.swap(finished_);
  }
  for (const WString& path : paths) TakeUp(path);
}

void ProgramWiring::TakeUp(const WString& tourPath) {
  // Looked up again here: the worker's tour may have left the list since.
  Tour* tour = nullptr;
  for (std::uint8_t type : {kTourMapCacheList, kTourMapTour}) {
    if (!tour) tour = dynamic_cast<Tour*>(parts_.tours->FindByPath(type, tourPath));
  }
  if (!tour) {
    DebugPrint("import: %s is not in the tour list", ToUtf8(tourPath).c_str());
    return;
  }
  if (!Files().IsFile(tourPath)) {
    // A failed import that had no previous list to keep.
    DebugPrint("import: %s was not written", ToUtf8(tourPath).c_str());
    parts_.tours->Remove(tour);
    return;
  }
  // Written beside a source outside the search folders: found again by
  // the next start's scan only because the list remembers it.
  parts_.tours->RememberIfOutside(*tour);
  // A list imported again over the selected one, or the destination's, takes
  // its place: the roadbook and the guide go on with the new list.
  if (const std::optional<ImportDriver::ListPlace> place = parts_.imports->TakeListPlace(tourPath)) {
    Manager& manager = Manager::Instance();
    if (place->selected) manager.SelectTour(tour);
    Tour* destination = nullptr;
    for (std::uint8_t type : {kTourMapCacheList, kTourMapTour}) {
      if (!destination && !place->destinationPath.empty())
        destination = dynamic_cast<Tour*>(parts_.tours->FindByPath(type, place->destinationPath));
    }
    if (destination) {
      manager.SetDestination(place->destinationPoint, destination, false);
      manager.destinationText[0] = place->destinationText[0];
      manager.destinationText[1] = place->destinationText[1];
    }
  } else if (Manager::Instance().selectedTour == nullptr && tour->type == kTourMapCacheList) {
    // Nothing shown yet (a new user's first pocket query): the list just
    // imported is, so that the roadbook is not left empty.
    Manager::Instance().SelectTour(tour);
  }
  CurrentManagerViews().RedrawFrame();
  if (onTourTakenUp) onTourTakenUp(*tour);
  if (demoTourPath_.empty() || !EqualsNoCase(tourPath, demoTourPath_)) return;

  Manager& manager = Manager::Instance();
  manager.SelectTour(tour);
  parts_.words->SetDestinationGuide(true);
  parts_.words->SetBits(OptionWord::Cfg7, kCfg7NavigationSound, true);
  DebugPrint("demo: destination tour %s with %d caches, destination guide on", ToUtf8(tour->name).c_str(),
             static_cast<int>(manager.destinationWaypoints.Count()));
  if (onDemoReady) onDemoReady(*tour);
}

void ProgramWiring::HandOverPath(WStringView path) {
  // The record a second start sends: the path, NUL-terminated.
  std::vector<char16_t> record(path.begin(), path.end());
  record.push_back(u'\0');
  // The size is in bytes and includes the terminator: a path of five characters gives 6 * 2 = 12.
  if (!parts_.imports->HandOver(kImportFileMessage, record.data(), record.size() * sizeof(char16_t)))
    DebugPrint("hand-over: nothing to import");
}

void ProgramWiring::NewCacheList() {
  folderState_.folder = parts_.imports->tourFolder;
  qf::NewCacheList(nullptr);
  parts_.imports->tourFolder = folderState_.folder;
}

void ProgramWiring::FinishImports(const std::function<void()>& pump) {
  using namespace std::chrono_literals;
  while (parts_.imports->RunningImports() > 0) {
    if (pump) pump();
    std::this_thread::sleep_for(5ms);
  }
  // Reached only once the count is zero, because blocking earlier would stop the pump that running
  // workers depend on.
  parts_.imports->WaitForImports();
  // What the last workers announced.
  if (pump) pump();
  // Called directly as well, so stored paths are taken up even when pump is empty or a message was
  // not dispatched.
  OnToursImported();
}

// --- the demonstration ---

bool ProgramWiring::StartDemo(WStringView source) {
  WString from(source);
  if (from.empty()) {
    from = parts_.settings->ProgramFolder();
    if (from.empty() || from.back() != u'\\') from += u'\\';
    from += kDemoCacheList;
  }
  WString folder = parts_.imports->tourFolder;
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
  // Never into the program's own folder (the installed data): the demo's
  // files belong on the device.
  WString program = parts_.settings->ProgramFolder();
  while (!program.empty() && program.back() == u'\\') program.pop_back();
  // The length test makes the comparison cover the full program path. With program \App, the
  // folder \App\Data matches in its first four characters, ignoring case, and is replaced; an
  // empty folder is replaced too.
  if (folder.empty() || (!program.empty() && folder.size() >= program.size() &&
                         EqualsNoCase(WStringView(folder).substr(0, program.size()), program)))
    folder = kDemoFallbackFolder;
  const WString target = folder + u"\\" + FileNameOf(from);
  if (!CreateFolders(folder)) {
    DebugPrint("demo: cannot create %s", ToUtf8(folder).c_str());
    return false;
  }
  if (const FileStatus copied = Files().CopyFile(from, target, false); !copied) {
    DebugPrint("demo: cannot copy %s to %s (%s)", ToUtf8(from).c_str(), ToUtf8(target).c_str(),
               FileErrorName(copied.error));
    return false;
  }
  const ImportResult result = parts_.imports->ImportFile(target, false);
  if (result.status != ImportStatus::Started) {
    DebugPrint("demo: the import of %s did not start (%d)", ToUtf8(target).c_str(), static_cast<int>(result.status));
    return false;
  }
  // Set after the import has started, which is early enough: TakeUp compares it on this same
  // thread, when the import's message is handled.
  demoTourPath_ = result.tourPath;
  DebugPrint("demo: importing %s into %s", ToUtf8(target).c_str(), ToUtf8(demoTourPath_).c_str());
  return true;
}

}  // namespace qf
