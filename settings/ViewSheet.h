#pragma once
// The "View" settings sheet's rules, apart from its widgets: what each page
// shows of the option words, what it writes back when it is left, and what
// the end of the sheet stores. The pages write the words directly; the
// sheet saves them when it ends, whichever way it ends (cancel keeps what
// the pages have written).

#include <array>
#include <cstddef>
#include <cstdint>

#include "geo/Formats.h"

namespace qf {

class OptionWords;
class Settings;

inline constexpr int kPresentationPage = 0;
inline constexpr int kInfoBarPage = 1;
inline constexpr int kRoadbookPage = 2;

// Dialog and control ids.
inline constexpr int kPresentationPageDialog = 115;
inline constexpr int kInfoBarPageDialog = 214;
inline constexpr int kRoadbookPageDialog = 41810;
// The roadbook page's choice of column i (cfg10 + i) is control
// kRoadbookColumnChoice + i.
inline constexpr int kRoadbookColumnChoice = 41840;
enum ViewSheetControl : int {
  kDecimalMinutesRadio = 2101,
  kDmsRadio = 2102,
  kDecimalDegreesRadio = 2103,
  kMetricRadio = 1095,
  kImperialRadio = 1097,
  kNauticalRadio = 1099,
  kCacheCoordinatesBox = 1142,
  kRotateScreenButton = 2095,
  kUpperRowBox = 1047,
  kLowerRowBox = 1050,
  kWgs84Radio = 1090,
  kUtmRadio = 1091,
  kCourseOverGroundBox = 2154,
  kNavigationSoundBox = 1143,
};

// Texts: the sheet's caption and the pages' titles, then the controls'.
inline constexpr unsigned kViewSheetCaption = 40169;
inline constexpr unsigned kPresentationTitle = 40230;
inline constexpr unsigned kInfoBarTitle = 40231;
inline constexpr unsigned kRoadbookTitle = 41810;
inline constexpr unsigned kRoadbookColumnLabel = 41811;  // "Column %d"
// The name of list column type t is text kListColumnTypeText + t.
inline constexpr unsigned kListColumnTypeText = 41820;

struct PresentationControls {
  // The coordinate-format word 3 shows as decimal degrees.
  CoordFormat coordinates = CoordFormat::kDecimalMinutes;
  // 0xC000 shows as nautical.
  DistanceUnits units = DistanceUnits::kMetric;
  bool cacheCoordinates = false;
};

struct InfoBarControls {
  bool upperRow = false;
  bool lowerRow = false;
  bool utm = false;
  bool courseOverGround = false;
  bool navigationSound = false;
};

// The roadbook's columns: the types of cfg10 ... cfg14 (0 none, 1 ... 5
// the handheld's, 6 ... 11 a cache's details and found state).
inline constexpr std::size_t kRoadbookChoiceColumns = 5;
inline constexpr int kListColumnTypes = 12;  // 0 ... 11
struct RoadbookControls {
  std::array<int, kRoadbookChoiceColumns> types{};
};
// The width a column of the type gets when it is newly chosen (pixels at
// scale 1); the handheld's defaults for types 1 ... 5.
int DefaultListColumnWidth(int type);

PresentationControls LoadPresentation(const OptionWords& words);
// What a stored page changed, for the views that must follow.
struct PresentationChange {
  bool units = false;
  bool cacheCoordinates = false;
};
// Writes the page's choices; the words' other bits are kept as they are.
PresentationChange StorePresentation(OptionWords& words, const PresentationControls& controls);

InfoBarControls LoadInfoBar(const OptionWords& words);
// Writes the page's choices; cfg1 bit 17 becomes bit 18 OR bit 19.
void StoreInfoBar(OptionWords& words, const InfoBarControls& controls);

RoadbookControls LoadRoadbookColumns(const OptionWords& words);
// Writes the chosen types: a column whose type changed gets the new type's
// default width; an unchanged column and the words' bits 16-31 stay as they
// are. Whether any word changed.
bool StoreRoadbookColumns(OptionWords& words, const RoadbookControls& controls);

// The sheet's state in the settings at its opening: false (nothing to
// show) when a sheet is up already, otherwise the sheet counts as open and
// no page as created yet.
bool BeginViewSheet(Settings& settings);
// The page becoming active: remembered for the next opening (and counted
// when it had not been shown in this sheet).
void ActivateViewSheetPage(Settings& settings, int page, bool firstTime);
// The end of the sheet: no page open, no sheet, everything saved (with
// the backup) together with the folders, and the options marked changed.
void EndViewSheet(Settings& settings);

}  // namespace qf
