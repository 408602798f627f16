#pragma once
// The "View" settings sheet's rules, apart from its widgets: what each page
// shows of the option words, what it writes back when it is left, and what
// the end of the sheet stores. The pages write the words directly; the
// sheet saves them when it ends, whichever way it ends (cancel keeps what
// the pages have written).

#include <cstdint>

#include "geo/Formats.h"

namespace qf {

class OptionWords;
class Settings;

inline constexpr int kPresentationPage = 0;
inline constexpr int kInfoBarPage = 1;

// Dialog and control ids.
inline constexpr int kPresentationPageDialog = 115;
inline constexpr int kInfoBarPageDialog = 214;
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
