/*
 * Fills, empties, looks up and sorts the waypoint list of a tour. BuildWaypointList clears the
 * list and walks the tour under its lock; OnPoint notes the latest point, and OnRecord appends an
 * entry built from it when the record is a named symbol. Distances are linked backwards, since
 * toNext can only be set by a later entry. Sorting moves finished entries and leaves their index
 * and distances as built.
 */
#include "pois/WaypointList.h"

#include <algorithm>
#include <utility>

#include "tours/Tour.h"
#include "tours/TourWalker.h"

namespace qf {
namespace {

class WaypointWalker final : public TourWalker {
 public:
  WaypointWalker(Tour* walked, WaypointList& target) : TourWalker(walked), list_(target) {}

 protected:
  void OnPoint(const TourPoint& point) override {
    TourWalker::OnPoint(point);
    point_ = point;
    standAlone_ = !point.IsRelocatedCopy() && (point.flags & kPointStandAlone) != 0;
  }

  std::uint32_t OnRecord(const TourRecord& record) override {
    if (record.IsNamedSymbol() && version >= 6) AddEntry(record);
    return TourWalker::OnRecord(record);
  }

 private:
  void AddEntry(const TourRecord& record) {
    WaypointEntry entry;
    WString text;
    if (record.HasName() && record.nameOffset != 0 && ReadText(record.nameOffset, text)) entry.name = text;
    if (record.HasDescription() && record.descriptionOffset != 0 && ReadText(record.descriptionOffset, text))
      entry.description = text;
    // For waypoints at 1500 m and 4000 m the first gets fromStart 1.5 and, when the second
    // arrives, toNext 4 - 1.5 = 2.5. The previous entry is remembered by index because push_back
    // may move the entries.
    if (previousOnTrack_ >= 0) {
      WaypointEntry& previous = list_.entries[static_cast<std::size_t>(previousOnTrack_)];
      previous.toNext = static_cast<float>(distance / 1000 - previous.fromStart);
    }
    entry.index = static_cast<std::uint32_t>(list_.entries.size());
    entry.fromStart = standAlone_ ? -1.0f : static_cast<float>(static_cast<float>(distance) * 0.001);
    entry.toNext = 0;
    entry.ref.tour = tour;
    entry.ref.offset = recordOffset;
    entry.ref.symbol = std::string(record.SymbolName());
    entry.point = point_;
    // The -1 of a stand-alone entry is no place on the track, so it must not become the start of a
    // toNext.
    if (!standAlone_) previousOnTrack_ = static_cast<int>(list_.entries.size());
    list_.entries.push_back(std::move(entry));
  }

  WaypointList& list_;
  TourPoint point_{TourPoint::NoTime{}};
  bool standAlone_ = false;
  int previousOnTrack_ = -1;
};

bool Unnamed(const WaypointEntry& e) { return !e.name || e.name->empty(); }

int CompareNames(const WaypointEntry& a, const WaypointEntry& b) {
  static const WString empty;
  return CompareNoCase(a.name ? *a.name : empty, b.name ? *b.name : empty);
}

// Whether neighbours a, b are out of the order.
bool OutOfOrder(const WaypointEntry& a, const WaypointEntry& b, int order) {
  switch (order) {
    case kWaypointOrderNameUpUnnamedLast:
    case kWaypointOrderNameDownUnnamedLast:
      // Just an unnamed entry directly before a named one is out of order; two unnamed ones keep
      // their places.
      if (Unnamed(a) || Unnamed(b)) return Unnamed(a) && !Unnamed(b);
      return order == kWaypointOrderNameUpUnnamedLast ? CompareNames(a, b) > 0 : CompareNames(a, b) < 0;
    case kWaypointOrderNameUp: return CompareNames(a, b) > 0;
    case kWaypointOrderNameDown: return CompareNames(a, b) < 0;
    case kWaypointOrderDistanceUp: return a.fromStart > b.fromStart;
    case kWaypointOrderDistanceDown: return a.fromStart < b.fromStart;
    default: return false;
  }
}

}  // namespace

void ClearWaypointList(WaypointList& list) {
  list.entries.clear();
  list.current = -1;
}

void BuildWaypointList(WaypointList& list, Tour* tour) {
  ClearWaypointList(list);
  if (tour) {
    std::lock_guard lock(tour->lock);
    WaypointWalker walker(tour, list);
    walker.Walk();
  }
  list.reference.lon = 1;
  list.reference.lat = 1;
}

WaypointEntry* WaypointAt(WaypointList& list, std::size_t index) {
  return index < list.entries.size() ? &list.entries[index] : nullptr;
}

void SortWaypointList(WaypointList& list, int order) {
  if (order < kWaypointOrderNameUpUnnamedLast || order > kWaypointOrderDistanceDown) return;
  std::vector<WaypointEntry>& e = list.entries;
  // Neighbours change places only when strictly out of order, which keeps equal entries in
  // sequence. Ascending 3, 1, 2 becomes 1, 2, 3 in the first pass, and the second ends the loop
  // for lack of a swap.
  for (std::size_t pass = 1; pass < e.size(); ++pass) {
    bool swapped = false;
    for (std::size_t j = 0; j + 1 < e.size(); ++j) {
      if (OutOfOrder(e[j], e[j + 1], order)) {
        std::swap(e[j], e[j + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

}  // namespace qf
