#pragma once
// The columns of the roadbook list: which of the configurable list columns
// (cfg10 ... cfg14: type in bits 0-3, width in bits 4-15) are shown, their
// headers, the text of each cell, and the orders a header tap sorts by.
// Types 1 ... 5 are the handheld's; 6 ... 11 show a cache's details (the
// list's details file) and its found state (the field notes), empty for
// points without details.

#include <vector>

#include "geo/Formats.h"
#include "geo/GeoPoint.h"
#include "platform/Text.h"
#include "pois/WaypointList.h"

namespace qf {

class CacheStatus;
class OptionWords;

enum RoadbookColumnType : int {
  kRoadbookDistance = 1,  // "km": distance from the current position
  kRoadbookToNext = 2,    // "Δkm": along the track to the next waypoint
  kRoadbookSymbol = 3,    // "H": the point's symbol name
  kRoadbookName = 4,      // "Name"
  kRoadbookHeight = 5,    // "S": height in metres
  kRoadbookCode = 6,      // "GC1234"
  kRoadbookCacheType = 7,  // "Traditional"
  kRoadbookContainer = 8,  // "Regular"
  kRoadbookDifficultyTerrain = 9,  // "2/3.5"
  kRoadbookOwner = 10,
  kRoadbookFound = 11,  // a check mark for a cache the field notes log as found
};
inline constexpr int kRoadbookLastType = kRoadbookFound;
// Whether the type needs the list's details (or field notes).
inline bool IsRoadbookDetailColumn(int type) { return type >= kRoadbookCode && type <= kRoadbookLastType; }


// The configurable list columns the roadbook reads.
inline constexpr std::size_t kRoadbookColumnWords = 5;

struct RoadbookColumn {
  int type = 0;
  int width = 0;  // pixels at scale 1
  WString header;
};

// Every column word whose type is 1 ... kRoadbookLastType, in word order. A list named
// listName heads its name column with it.
std::vector<RoadbookColumn> RoadbookColumns(const OptionWords& words, WStringView listName = {},
                                            const FormatSettings& settings = CurrentFormatSettings());

// The cell of a column type for an entry; here is the current position.
// With the list's cache status a found cache's symbol is the found symbol.
WString RoadbookCell(int type, const WaypointEntry& entry, const GeoPoint& here,
                     const FormatSettings& settings = CurrentFormatSettings(), const CacheStatus* status = nullptr);

// Sort modes: 0 none, 1/2 names up/down, 5/6 distance from here up/down,
// and for a detail column of type t 2t + 8 up, 2t + 9 down (20 ... 31).
// A header tap on a distance column toggles 5/6, on a name column 1/2, on
// a detail column its two; other columns return -1 (the tap toggles full
// screen instead).
int NextRoadbookSort(int columnType, int currentMode);
// Reorders the list (stable); the approached entry stays the approached one.
// A detail order reads the list's status (without one it leaves the list);
// points without the detail go last either way. Codes sort by length,
// then letters; containers from the smallest; D/T by number; found caches
// first going up.
void SortRoadbook(WaypointList& list, int mode, const GeoPoint& here, const CacheStatus* status = nullptr);

}  // namespace qf
