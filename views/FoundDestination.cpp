/*
 * Tells whether the current destination is a cache marked as found in the field notes, keeping
 * what it read between calls. IsFound works in two stages, each with its own remembered keys: the
 * destination leads to a cache code, then the code is looked up in the loaded notes. While no key
 * changes, a call only takes file stamps and loads nothing.
 */
#include "views/FoundDestination.h"

#include "io/CacheDetails.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "pois/FieldNotes.h"
#include "pois/Manager.h"
#include "tours/Tour.h"

namespace qf {

FoundDestination::FoundDestination() = default;
FoundDestination::~FoundDestination() = default;

FoundDestination::Stamp FoundDestination::StampOf(const WString& path) {
  Stamp stamp;
  if (auto info = Files().Stat(path)) stamp = Stamp{info->size, info->modified};
  return stamp;
}

bool FoundDestination::IsFound(const Manager& manager, const WString& fieldNotesPath) {
  const Tour* tour = manager.destinationTour;
  if (tour == nullptr) return false;
  const TourPoint& dest = manager.destinationPoint;
  const Stamp tourStamp = StampOf(tour->path);
  const Stamp detailsStamp = StampOf(CacheDetailsPath(tour->path));
  // The path is compared besides the pointer, since the same Tour address can come with another
  // path.
  if (!known_ || tour != tour_ || tour->path != tourPath_ || tourStamp != tourStamp_ ||
      detailsStamp != detailsStamp_ || dest.lat != lat_ || dest.lon != lon_) {
    tour_ = tour;
    tourPath_ = tour->path;
    tourStamp_ = tourStamp;
    detailsStamp_ = detailsStamp;
    lat_ = dest.lat;
    lon_ = dest.lon;
    known_ = true;
    // Cleared first, so that a failed lookup leaves an empty code; that result is remembered too,
    // until a key changes.
    code_.clear();
    // The destination's row of its list: the approached one, else the
    // first at its position.
    const WaypointList& list = manager.destinationWaypoints;
    const WaypointEntry* entry = nullptr;
    if (list.current >= 0 && static_cast<std::size_t>(list.current) < list.entries.size()) {
      const WaypointEntry& e = list.entries[static_cast<std::size_t>(list.current)];
      // With rows 1 and 3 both at the destination and current = 3, row 3 wins; the scan below
      // would take row 1.
      if (e.point.lat == dest.lat && e.point.lon == dest.lon) entry = &e;
    }
    for (std::size_t i = 0; entry == nullptr && i < list.entries.size(); ++i)
      if (list.entries[i].point.lat == dest.lat && list.entries[i].point.lon == dest.lon) entry = &list.entries[i];
    if (entry != nullptr)
      if (auto details = CacheDetailsList::LoadOne(tour->path, entry->ref.offset, dest.lat, dest.lon))
        code_ = details->code;
  }
  if (code_.empty()) return false;
  const Stamp notesStamp = StampOf(fieldNotesPath);
  // The notes are reloaded on their own keys, so a newly written log shows without another code
  // lookup.
  if (!notes_ || fieldNotesPath != notesPath_ || notesStamp != notesStamp_) {
    notes_ = std::make_unique<FieldNotes>(fieldNotesPath);
    notes_->Load();
    notesPath_ = fieldNotesPath;
    notesStamp_ = notesStamp;
  }
  return notes_->IsFound(code_);
}

}  // namespace qf
