#pragma once
// The in-memory list of a tour's waypoints: one entry per named-symbol
// point, in file order, with its distance along the track and its texts.
// Built by one walk of the tour; the track itself is not kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Text.h"
#include "pois/PointRef.h"
#include "tours/TourFormat.h"

namespace qf {

class Tour;

struct WaypointEntry {
  std::uint32_t index = 0;  // entries before it (at build time)
  // Kilometres along the track from its first point; -1 for a stand-alone
  // waypoint (point bit 26).
  float fromStart = 0;
  // Kilometres along the track to the next on-track waypoint; 0 until
  // that one is found.
  float toNext = 0;
  PointRef ref;  // tour, offset of the point, symbol name
  std::optional<WString> name, description;
  TourPoint point{TourPoint::NoTime{}};
};

struct WaypointList {
  std::vector<WaypointEntry> entries;  // in order
  // Bookkeeping point of the navigation (the last place the approach was
  // measured from); longitude and latitude 1 after construction and rebuild.
  TourPoint reference = InitialReference();
  int current = -1;  // index of the approached entry, -1 = none

  std::size_t Count() const { return entries.size(); }
  bool Empty() const { return entries.empty(); }

  static TourPoint InitialReference() {
    TourPoint p{TourPoint::NoTime{}};
    p.lon = 1;
    p.lat = 1;
    return p;
  }
};

// Clears the list and fills it from the tour (a null tour leaves it empty).
void BuildWaypointList(WaypointList& list, Tour* tour);
void ClearWaypointList(WaypointList& list);
// nullptr when out of range.
WaypointEntry* WaypointAt(WaypointList& list, std::size_t index);

// Orders of SortWaypointList.
enum WaypointOrder : int {
  kWaypointOrderNone = 0,
  kWaypointOrderNameUpUnnamedLast = 1,
  kWaypointOrderNameDownUnnamedLast = 2,
  kWaypointOrderNameUp = 3,
  kWaypointOrderNameDown = 4,
  kWaypointOrderDistanceUp = 5,
  kWaypointOrderDistanceDown = 6,
};
// Stable reorder by exchanging neighbours; unknown orders leave the list.
void SortWaypointList(WaypointList& list, int order);

}  // namespace qf
