/*
 * Translates between packed option words and the plain control values of the "View" sheet's pages,
 * and keeps the sheet's state in Settings. The Load functions only read the words; the Store
 * functions replace just the bits they own and leave saving to others. BeginViewSheet,
 * ActivateViewSheetPage and EndViewSheet bracket one run of the sheet, and the words must be
 * complete before the last of them, because it saves.
 */
#include "settings/ViewSheet.h"

#include "settings/OptionWords.h"
#include "settings/Settings.h"

namespace qf {

PresentationControls LoadPresentation(const OptionWords& words) {
  PresentationControls c;
  switch (words.cfg4() & kCfg4CoordMask) {
    case kCfg4DecimalMinutes: c.coordinates = CoordFormat::kDecimalMinutes; break;
    case kCfg4Dms: c.coordinates = CoordFormat::kDms; break;
    // Any bit pattern other than the two above reads as decimal degrees, and the units below fall
    // back to nautical likewise, so each stored word yields a valid choice.
    default: c.coordinates = CoordFormat::kDecimalDegrees; break;
  }
  switch (words.cfg1() & kCfg1UnitsMask) {
    case kCfg1Metric: c.units = DistanceUnits::kMetric; break;
    case kCfg1Imperial: c.units = DistanceUnits::kImperial; break;
    default: c.units = DistanceUnits::kNautical; break;
  }
  c.cacheCoordinates = words.CacheCoordinates();
  return c;
}

PresentationChange StorePresentation(OptionWords& words, const PresentationControls& controls) {
  // Taken before the first Set, as the result compares the new controls with what the words held
  // until now.
  const PresentationControls before = LoadPresentation(words);
  std::uint32_t coord = kCfg4DecimalMinutes;
  if (controls.coordinates == CoordFormat::kDms) coord = kCfg4Dms;
  if (controls.coordinates == CoordFormat::kDecimalDegrees) coord = kCfg4DecimalDegrees;
  // Only the masked bits are replaced; the rest of the word belongs to other options.
  words.Set(OptionWord::Cfg4, (words.cfg4() & ~kCfg4CoordMask) | coord);
  std::uint32_t units = kCfg1Metric;
  if (controls.units == DistanceUnits::kImperial) units = kCfg1Imperial;
  if (controls.units == DistanceUnits::kNautical) units = kCfg1Nautical;
  words.Set(OptionWord::Cfg1, (words.cfg1() & ~kCfg1UnitsMask) | units);
  words.SetBits(OptionWord::Cfg7, kCfg7CacheCoordinates, controls.cacheCoordinates);
  return {before.units != controls.units, before.cacheCoordinates != controls.cacheCoordinates};
}

InfoBarControls LoadInfoBar(const OptionWords& words) {
  InfoBarControls c;
  c.upperRow = words.UpperInfoRow();
  c.lowerRow = words.LowerInfoRow();
  c.utm = words.InfoRowUtm();
  c.courseOverGround = words.CourseOverGround();
  c.navigationSound = words.NavigationSound();
  return c;
}

void StoreInfoBar(OptionWords& words, const InfoBarControls& controls) {
  words.SetInfoRows(controls.upperRow, controls.lowerRow);
  words.SetBits(OptionWord::Cfg1, kCfg1InfoRowUtm, controls.utm);
  words.SetBits(OptionWord::Cfg5, kCfg5CourseOverGround, controls.courseOverGround);
  words.SetBits(OptionWord::Cfg7, kCfg7NavigationSound, controls.navigationSound);
}

// Default width in pixels, indexed by column type: type 4 gives 140. A type outside the table
// gives 0.
int DefaultListColumnWidth(int type) {
  static constexpr int kWidths[kListColumnTypes] = {0, 45, 45, 30, 140, 30, 70, 70, 55, 45, 80, 30};
  return type >= 0 && type < kListColumnTypes ? kWidths[type] : 0;
}

RoadbookControls LoadRoadbookColumns(const OptionWords& words) {
  RoadbookControls c;
  for (std::size_t i = 0; i < kRoadbookChoiceColumns; ++i) c.types[i] = static_cast<int>(words.ColumnField(i));
  return c;
}

bool StoreRoadbookColumns(OptionWords& words, const RoadbookControls& controls) {
  bool changed = false;
  for (std::size_t i = 0; i < kRoadbookChoiceColumns; ++i) {
    const int type = controls.types[i];
    // Skips -1 (no choice), values that do not fit the four-bit field, and an unchanged type, so
    // that a column left alone keeps the width it has.
    if (type < 0 || type > 15 || static_cast<std::uint32_t>(type) == words.ColumnField(i)) continue;
    std::uint32_t word = (words.Column(i) & ~0xFu) | static_cast<std::uint32_t>(type);
    // A new type brings its default width into bits 4-15, the bits above staying as they are.
    // Going from type 3 with width 30 to type 4 turns 0x1E3 into 0x1E4, then 0x8C4 (140 is 0x8C).
    // Type 0 keeps the old width bits.
    if (type != 0) word = (word & ~0xFFF0u) | (static_cast<std::uint32_t>(DefaultListColumnWidth(type)) & 0xFFF) << 4;
    words.SetColumn(i, word);
    changed = true;
  }
  return changed;
}

bool BeginViewSheet(Settings& settings) {
  // A refused call changes nothing, so the sheet already up keeps its page count.
  if (settings.sheetOpen) return false;
  settings.sheetOpen = true;
  settings.pagesOpen = 0;
  if (settings.lastPage < kPresentationPage || settings.lastPage > kRoadbookPage) settings.lastPage = 0;
  return true;
}

void ActivateViewSheetPage(Settings& settings, int page, bool firstTime) {
  settings.lastPage = page;
  if (firstTime) ++settings.pagesOpen;
}

void EndViewSheet(Settings& settings) {
  settings.pagesOpen = 0;
  settings.sheetOpen = false;
  // Writes the words as they are now; edits still in the controls would be lost.
  settings.SaveAll(true);
  settings.SaveFolders();
  // Set at each end of the sheet, even when no option differs.
  settings.optionsChanged = true;
}

}  // namespace qf
