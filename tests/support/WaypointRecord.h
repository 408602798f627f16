#pragma once

#include <cstdint>
#include <string_view>

#include "tours/TourDocument.h"

namespace qf {

// The record step of a waypoint written one call at a time, as the readers
// stored waypoints before they wrote point, record and texts in one go; the
// tests hold the one-write paths against it. Writes an imported waypoint's
// named-symbol record at the end of the document's file (offsets relative to its point, 0 = no text). The symbol
// comes from the file as it is: one that happens to read " TimeStamp" stays
// a named symbol, where TourDocument::AppendRecord would write a time stamp
// of the import's time in its place. False when nothing was written.
bool AppendWaypointRecord(TourDocument& document, std::string_view symbol, std::uint32_t nameOffset,
                          std::uint32_t descriptionOffset);

}  // namespace qf
