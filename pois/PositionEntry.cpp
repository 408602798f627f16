/*
 * Keeps the two forms of a point's position in step: longitude and latitude on one side, the UTM
 * words on the other. Geographic entries pass through SetGeographic, which recomputes the UTM
 * words; UTM entries pass through SetUtm, which corrects them and recomputes longitude and
 * latitude. One point entered by the user is also kept for the whole run.
 */
#include "pois/PositionEntry.h"

#include <cmath>
#include <limits>
#include <string>

#include <optional>
#include "geo/Formats.h"
#include "geo/Utm.h"
#include "gps/GpsFix.h"

namespace qf {

namespace {

std::int32_t Truncated(double v) {
  if (!(v > std::numeric_limits<std::int32_t>::min()) || !(v < std::numeric_limits<std::int32_t>::max())) return 0;
  return static_cast<std::int32_t>(v);
}

// "%d" of a field as the edit holds it: leading blanks and a sign, digits
// up to the first other character; 0 when none.
long long FieldValue(WStringView text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Stops before a long run of digits can overflow. The value is then already far above the
    // limits in CorrectUtmFields, so it is still corrected.
    if (value > 100000000000LL) break;
  }
  return negative ? -value : value;
}

WString Number(long long v) { return WFormat("%lld", v); }

bool IsSouthernBand(char c) { return (c >= 'C' && c <= 'M') || (c >= 'c' && c <= 'm'); }

}  // namespace

void SetUtmOfPoint(TourPoint& point) {
  const cUTM utm(point.lat, point.lon);
  point.easting = Truncated(utm.Easting());
  point.northing = Truncated(utm.Northing());
  point.zone = static_cast<std::int16_t>(utm.Zone() & 0xFF);
  point.SetBand(utm.Band());
}

TourPoint MakePoint(std::int32_t lon, std::int32_t lat, std::int32_t altitude) {
  TourPoint point;
  point.flags = 0;
  point.lon = lon;
  point.lat = lat;
  point.altitude = altitude;
  SetUtmOfPoint(point);
  return point;
}

UtmFields UtmFieldsOf(const TourPoint& point) {
  UtmFields f;
  f.easting = Number(point.easting);
  f.zone = Number(point.zone);
  f.northing = Number(point.northing);
  const char band = static_cast<char>(point.band & 0xFF);
  // Band 0 leaves the field empty. The cast through unsigned char keeps a negative char from
  // widening to a wrong character.
  if (band != 0) f.band = WString(1, static_cast<char16_t>(static_cast<unsigned char>(band)));
  return f;
}

WString LongitudeText(const TourPoint& point) { return FormatLongitude(point.lon, 4); }
WString LatitudeText(const TourPoint& point) { return FormatLatitude(point.lat, 4); }

// Each text falls back to its own old value, so one half-typed coordinate does not disturb the
// other. At most 24 characters of each are read.
void SetGeographic(TourPoint& point, WStringView longitude, WStringView latitude) {
  point.lon = ParseCoordinateOr(longitude.substr(0, 24), point.lon);
  point.lat = ParseCoordinateOr(latitude.substr(0, 24), point.lat);
  SetUtmOfPoint(point);
}

// Replaces only fields that are out of range; the others keep their text as typed, leading zeros
// included. For the band just the first character counts: "Z" becomes "X" and "5" becomes "C",
// while "u" stays.
UtmFields CorrectUtmFields(const UtmFields& typed) {
  UtmFields f = typed;
  const long long easting = FieldValue(typed.easting);
  if (easting < 0) f.easting = u"100000";
  if (easting > 900000) f.easting = u"900000";
  const long long zone = FieldValue(typed.zone);
  if (zone > 60) f.zone = u"60";
  if (zone < 0) f.zone = u"0";
  const long long northing = FieldValue(typed.northing);
  if (northing > 9999999) f.northing = u"9999999";
  if (northing < 0) f.northing = u"0";
  if (!typed.band.empty()) {
    const char16_t c = typed.band[0];
    if ((c > u'X' && c < u'c') || c > u'x') f.band = u"X";
    if (c < u'C') f.band = u"C";
  } else {
    f.band = u"C";
  }
  return f;
}

// Correction comes first, so the narrowing casts below work on values within the limits. The
// returned fields may differ from the typed ones and are what the caller should show.
UtmFields SetUtm(TourPoint& point, const UtmFields& typed) {
  // A field being typed afresh is empty: nothing to convert yet.
  if (typed.easting.empty() || typed.zone.empty() || typed.northing.empty() || typed.band.empty()) return typed;
  UtmFields f = CorrectUtmFields(typed);
  const std::int32_t easting = static_cast<std::int32_t>(FieldValue(f.easting));
  const int zone = static_cast<int>(FieldValue(f.zone)) & 0xFF;
  const std::int32_t northing = static_cast<std::int32_t>(FieldValue(f.northing));
  const char band = static_cast<char>(f.band[0]);
  point.easting = easting;
  point.zone = static_cast<std::int16_t>(zone);
  point.northing = northing;
  point.SetBand(band);
  cUTM utm;
  utm.SetUtm(easting, zone, northing, band);
  // The band the position lies in is shown, but never one of the other
  // hemisphere: while digits are still being typed the position is far
  // off, and the typed letter must keep choosing the hemisphere.
  const char settled = utm.Band();
  // Typed "U" with a position in "T" shows "T", as both are northern; a position in "K" leaves "U"
  // standing, and so does "*".
  if (IsSouthernBand(settled) == IsSouthernBand(band) && settled != '*') {
    f.band = WString(1, static_cast<char16_t>(static_cast<unsigned char>(settled)));
    point.SetBand(settled);
  }
  // Both values follow from the band as typed; a settled letter changes only the band shown and
  // stored.
  point.lon = Truncated(utm.Longitude() * 1745329.2519943295);
  point.lat = Truncated(utm.Latitude() * 1745329.2519943295);
  return f;
}

namespace {
std::optional<TourPoint>& EnteredSlot() {
  static std::optional<TourPoint> point;
  return point;
}
}  // namespace

// Returns the stored point itself, so changes made through the reference last until
// ForgetEnteredPoint. That call ends the point's life, and references taken earlier must not be
// used after it.
TourPoint& EnteredPoint() {
  std::optional<TourPoint>& slot = EnteredSlot();
  if (!slot) {
    const GpsPosition& fix = CurrentFix().position;
    slot = MakePoint(fix.longitude, fix.latitude, kUnknownAltitude);
  }
  return *slot;
}

void ForgetEnteredPoint() { EnteredSlot().reset(); }

}  // namespace qf
