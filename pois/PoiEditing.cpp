/*
 * Carries a point between a tour file and the POI sheet through the one pending point in PoiStore.
 * EditStoredPoint and NewPoi fill it and open the sheet; ApplyPendingPoint, DeletePendingPoint and
 * SetPendingAsDestination then act on it and do nothing when none is active. Only one point can be
 * pending, so neither opener starts while another is active. Tour locks are taken in short scopes
 * that end before a dialog opens. After a stored point changes, the destination's waypoint list is
 * built again.
 */
#include "pois/PoiEditing.h"

#include <cstring>

#include "gps/GpsFix.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/Manager.h"
#include "pois/ManagerViews.h"
#include "pois/PoiDialogs.h"
#include "pois/PoiFile.h"
#include "pois/PoiStore.h"
#include "pois/PositionEntry.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace qf {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Tag word of a point that is no point (the sheet leaves its bits alone).
constexpr std::uint32_t kNoPointFlags = static_cast<std::uint32_t>(-9);

// Bytes the point itself takes at the start of its record, by file version; what follows it in the
// file is found by adding this.
std::uint32_t PointBytes(const Tour& tour) { return tour.version >= 7 ? kTourPointBytes : 32; }

// The waypoints the views show follow the changed file.
void RebuildShownWaypoints() {
  Manager& manager = Manager::Instance();
  if (manager.destinationTour != nullptr) BuildWaypointList(manager.destinationWaypoints, manager.destinationTour);
  CurrentManagerViews().RefreshNavigationView();
}

// chars counts the terminator, so a limit of 256 keeps at most 255 characters. chars must be at
// least 1, as 0 would wrap around and cut nothing.
WString Cut(WStringView text, std::size_t chars) { return WString(text.substr(0, chars - 1)); }

}  // namespace

void EditStoredPoint(const void* owner, const PointRef& ref) {
  if (ref.tour == nullptr) return;
  TourPoint point{TourPoint::NoTime{}};
  {
    Guard g(ref.tour->lock);
    DeviceFile file = OpenTourFile(ref.tour->path, FileOpen::Read);
    if (!file.IsOpen()) return;
    // Zeroed because files before version 7 fill only the first 32 bytes.
    std::uint8_t bytes[kTourPointBytes] = {};
    if (!file.ReadExactlyAt(ref.offset, bytes, PointBytes(*ref.tour))) return;
    point = TourPoint::DecodeVersion(bytes, ref.tour->version);
  }
  PoiStore& store = PoiStore::Instance();
  // Replacing the pending point now would make the open sheet's confirmation write to a different
  // point.
  if (store.Pending().active) return;  // a sheet is open already
  store.SetPending(ref, point);
  CurrentPoiDialogs().OpenPoiSheet(owner);
}

void NewPoi(const void* owner) {
  PoiStore& store = PoiStore::Instance();
  if (store.Pending().active) return;
  const GpsPosition& fix = CurrentFix().position;
  TourPoint point = MakePoint(fix.longitude, fix.latitude, fix.altitude);
  PointRef ref;
  ref.name = MakeTimedName(u"POI_", u"");
  // Must be pending before the picker runs: with no pending point the picker would mark the
  // current position itself.
  store.SetPending(ref, point);
  store.Pending().isNew = true;
  const std::optional<std::string> symbol = CurrentPoiDialogs().PickSymbol(owner);
  if (!symbol) {
    store.ClearPending();
    return;
  }
  store.Pending().symbol = *symbol;
  store.Pending().ref.symbol = *symbol;
  CurrentPoiDialogs().OpenPoiSheet(owner);
  // Also covers a sheet left without confirming; otherwise the point would stay active and block
  // the next one.
  store.ClearPending();
}

unsigned CheckNewPoiName(WStringView name) {
  if (name.empty()) return kPoiNameMissingString;
  // Only cache lists are searched, and with no list installed any name that isn't empty passes.
  if (TourMapList* list = InstalledTourMapList(); list && list->FindByName(kTourMapCacheList, name))
    return kPoiNameUsedString;
  return 0;
}

bool ApplyPendingPoint(WStringView nameView, WStringView descriptionView, bool isolated) {
  PoiStore& store = PoiStore::Instance();
  PoiStore::PendingPoint& pending = store.Pending();
  if (!pending.active) return true;
  const WString name = Cut(nameView, kPoiNameChars);
  const WString description = Cut(descriptionView, kPoiDescriptionChars);
  // Setting or clearing a bit would turn this marker value into ordinary flags.
  if (pending.point.flags != kNoPointFlags) {
    if (isolated)
      pending.point.flags |= kPointStandAlone;
    else
      pending.point.flags &= ~kPointStandAlone;
  }
  if (pending.isNew) {
    // On failure the point stays pending, so the sheet can be confirmed again.
    if (!CreatePoiFile(name, pending.symbol, description, pending.point)) return false;
    store.ClearPending();
    return true;
  }
  Tour* tour = pending.ref.tour;
  if (tour == nullptr) {
    store.ClearPending();
    return true;
  }
  WString storedName, storedDescription;
  ReadPointTexts(tour, pending.ref.offset, &storedName, &storedDescription);
  bool textsChanged = false;
  // Stored texts are cut to the same limits before comparing, so a stored name of 300 characters
  // doesn't count as changed when the sheet returns its first 255.
  if (name != Cut(storedName, kPoiNameChars) || description != Cut(storedDescription, kPoiDescriptionChars)) {
    Guard g(tour->lock);
    WritePointTexts(*tour, pending.ref.offset, &name, &description);
    textsChanged = true;
  }
  {
    Guard g(tour->lock);
    DeviceFile file = OpenTourFile(tour->path, FileOpen::ReadWrite);
    if (file.IsOpen()) {
      const std::uint32_t at = pending.ref.offset;
      // A time-stamp record keeps its symbol field; only its point is written below.
      if (pending.ref.symbol != kTimeStampSymbol) {
        char symbol[32] = {};
        // Copies at most 31 bytes, so the field ends in a zero. Writing all 32 also wipes the rest
        // of a longer old symbol.
        std::memcpy(symbol, pending.symbol.data(), std::min<std::size_t>(pending.symbol.size(), 31));
        // For a point at offset 1000 the symbol goes to 1052 from version 7 on, and to 1048
        // before.
        file.WriteAt(at + (tour->version >= 7 ? 52u : 48u), symbol, sizeof symbol);
      }
      std::uint8_t bytes[kTourPointBytes] = {};
      // Encoded in the file's own version, so that the record keeps its layout.
      const std::size_t n = pending.point.EncodeVersion(bytes, tour->version);
      file.WriteAt(at, bytes, n);
    }
  }
  (void)textsChanged;
  RebuildShownWaypoints();
  store.ClearPending();
  return true;
}

bool DeletePendingPoint() {
  PoiStore& store = PoiStore::Instance();
  PoiStore::PendingPoint& pending = store.Pending();
  Tour* tour = pending.ref.tour;
  if (!pending.active || pending.isNew || tour == nullptr) return false;
  MessageBoxRequest ask;
  ask.text = LoadString(kPoiDeleteQuestionString);
  ask.caption = tour->name;
  ask.buttons = MessageButtons::YesNo;
  ask.icon = MessageIcon::Question;
  ask.defaultButton = 1;
  if (ShowMessage(ask) != MessageAnswer::Yes) return false;
  WString storedName;
  // Read before the record is deleted, since the name decides below whether the list is offered
  // too.
  ReadPointTexts(tour, pending.ref.offset, &storedName, nullptr);
  {
    Guard g(tour->lock);
    // DeleteRecord gets the position just behind the point: offset 1000 in a version 6 file gives
    // 1032.
    DeleteRecord(*tour, pending.ref.offset + PointBytes(*tour));
  }
  // A POI that is a list of its own: the list may go too. Only the point's
  // own list is offered, never another list that happens to share its name.
  TourMapList* list = InstalledTourMapList();
  if (list != nullptr && tour->type == kTourMapCacheList && !storedName.empty() &&
      list->FindByName(kTourMapCacheList, storedName) == tour) {
    MessageBoxRequest remove;
    remove.text = FormatText(LoadString(kRemoveTourQuestionString), {tour->path});
    remove.caption = u"POI's";
    remove.buttons = MessageButtons::YesNoCancel;
    remove.icon = MessageIcon::Question;
    remove.defaultButton = 2;
    const MessageAnswer answer = ShowMessage(remove);
    // Yes and No both take the list out; only Yes deletes its file as well. Any other answer keeps
    // the list, with just the point deleted.
    if (answer == MessageAnswer::Yes || answer == MessageAnswer::No) {
      // The path is copied, the legacy entry deleted and the pending reference dropped before
      // Remove, because the tour may not be used after it.
      const WString path = tour->path;
      DeleteLegacyTourEntry(tour->name);
      store.ClearPending();
      if (list->Remove(tour) && answer == MessageAnswer::Yes && Services().files) Files().DeleteFile(path);
      RebuildShownWaypoints();
      return true;
    }
  }
  RebuildShownWaypoints();
  return true;
}

void SetPendingAsDestination() {
  PoiStore::PendingPoint& pending = PoiStore::Instance().Pending();
  if (!pending.active) return;
  CurrentManagerViews().LeaveGeocachingTargetMode();
  Manager& manager = Manager::Instance();
  manager.SetDestination(pending.point, nullptr, false);
  WString name;
  // A new POI has no record to read yet, so its default name is used.
  if (pending.isNew)
    name = pending.ref.name;
  else
    ReadPointTexts(pending.ref.tour, pending.ref.offset, &name, nullptr);
  manager.destinationText[0] = (LoadString(kDestinationLabelString) + name).substr(0, kMaxPath - 1);
  manager.destinationText[1] = manager.destinationText[0];
}

}  // namespace qf
