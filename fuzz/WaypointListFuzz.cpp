// Arbitrary bytes as a tour file whose waypoint list is built, as the
// roadbook does, and sorted in every order. The list holds one entry per
// named-symbol record (version 6 on) in file order with the point and the
// texts the walk finds; every sort is a reordering of those entries, and
// the distance orders are sorted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/TourFileFuzz.h"
#include "pois/WaypointList.h"
#include "tests/support/ConvertedTourCheck.h"
#include "tours/Tour.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qf;
  const fuzz::ScratchTour file = fuzz::WriteScratchTour("fuzz_waypoint_list.", data, size);
  const auto points = testing::CollectPoints(file.device);
  Tour tour(u"t", file.device);
  WaypointList list;
  BuildWaypointList(list, &tour);
  if (!points) {
    fuzz::Check(list.Empty());
    return 0;
  }
  std::vector<const testing::SeenPoint*> named;
  for (const testing::SeenPoint& p : *points)
    if (p.record && p.version >= 6 && (p.record->typeWord & kRecordTypeMask) == kRecordNamedSymbol) named.push_back(&p);
  fuzz::Check(list.Count() == named.size());
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const WaypointEntry& e = list.entries[i];
    fuzz::Check(e.index == i);
    fuzz::Check(e.point.lon == named[i]->point.lon && e.point.lat == named[i]->point.lat);
    fuzz::Check(e.ref.symbol == named[i]->record->symbol);
    fuzz::Check(e.fromStart == -1 || e.fromStart >= 0);
    offsets.push_back(e.ref.offset);
  }
  std::sort(offsets.begin(), offsets.end());
  for (int order = kWaypointOrderNone; order <= kWaypointOrderDistanceDown + 1; ++order) {
    SortWaypointList(list, order);
    std::vector<std::uint32_t> now;
    for (const WaypointEntry& e : list.entries) now.push_back(e.ref.offset);
    std::sort(now.begin(), now.end());
    fuzz::Check(now == offsets);
    for (std::size_t i = 1; i < list.Count(); ++i) {
      if (order == kWaypointOrderDistanceUp) fuzz::Check(!(list.entries[i].fromStart < list.entries[i - 1].fromStart));
      if (order == kWaypointOrderDistanceDown)
        fuzz::Check(!(list.entries[i].fromStart > list.entries[i - 1].fromStart));
    }
  }
  return 0;
}
