#include "views/RoadbookColumns.h"

#include <algorithm>

#include "geo/Geo.h"
#include "io/CacheStatus.h"
#include "settings/OptionWords.h"
#include "tours/TourFormat.h"

namespace qf {

namespace {

std::uint32_t DistanceFrom(const GeoPoint& here, const WaypointEntry& e) {
  return GeoDirection(here, GeoPoint{e.point.lon, e.point.lat}).distance;
}

}  // namespace

std::vector<RoadbookColumn> RoadbookColumns(const OptionWords& words, WStringView listName,
                                            const FormatSettings& settings) {
  std::vector<RoadbookColumn> columns;
  for (std::size_t i = 0; i < kRoadbookColumnWords; ++i) {
    RoadbookColumn c;
    c.type = static_cast<int>(words.ColumnField(i));
    c.width = static_cast<int>(words.ColumnWidth(i));
    switch (c.type) {
      case kRoadbookDistance: c.header = UnitName(settings); break;
      case kRoadbookToNext: c.header = UnitDeltaLabel(settings); break;
      case kRoadbookSymbol: c.header = u"H"; break;
      case kRoadbookName: c.header = listName.empty() ? WString(u"Name") : WString(listName); break;
      case kRoadbookHeight: c.header = u"S"; break;
      default: continue;
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

WString RoadbookCell(int type, const WaypointEntry& entry, const GeoPoint& here, const FormatSettings& settings,
                     const CacheStatus* status) {
  const double factor = LongUnitFactor(UnitsOf(settings));
  switch (type) {
    case kRoadbookDistance: return WFormat("%.2f", DistanceFrom(here, entry) * factor);
    case kRoadbookToNext:
      // The track distance in kilometres; stand-alone points have none.
      if (entry.toNext <= 0) return {};
      return WFormat("%.2f", entry.toNext * 1000.0 * factor);
    case kRoadbookSymbol:
      if (status != nullptr)
        return FromCodePage(status->DisplaySymbol(entry.ref.offset, entry.point.lat, entry.point.lon, entry.ref.symbol));
      return FromCodePage(entry.ref.symbol);
    case kRoadbookName: return entry.name ? *entry.name : WString();
    case kRoadbookHeight: {
      const std::int32_t metres = entry.point.altitude / 100;
      if (metres == -1000) return {};
      return WFormat("%dm", metres);
    }
    default: return {};
  }
}

int NextRoadbookSort(int columnType, int currentMode) {
  if (columnType == kRoadbookDistance) return currentMode == 5 ? 6 : 5;
  if (columnType == kRoadbookName) return currentMode == 1 ? 2 : 1;
  return -1;
}

void SortRoadbook(WaypointList& list, int mode, const GeoPoint& here) {
  const WaypointEntry* approached = WaypointAt(list, list.current >= 0 ? static_cast<std::size_t>(list.current) : 0);
  const std::uint32_t approachedOffset = list.current >= 0 && approached ? approached->ref.offset : 0;
  if (mode == 1 || mode == 2) {
    SortWaypointList(list, mode == 1 ? kWaypointOrderNameUpUnnamedLast : kWaypointOrderNameDownUnnamedLast);
  } else if (mode == 5 || mode == 6) {
    std::stable_sort(list.entries.begin(), list.entries.end(), [&](const WaypointEntry& a, const WaypointEntry& b) {
      const std::uint32_t da = DistanceFrom(here, a), db = DistanceFrom(here, b);
      return mode == 5 ? da < db : da > db;
    });
  } else {
    return;
  }
  if (list.current < 0) return;
  for (std::size_t i = 0; i < list.entries.size(); ++i)
    if (list.entries[i].ref.offset == approachedOffset) list.current = static_cast<int>(i);
}

}  // namespace qf
