#pragma once
// The active cache list: at most one cache list (a type-2 tour) open for
// appending with the GPS receiver as its source. Marking the position
// (a geocache, a POI with a symbol, a time stamp) appends the current fix
// as an annotated point. The list's path and counters are mirrored in the
// registry ("CurTour", "TourPoint", "Duration", "Distance", through the
// installed RecordingStore), so that an exit or a crash leaves it to be
// continued at the next start.
//
// User-interface thread only; every file access holds the tour's lock.

#include <optional>
#include <string>
#include <string_view>

#include "gps/GpsFix.h"
#include "platform/Text.h"
#include "tours/TourDocument.h"

namespace qf {

class Settings;

// Where the new-list dialog starts and what it remembers: the import
// driver's tour folder, and the dialog's own file-type index.
struct TourFolderState {
  WString folder;
  int filterIndex = 0;
};

// The positions of the receiver: the process's current fix.
class CurrentFixSource : public FixSource {
 public:
  GpsFix Fix() const override { return CurrentFix(); }
};

struct CacheListEnvironment {
  FixSource* source = nullptr;            // null: the current fix
  TourFolderState* tourFolder = nullptr;  // null: a folder state of its own
  int trackColour = -1;                   // the settings' track colour; 0 ... 6 applied
};
// Set at start-up, before the first list becomes active.
void ConfigureCacheList(const CacheListEnvironment& environment);
const CacheListEnvironment& CacheListConfiguration();

// The active document and its tour; null when no list is active.
TourDocument* ActiveCacheList();
Tour* ActiveCacheListTour();

// Metres travelled in the active list, shown by the views.
double TravelledDistance();
void SetTravelledDistance(double metres);

// Strings of the questions and the dialog.
inline constexpr unsigned kNewTourString = 61;           // "New Tour"
inline constexpr unsigned kTourFilterString = 62;        // "TOUR Files\n*.tur\n\n"
inline constexpr unsigned kCloseQuestionString = 40137;  // "Do you like to close %s ?"
inline constexpr unsigned kCloseCaptionString = 40139;   // "Close"

// The low 16 bits of a time-stamp record's type word.
inline constexpr std::uint32_t kTimeStampRecordType = 535;

// Asks to close the active list (stops when refused), then for a new file
// in the program's save dialog, and makes it the active list.
void NewCacheList(const void* owner);
// Asks whether to close the active list and closes it (final point, the -1
// summary, the registry mirror cleared). True when no list is active
// afterwards.
bool CloseCacheList(const void* owner);
// The current fix with a named symbol, no dialog.
void MarkPosition(std::string_view symbol);
// The current fix with a time-stamp record.
void MarkTimeStamp();
// Marks the position in tour (null: the active list) with symbol, or with
// the one chosen in the symbol picker when symbol is none, and opens the
// POI sheet for the point just written (not for a time stamp).
void AddPoi(const void* owner, std::optional<std::string_view> symbol, Tour* tour);
// Continues the list the registry names (start-up, after the tour scan).
void ResumeAtStart();
// Stores the active list in the registry and lets it go without closing
// it (program exit).
void SaveAtExit();
// Stores the active list's path (and counters) again after its file was
// renamed or moved, so that a start after a crash continues that file.
void StoreActiveCacheListPath();

// What AddPoi reads back from the end of a tour file.
struct LastMark {
  bool ok = false;
  std::uint32_t offset = 0;  // of the point record
  TourPoint point{TourPoint::NoTime{}};
  std::string symbol;
  std::uint32_t lastWordLow = 0;  // low 16 bits of the word 16 bytes before the end
};
LastMark ReadLastMark(Tour& tour);

}  // namespace qf
