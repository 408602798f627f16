#pragma once
// A POI entered by hand is a cache list of its own: one .TUR file per POI
// in the data folder's "POIs\" folder. Also the time-based default names of
// recordings and POIs.

#include <string_view>

#include "platform/Text.h"
#include "tours/TourFormat.h"

namespace qf {

class Tour;

// Writes "<data folder>\POIs\<name>.TUR" holding the one point (annotated,
// stand-alone, UTM and time filled in) with its symbol record (" TimeStamp"
// gives the time-stamp record) and both texts, and puts the tour at the head
// of the installed TourMapList's cache lists. Shows "Error creating POI %s!"
// and returns false when the file cannot be created.
bool CreatePoiFile(WStringView name, std::string_view symbol, WStringView description, TourPoint point);
// The same, also handing out the created tour (owned by the list, or by the
// caller when no list is installed).
bool CreatePoiFile(WStringView name, std::string_view symbol, WStringView description, TourPoint point, Tour** created);

// prefix + local date and time + suffix: "POI..." prefixes (any case) get
// "%4.4d-%2.2d-%2.2d_%2.2d-%2.2d-%2.2d", others the same without seconds.
WString MakeTimedName(WStringView prefix, WStringView suffix);

}  // namespace qf
