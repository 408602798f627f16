#pragma once
// "Log Visit...": the visit of the cache the user is after — the row chosen
// in the roadbook when the roadbook is shown, else the destination point —
// logged with the "Log visit" dialog into the program's field notes; the
// roadbook then shows a found cache with the found symbol.

#include <cstdint>
#include <functional>

class QWidget;

namespace qf {

class AppFrame;
struct WaypointEntry;

// The entry to log: the roadbook's chosen row while the roadbook is the
// current view, else the destination waypoint (null when neither).
const WaypointEntry* VisitTarget(const AppFrame& frame);

// Runs the dialog for VisitTarget; without one says so. nowUtc: the time
// the dialog proposes (seconds since 1970, UTC). True when a visit was
// stored.
bool LogVisit(QWidget* owner, AppFrame& frame, std::int64_t nowUtc);

}  // namespace qf
