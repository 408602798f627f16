#pragma once
// What the POI sheet does with the point it shows: the point is opened for
// editing (read from its tour file) or made new at the current position,
// its name checked, its texts, symbol and record written back in place,
// or it is deleted (and a POI that is a list of its own with it).
//
// User-interface thread only; every file access holds the tour's lock.

#include <string>

#include "platform/Text.h"
#include "pois/PointRef.h"
#include "tours/TourFormat.h"

namespace qf {

// Message strings of the sheet.
inline constexpr unsigned kPoiCaptionString = 40147;         // "Point-Of-Interest"
inline constexpr unsigned kPoiNameMissingString = 40148;     // "Please enter a name of the POI!"
inline constexpr unsigned kPoiNameUsedString = 40200;        // "A POI with this name is already existing! ..."
inline constexpr unsigned kPoiDeleteQuestionString = 40202;  // "Unrecoverably delete point(s)?"
inline constexpr unsigned kRemoveTourQuestionString = 40168;

// The texts the sheet keeps (cut to its edits' sizes, terminator included).
inline constexpr std::size_t kPoiNameChars = 256;
inline constexpr std::size_t kPoiDescriptionChars = 46096;

// Reads the point at ref's offset from its tour file (under the tour's
// lock), makes it the pending point (not new) and opens the POI sheet.
// Nothing happens when the point cannot be read.
void EditStoredPoint(const void* owner, const PointRef& ref);
// Command 40143: a stand-alone POI at the current position. The picker
// chooses its symbol (nothing is created without one), then the sheet
// opens on a new point named "POI_" with the time stamp.
void NewPoi(const void* owner);

// A new POI's name: 0 when it may be used, else the string of the message
// (kPoiNameMissingString, kPoiNameUsedString: a cache list bears it).
unsigned CheckNewPoiName(WStringView name);

// The sheet was confirmed for the pending point: a new POI becomes its own
// file (CreatePoiFile); a stored point gets the texts that changed and its
// symbol and record written in place. Then the pending point is released.
// False when a new POI could not be created (the sheet stays open).
bool ApplyPendingPoint(WStringView name, WStringView description, bool isolated);

// "Delete POI": the pending point's record is marked deleted; when the
// point is a list of its own (its cache list bears its name) the user is
// asked whether to remove the list, and its file. True when it was deleted.
bool DeletePendingPoint();

// "Set Destination": the pending point becomes the Manager's destination
// point, labelled "Dest: " and its stored name.
void SetPendingAsDestination();

}  // namespace qf
