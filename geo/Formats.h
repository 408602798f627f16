#pragma once
// Texts of positions, distances, heights and speeds, following the user's
// coordinate-format and unit settings, and the reading of a typed coordinate.

#include <cstdint>
#include <optional>

#include "platform/Text.h"

namespace qf {

// Distance units: bits 14-15 of cfg1. Anything but metric and imperial is
// nautical.
inline constexpr std::uint32_t kCfg1UnitsMask = 0xC000;
inline constexpr std::uint32_t kCfg1Metric = 0x0000;
inline constexpr std::uint32_t kCfg1Imperial = 0x4000;
inline constexpr std::uint32_t kCfg1Nautical = 0x8000;

// Coordinate format: bits 20-21 of cfg4. 0x300000 behaves as
// degrees/minutes/seconds.
inline constexpr std::uint32_t kCfg4CoordMask = 0x300000;
inline constexpr std::uint32_t kCfg4DecimalMinutes = 0x000000;
inline constexpr std::uint32_t kCfg4Dms = 0x100000;
inline constexpr std::uint32_t kCfg4DecimalDegrees = 0x200000;

// The settings the formatters read: the frame's option words and the
// current language's east letter ('E' in English, 'O' in German).
struct FormatSettings {
  std::uint32_t cfg1 = 0;
  std::uint32_t cfg4 = 0;
  char16_t eastLetter = u'E';
};

// Where the formatters read cfg1 and cfg4 while they follow the frame's
// words: the settings hand over their own, so that a unit or coordinate
// format changed in the settings shows in the next text made.
class FormatWordSource {
 public:
  virtual ~FormatWordSource() = default;
  virtual std::uint32_t FormatCfg1() const = 0;
  virtual std::uint32_t FormatCfg4() const = 0;
};

// The process-wide settings: cfg1 and cfg4 of the followed words (when
// FollowFormatWords gave some) and the language's east letter. Reads and
// writes are thread-safe.
FormatSettings CurrentFormatSettings();
// Fixed settings: the words are no longer followed (tests, tools).
void SetFormatSettings(const FormatSettings& settings);
// From now on cfg1 and cfg4 are read from source whenever a text is made;
// the source must outlive its use (null: the values last set stay).
void FollowFormatWords(const FormatWordSource* source);
// The language switch: only the east letter changes.
void SetFormatEastLetter(char16_t letter);

enum class DistanceUnits { kMetric, kImperial, kNautical };
enum class CoordFormat { kDecimalMinutes, kDms, kDecimalDegrees };

DistanceUnits UnitsOf(const FormatSettings& settings);
CoordFormat CoordFormatOf(const FormatSettings& settings);
// Metres to the long unit: 0.001, 1/1609.344 (via single precision), 1/1852.
double LongUnitFactor(DistanceUnits units);

// Precision p: decimals of minutes 2, 3, or 4 for any other value; decimal
// degrees have 6 decimals for p < 4 and 7 otherwise.
WString FormatLatitude(std::int32_t units, int precision, const FormatSettings& settings = CurrentFormatSettings());
// Normalises the longitude first; 'W' or the east letter.
WString FormatLongitude(std::int32_t units, int precision, const FormatSettings& settings = CurrentFormatSettings());

// "%dm", or "%dft" with metres * 100 / 30.
WString FormatHeight(std::int32_t metres, const FormatSettings& settings = CurrentFormatSettings());

// Prints metres in the long unit with a printf format of one double
// conversion (at most 31 characters are used). The first "u" and the
// character after it are replaced by the unit name, so " %.3fuu " gives
// " 1.235km ". Half a metre is added before converting. A format with any
// other conversion is returned as it is, never handed to printf.
WString FormatDistance(WStringView format, double metres, const FormatSettings& settings = CurrentFormatSettings());

// "km", "mi" or "nm".
WString UnitName(const FormatSettings& settings = CurrentFormatSettings());
// "Δkm", "Δmi" or "Δnm" (list column headers).
WString UnitDeltaLabel(const FormatSettings& settings = CurrentFormatSettings());

// Speed in cm/s as "12.3" / "12.3 km/h" style text; whole numbers from 100
// upwards. Negative speeds show as 0.
WString FormatSpeed(std::int32_t speedCmPerSecond, bool withUnit,
                    const FormatSettings& settings = CurrentFormatSettings());

struct ParsedCoordinate {
  std::int32_t units = 0;
  char16_t hemisphere = 0;  // the letter as typed, 0 when none was read
};

// Reads a typed coordinate: degrees, optionally minutes and seconds, with
// a hemisphere letter before or after ("48°7.407'N", "48 7.407 N",
// "48d07.407N", "N 48° 07.407", "48°07'24\"N", "11.5W", "48.1234567",
// "-48°7.407'"). Degrees and minutes are separated by a blank, a degree
// sign or 'd'/'g'; a minus turns the whole value, as do S and W. Empty when
// the text is not wholly a coordinate: nothing read, anything left over
// ("0x10", "48.5 junk"), minutes or seconds of 60 or more, minutes after
// fractional degrees, both a leading and a trailing letter, or a value too
// large for the units.
std::optional<ParsedCoordinate> TryParseCoordinate(WStringView text);
// As above; -1 when the text cannot be read.
std::int32_t ParseCoordinate(WStringView text);
// For fields read on every keystroke: the text's value, or previous while
// the text cannot be read, so that a half-typed entry never replaces a
// position.
std::int32_t ParseCoordinateOr(WStringView text, std::int32_t previous);

}  // namespace qf
