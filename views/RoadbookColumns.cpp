/*
 * Builds the roadbook's columns from the option words, renders each cell as text, and picks and
 * applies the sort order. The column type ties these together: it selects the header, the cell
 * text and, through the sort mode, the key that entries are compared by. NextRoadbookSort turns a
 * tapped column's type into a mode, and SortRoadbook turns a detail mode back into its type.
 * Detail columns look up the cache status by an entry's offset and coordinates.
 */
#include "views/RoadbookColumns.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "geo/Geo.h"
#include "io/CacheStatus.h"
#include "platform/StringTable.h"
#include "settings/OptionWords.h"
#include "tours/TourFormat.h"

namespace qf {

namespace {

std::uint32_t DistanceFrom(const GeoPoint& here, const WaypointEntry& e) {
  return GeoDirection(here, GeoPoint{e.point.lon, e.point.lat}).distance;
}

// The detail columns' headers.
WString Header(unsigned id, const char16_t* english) {
  WString text = LoadString(id);
  return text.empty() ? WString(english) : text;
}

// Each detail type owns two modes, so 20 and 21 both give type 6 through (mode - 8) / 2, and the
// parity tells the direction.
constexpr int kFirstDetailSort = 2 * kRoadbookCode + 8;  // 20

// What a detail order compares: numbers first, then the text (no case).
struct DetailKey {
  bool missing = true;
  // Both stay zero for the types that compare by text alone, which lets DetailBefore fall through
  // to the text.
  double first = 0, second = 0;
  WString text;
};

// Reads the leading number, so "3.5" gives 3.5. Text that doesn't start with one gives 1e9, which
// puts it behind ordinary ratings going up and ahead of them going down.
double Number(const WString& text) {
  const std::string ascii = ToUtf8(text);
  char* end = nullptr;
  const double value = std::strtod(ascii.c_str(), &end);
  return end == ascii.c_str() ? 1e9 : value;
}

// Containers from the smallest; the ones without a size after them.
int ContainerRank(const WString& container) {
  static constexpr const char16_t* kSizes[] = {u"Nano", u"Micro", u"Small", u"Regular", u"Medium", u"Large"};
  // The index is the rank: Nano 0, Large 5, and a container outside the table 6.
  for (std::size_t i = 0; i < std::size(kSizes); ++i)
    if (EqualsNoCase(container, kSizes[i])) return static_cast<int>(i);
  return static_cast<int>(std::size(kSizes));
}

DetailKey KeyOf(int type, const WaypointEntry& entry, const CacheStatus& status) {
  DetailKey key;
  const CacheDetails* d = status.Details(entry.ref.offset, entry.point.lat, entry.point.lon);
  // Without details the key stays missing in the found order too, matching the empty cell.
  if (d == nullptr) return key;
  switch (type) {
    case kRoadbookCode:
      // The length goes first so that GC999 (5 characters) comes before GC1234 (6), which plain
      // text order would reverse.
      key.first = static_cast<double>(d->code.size());
      key.text = d->code;
      break;
    case kRoadbookCacheType: key.text = ShortCacheType(d->type); break;
    case kRoadbookContainer:
      key.first = ContainerRank(d->container);
      key.text = d->container;
      break;
    case kRoadbookDifficultyTerrain:
      // Missing only when both ratings are empty; a single empty one becomes 1e9 through Number.
      if (d->difficulty.empty() && d->terrain.empty()) return key;
      key.first = Number(d->difficulty);
      key.second = Number(d->terrain);
      break;
    case kRoadbookOwner: key.text = d->owner; break;
    case kRoadbookFound: key.first = status.IsFound(entry.ref.offset, entry.point.lat, entry.point.lon) ? 0 : 1; break;
    default: return key;
  }
  // The found and D/T keys carry no text, so an empty text must not mark them as missing. For the
  // other types it does, even for a container that already has its rank.
  key.missing = type != kRoadbookFound && type != kRoadbookDifficultyTerrain && key.text.empty();
  return key;
}

// Up: smaller first. Missing keys go last in both directions.
bool DetailBefore(const DetailKey& a, const DetailKey& b, bool up) {
  // The direction plays no part here, which keeps missing keys at the end. Two missing keys count
  // as equal, so the stable sort leaves them in their former order.
  if (a.missing != b.missing) return b.missing;
  if (a.missing) return false;
  if (a.first != b.first) return up ? a.first < b.first : a.first > b.first;
  if (a.second != b.second) return up ? a.second < b.second : a.second > b.second;
  const int c = CompareNoCase(a.text, b.text);
  return up ? c < 0 : c > 0;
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
      case kRoadbookCode: c.header = Header(41801, u"Code"); break;
      case kRoadbookCacheType: c.header = Header(41802, u"Type"); break;
      case kRoadbookContainer: c.header = Header(41803, u"Size"); break;
      case kRoadbookDifficultyTerrain: c.header = Header(41804, u"D/T"); break;
      case kRoadbookOwner: c.header = Header(41805, u"Owner"); break;
      case kRoadbookFound: c.header = Header(41806, u"Found"); break;
      // Continues the loop, not just the switch, so a word with another type adds no column. The
      // result can be shorter than the words, and a column's index need not be its word's index.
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
    case kRoadbookDistance:
      // Without a position (0, 0) there is no distance to show.
      if (here.lon == 0 && here.lat == 0) return {};
      return WFormat("%.2f", DistanceFrom(here, entry) * factor);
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
      // Centimetres to metres, cut towards zero. An altitude of -100000 cm gives -1000, which
      // stands for no height and leaves the cell empty.
      const std::int32_t metres = entry.point.altitude / 100;
      if (metres == -1000) return {};
      return WFormat("%dm", metres);
    }
    default: break;
  }
  if (!IsRoadbookDetailColumn(type) || status == nullptr) return {};
  const CacheDetails* d = status->Details(entry.ref.offset, entry.point.lat, entry.point.lon);
  if (d == nullptr) return {};
  switch (type) {
    case kRoadbookCode: return d->code;
    case kRoadbookCacheType: return ShortCacheType(d->type);
    case kRoadbookContainer: return d->container;
    case kRoadbookDifficultyTerrain:
      if (d->difficulty.empty() && d->terrain.empty()) return {};
      return d->difficulty + u"/" + d->terrain;
    case kRoadbookOwner: return d->owner;
    case kRoadbookFound:
      return status->IsFound(entry.ref.offset, entry.point.lat, entry.point.lon) ? WString(u"\u2714") : WString();
    default: return {};
  }
}

int NextRoadbookSort(int columnType, int currentMode) {
  if (columnType == kRoadbookDistance) return currentMode == 5 ? 6 : 5;
  if (columnType == kRoadbookName) return currentMode == 1 ? 2 : 1;
  if (IsRoadbookDetailColumn(columnType)) {
    // For the code column up is 20: a tap in mode 20 gives 21, and a tap in any other mode gives
    // 20.
    const int up = 2 * columnType + 8;
    return currentMode == up ? up + 1 : up;
  }
  return -1;
}

void SortRoadbook(WaypointList& list, int mode, const GeoPoint& here, const CacheStatus* status) {
  const WaypointEntry* approached = WaypointAt(list, list.current >= 0 ? static_cast<std::size_t>(list.current) : 0);
  // Sorting moves the entries, so the approached one is remembered by its offset and current is
  // set to its new position at the end.
  const std::uint32_t approachedOffset = list.current >= 0 && approached ? approached->ref.offset : 0;
  if (mode == 1 || mode == 2) {
    SortWaypointList(list, mode == 1 ? kWaypointOrderNameUpUnnamedLast : kWaypointOrderNameDownUnnamedLast);
  } else if (mode == 5 || mode == 6) {
    std::stable_sort(list.entries.begin(), list.entries.end(), [&](const WaypointEntry& a, const WaypointEntry& b) {
      const std::uint32_t da = DistanceFrom(here, a), db = DistanceFrom(here, b);
      return mode == 5 ? da < db : da > db;
    });
  } else if (mode >= kFirstDetailSort && mode <= 2 * kRoadbookLastType + 9 && status != nullptr) {
    // Each key read once: the details are looked up by offset.
    const int type = (mode - 8) / 2;
    const bool up = mode % 2 == 0;
    std::vector<std::pair<DetailKey, WaypointEntry>> keyed;
    keyed.reserve(list.entries.size());
    // KeyOf reads the entry before it is moved, whatever order the arguments are evaluated in:
    // std::move is only a cast, and the move itself happens inside emplace_back once the key
    // exists.
    for (WaypointEntry& e : list.entries) keyed.emplace_back(KeyOf(type, e, *status), std::move(e));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [up](const auto& a, const auto& b) { return DetailBefore(a.first, b.first, up); });
    for (std::size_t i = 0; i < keyed.size(); ++i) list.entries[i] = std::move(keyed[i].second);
  } else {
    // An unknown mode, or a detail mode without a status, leaves both the order and current as
    // they are.
    return;
  }
  if (list.current < 0) return;
  for (std::size_t i = 0; i < list.entries.size(); ++i)
    if (list.entries[i].ref.offset == approachedOffset) list.current = static_cast<int>(i);
}

}  // namespace qf
