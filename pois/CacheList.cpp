/*
 * Keeps one tour document open for appending and carries it from creation or resumption to closing
 * or program exit. The document, the distance and the configured environment share one
 * process-wide state; a null document there means that no list is active. NewCacheList and
 * ResumeAtStart build a TourDocument on their own and move it into that state only once it has
 * proved usable. Marks then open it, append a point with its record and close it again, so that
 * AddPoi can read the result back from the end of the file. Path and counters go to the recording
 * store, from which ResumeAtStart picks the list up again.
 */
#include "pois/CacheList.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/Debug.h"
#include "platform/DevicePath.h"
#include "platform/Installed.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/Manager.h"
#include "pois/ManagerViews.h"
#include "pois/PoiDialogs.h"
#include "pois/PoiFile.h"
#include "pois/PoiStore.h"
#include "settings/Settings.h"
#include "tours/TourMapList.h"

namespace qf {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

struct ActiveList {
  std::unique_ptr<TourDocument> document;
  double travelled = 0;
  CacheListEnvironment environment;
  TourFolderState ownFolder;
};

// Built at the first call, so other static objects may use it whatever their order of
// construction.
ActiveList& State() {
  static ActiveList state;
  return state;
}

// The fallback is static because its address is handed to documents that live longer than the
// call.
FixSource& Source() {
  static CurrentFixSource current;
  FixSource* given = State().environment.source;
  return given ? *given : current;
}

// Returns a reference, so the folder and filter index that NewCacheList writes land in the
// configured state, or in ownFolder when none is configured.
TourFolderState& Folder() {
  TourFolderState* given = State().environment.tourFolder;
  return given ? *given : State().ownFolder;
}

PoiDialogs& DefaultDialogs() {
  static PoiDialogs dialogs;
  return dialogs;
}
Installed<PoiDialogs>& InstalledDialogs() {
  static Installed<PoiDialogs> dialogs;
  return dialogs;
}

// "CurTour" with the three counters.
void StoreMirror(const TourDocument& document) {
  RecordingStore& store = CurrentRecordingStore();
  store.SavePath(document.tour->path);
  store.SaveCounters(&document.recording);
}

// Appends the current fix as an annotated point with its record.
void MarkWith(std::string_view symbol) {
  TourDocument* document = State().document.get();
  // A failed Open leaves before Close. The record below is written only behind a point that was
  // appended, as ReadLastMark expects the two side by side.
  if (!document || document->Open() < 0) return;
  const GpsFix fix = Source().Fix();
  // The speed is multiplied before it is divided, so whole numbers keep their precision: 250
  // becomes 9000 / 100 = 90.
  if (document->AppendPoint(fix.position.longitude, fix.position.latitude, fix.position.altitude,
                            fix.position.speed * 36 / 100, true, 0, nullptr, true))
    document->AppendRecord(symbol, 0, 0, 0);
  document->Close();
}

bool InList(Tour* tour) {
  TourMapList* list = InstalledTourMapList();
  return tour && list && list->Contains(tour);
}

}  // namespace

PoiDialogs& CurrentPoiDialogs() { return InstalledDialogs().Or(DefaultDialogs()); }
void SetPoiDialogs(PoiDialogs* dialogs) { InstalledDialogs().Set(dialogs); }

// --- state ---------------------------------------------------------------------------

void ConfigureCacheList(const CacheListEnvironment& environment) { State().environment = environment; }
const CacheListEnvironment& CacheListConfiguration() { return State().environment; }

TourDocument* ActiveCacheList() { return State().document.get(); }
Tour* ActiveCacheListTour() {
  TourDocument* document = State().document.get();
  return document ? document->tour : nullptr;
}

double TravelledDistance() { return State().travelled; }
void SetTravelledDistance(double metres) { State().travelled = metres; }

// --- the operations --------------------------------------------------------------------

void NewCacheList(const void* owner) {
  // The old list is closed before the file dialog appears, so cancelling that dialog leaves no
  // list active.
  if (!CloseCacheList(owner)) return;

  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Save;
  request.title = LoadString(kNewTourString);
  request.filter = LoadString(kTourFilterString);
  request.folder = Folder().folder;
  request.filterIndex = Folder().filterIndex;
  request.proposedName = MakeTimedName(u"CL", u".TUR");
  const std::optional<FileDialogResult> chosen = ShowFileDialog(request);
  if (!chosen || chosen->path.empty()) return;
  // Remembered only after a choice; a cancelled dialog keeps the earlier folder and filter.
  Folder().folder = FolderOf(chosen->path) + u"\\";
  Folder().filterIndex = chosen->filterIndex;

  // No list is active, so a recording the registry still names is one that
  // could not be continued: a new document would otherwise write into it
  // instead of the chosen file.
  RecordingStore& store = CurrentRecordingStore();
  store.SavePath(u"");
  store.SaveCounters(nullptr);

  CreateFolders(FolderOf(chosen->path));
  const int colour = State().environment.trackColour;
  auto document = std::make_unique<TourDocument>(&Source(), chosen->path, colour, kTourMapCacheList, false);
  Tour* tour = document->tour;
  // The document counts as usable only if its tour stands in the map list under a proper name.
  // Otherwise the local pointer destroys it on return and the state still has no active list.
  if (!InList(tour) || tour->name == kErrorTourName) {
    document->Finish();
    return;
  }
  State().document = std::move(document);
  TourDocument& active = *State().document;
  State().travelled = active.recording.distance;
  Manager& manager = Manager::Instance();
  // Someone already navigating with a selected tour keeps that selection; in any other case the
  // new list becomes the selected tour.
  if (!CurrentManagerViews().NavigationViewIsCurrent() || !manager.selectedTour) manager.SelectTour(tour);
  // Only 0 to 6 is applied; the default of -1 leaves the tour's own colour. The lock covers both
  // the change and the saving.
  if (colour >= 0 && colour < 7) {
    Guard g(tour->lock);
    tour->colourIndex = colour;
    SaveProperties(*tour);
  }
  // Comes last, so the store names a list only after it has become active.
  StoreMirror(active);
}

bool CloseCacheList(const void* owner) {
  (void)owner;
  TourDocument* document = State().document.get();
  if (!document) return true;
  MessageBoxRequest box;
  box.text = FormatText(LoadString(kCloseQuestionString), {document->tour->name});
  box.caption = LoadString(kCloseCaptionString);
  box.buttons = MessageButtons::YesNo;
  box.icon = MessageIcon::Question;
  box.defaultButton = 1;
  // Any answer but Yes counts as a refusal, and the list stays active.
  if (ShowMessage(box) != MessageAnswer::Yes) return false;
  // Finish needs the live document, so it must precede the reset that destroys it.
  document->Finish();
  State().document.reset();
  return true;
}

void MarkPosition(std::string_view symbol) { MarkWith(symbol); }

void MarkTimeStamp() { MarkWith(kTimeStampSymbol); }

// Finds the last point by counting back from the end of the file. With a version 6 file of 1000
// bytes, back is 32 + 48 = 80, the point starts at 920, the symbol name fills 968 to 999 and the
// last word is read at 984. The result keeps ok false when the file is too short or a read fails.
LastMark ReadLastMark(Tour& tour) {
  LastMark mark;
  // Held over the size query and all three reads, so that they refer to the same end of the file.
  Guard g(tour.lock);
  DeviceFile file = OpenTourFile(tour.path, FileOpen::Read);
  if (!file.IsOpen()) return mark;
  const std::optional<std::uint64_t> size = file.Size();
  const std::uint32_t pointBytes = tour.version >= 7 ? kTourPointBytes : 32;
  const std::uint64_t back = pointBytes + 48;
  // Offsets are kept in 32 bits, hence the upper limit.
  if (!size || *size < back || *size > UINT32_MAX) return mark;
  const std::uint64_t at = *size - back;
  // Zero-filled, so the bytes an older, shorter point does not supply are defined when it is
  // decoded.
  std::uint8_t point[kTourPointBytes] = {};
  char name[33] = {};
  std::uint8_t last[4];
  if (!file.ReadExactlyAt(at, point, pointBytes) || !file.ReadExactlyAt(at + pointBytes + 16, name, 32) ||
      !file.ReadExactlyAt(*size - 16, last, 4))
    return mark;
  mark.ok = true;
  mark.offset = static_cast<std::uint32_t>(at);
  mark.point = TourPoint::DecodeVersion(point, tour.version);
  // The name may fill all 32 bytes without a terminator, so its length is bounded.
  mark.symbol.assign(name, strnlen(name, 32));
  // Low byte first: 0x17, 0x02 gives 23 + 2 * 256 = 535, the time-stamp type.
  mark.lastWordLow = static_cast<std::uint32_t>(last[0]) | static_cast<std::uint32_t>(last[1]) << 8;
  return mark;
}

void AddPoi(const void* owner, std::optional<std::string_view> symbol, Tour* tour) {
  if (!tour) tour = ActiveCacheListTour();
  if (!tour) return;
  if (!symbol) {
    // The picker marks the chosen symbol itself.
    if (!CurrentPoiDialogs().PickSymbol(owner)) return;
  } else if (tour == ActiveCacheListTour()) {
    MarkPosition(*symbol);
  }

  // Marking has closed the document by now, so the file ends with the point just written.
  const LastMark mark = ReadLastMark(*tour);
  if (mark.ok && mark.lastWordLow != kTimeStampRecordType) {
    PointRef ref;
    ref.tour = tour;
    ref.offset = mark.offset;
    ref.symbol = mark.symbol;
    // The sheet is given only its owner, so the point must be pending before it opens.
    PoiStore::Instance().SetPending(ref, mark.point);
    CurrentPoiDialogs().OpenPoiSheet(owner);
  }

  Manager& manager = Manager::Instance();
  if (tour == manager.destinationTour) {
    // The waypoint list was built before this mark and has to be built again to take it in.
    BuildWaypointList(manager.destinationWaypoints, tour);
    if (CurrentManagerViews().NavigationViewIsCurrent()) CurrentManagerViews().RefreshNavigationView();
  }
}

void ResumeAtStart() {
  if (State().document) return;
  WString path;
  RecordingState counters;
  CurrentRecordingStore().Read(path, counters);
  if (path.empty()) return;
  TourMapList* list = InstalledTourMapList();
  if (!list) return;
  // Tries the cache lists, then the tours, then the file itself. A miss, or an entry that is no
  // Tour, casts to null and leads to the next attempt.
  Tour* tour = dynamic_cast<Tour*>(list->FindByPath(kTourMapCacheList, path));
  if (!tour) tour = dynamic_cast<Tour*>(list->FindByPath(kTourMapTour, path));
  if (!tour) tour = list->ReadTourFile(path);
  if (!tour) {
    DebugPrint("ResumeAtStart: %s cannot be read\r\n", ToUtf8(path).c_str());
    return;
  }
  auto document = std::make_unique<TourDocument>(&Source(), tour);
  // A file that could not be opened again is not made active: every mark
  // would fail on it.
  if (!document->recording.active) return;
  // The blocks are repaired while the document is still local, so no mark can be appended before
  // that.
  document->SetBlockStart(RepairBlocks(*tour));
  State().travelled = document->recording.distance;
  State().document = std::move(document);
}

void StoreActiveCacheListPath() {
  if (const TourDocument* document = State().document.get()) StoreMirror(*document);
}

// Unlike CloseCacheList this does not call Finish: the mirror keeps naming the file, and
// ResumeAtStart continues it. The mirror is written first because it reads the document that the
// reset destroys.
void SaveAtExit() {
  if (TourDocument* document = State().document.get()) {
    StoreMirror(*document);
    State().document.reset();
  }
  State().travelled = 0;
}

}  // namespace qf
