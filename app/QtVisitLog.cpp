/*
 * Finds the cache entry a visit belongs to, works out its code and passes both code and name to
 * the visit dialog. VisitTarget prefers the roadbook's row and falls back to the destination;
 * LogVisit loads the field notes before the dialog runs on them, and refreshes the roadbook only
 * after the dialog reports success.
 */
#include "app/QtVisitLog.h"

#include "io/CacheStatus.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/Manager.h"
#include "pois/VisitDialog.h"
#include "pois/WaypointList.h"
#include "tours/Tour.h"
#include "views/AppFrame.h"
#include "views/NavigationView.h"

namespace qf {

namespace {

constexpr unsigned kNoCacheText = 41414;

// A name that is a cache code itself ("GC1234"), as in lists without
// details.
bool LooksLikeCode(const WString& name) {
  if (name.size() < 3 || name.size() > 10) return false;
  for (char16_t c : name)
    if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return false;
  return true;
}

}  // namespace

// The pointer leads into a list owned elsewhere, so use it before that list changes. A roadbook
// without a chosen row falls through to the destination.
const WaypointEntry* VisitTarget(const AppFrame& frame) {
  if (frame.currentView == kCmdRoadbook) {
    if (const auto* roadbook = static_cast<const NavigationView*>(frame.navigationView))
      if (const WaypointEntry* entry = roadbook->CursorEntry()) return entry;
  }
  const Manager& manager = Manager::Instance();
  if (manager.destinationTour == nullptr) return nullptr;
  for (const WaypointEntry& entry : manager.destinationWaypoints.entries) {
    // Coordinates are compared exactly, and the first of several entries at the same point wins.
    if (entry.point.lat == manager.destinationPoint.lat && entry.point.lon == manager.destinationPoint.lon)
      return &entry;
  }
  return nullptr;
}

bool LogVisit(QWidget* owner, AppFrame& frame, std::int64_t nowUtc) {
  const WaypointEntry* entry = VisitTarget(frame);
  // An entry without a tour counts as no target, because the details are read through the tour's
  // path below.
  if (entry == nullptr || entry->ref.tour == nullptr) {
    MessageBoxRequest box;
    const WString text = LoadString(kNoCacheText);
    box.text = text.empty() ? WString(u"Choose a cache as destination or in the roadbook first.") : text;
    const WString caption = LoadString(kStrLogVisit);
    box.caption = caption.empty() ? WString(u"Log visit") : caption;
    box.icon = MessageIcon::Information;
    ShowMessage(box);
    return false;
  }
  FieldNotes notes(FieldNotesLocation());
  notes.Load();
  const WString name = entry->name.value_or(WString());
  WString code;
  // The code comes from the cache details, else from a name shaped like one; otherwise it stays
  // empty and the dialog gets the name alone.
  if (auto d = CacheDetailsList::LoadOne(entry->ref.tour->path, entry->ref.offset, entry->point.lat, entry->point.lon))
    code = d->code;
  else if (LooksLikeCode(name))
    code = name;
  if (!RunVisitDialog(owner, code, name, nowUtc, notes)) return false;
  if (auto* roadbook = static_cast<NavigationView*>(frame.navigationView)) roadbook->RefreshFound();
  return true;
}

}  // namespace qf
