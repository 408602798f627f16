#include "views/FoundDestination.h"

#include "io/CacheDetails.h"
#include "io/CacheStatus.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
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
  if (tour == nullptr || manager.destinationPoint.flags == 0xFFFFFFFF) {
    known_ = false;
    return found_ = false;
  }
  const TourPoint& dest = manager.destinationPoint;
  const Stamp tourStamp = StampOf(tour->path);
  const Stamp detailsStamp = StampOf(CacheDetailsPath(tour->path));
  const Stamp notesStamp = StampOf(fieldNotesPath);
  const bool listChanged =
      status_ == nullptr || tour != tour_ || tour->path != tourPath_ || tourStamp != tourStamp_ ||
      detailsStamp != detailsStamp_ || fieldNotesPath != notesPath_;
  if (listChanged) {
    status_ = std::make_unique<CacheStatus>(tour->path, fieldNotesPath);
    tour_ = tour;
    tourPath_ = tour->path;
    tourStamp_ = tourStamp;
    detailsStamp_ = detailsStamp;
    notesPath_ = fieldNotesPath;
    notesStamp_ = notesStamp;
    known_ = false;
  } else if (notesStamp != notesStamp_) {
    status_->ReloadFieldNotes();
    notesStamp_ = notesStamp;
    known_ = false;
  }
  if (known_ && dest.lat == lat_ && dest.lon == lon_) return found_;
  lat_ = dest.lat;
  lon_ = dest.lon;
  known_ = true;
  found_ = false;
  // The destination's row of its list: the approached one, else the first
  // at its position.
  const WaypointList& list = manager.destinationWaypoints;
  const WaypointEntry* entry = nullptr;
  if (list.current >= 0 && static_cast<std::size_t>(list.current) < list.entries.size()) {
    const WaypointEntry& e = list.entries[static_cast<std::size_t>(list.current)];
    if (e.point.lat == dest.lat && e.point.lon == dest.lon) entry = &e;
  }
  for (std::size_t i = 0; entry == nullptr && i < list.entries.size(); ++i)
    if (list.entries[i].point.lat == dest.lat && list.entries[i].point.lon == dest.lon) entry = &list.entries[i];
  if (entry != nullptr) found_ = status_->IsFound(entry->ref.offset, dest.lat, dest.lon);
  return found_;
}

}  // namespace qf
