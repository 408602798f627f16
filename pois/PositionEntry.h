#pragma once
// The position groups of the POI sheet and the coordinate entry dialog:
// the geographic texts and the UTM fields (easting, zone, northing, band)
// kept in step, with the corrections an out-of-range UTM entry gets.

#include <cstdint>

#include "platform/Text.h"
#include "tours/TourFormat.h"

namespace qf {

// A point at a position: flags 0, altitude in cm (kUnknownAltitude for none),
// UTM of the position (automatic zone), time now.
TourPoint MakePoint(std::int32_t lon, std::int32_t lat, std::int32_t altitude);
// Easting, northing (whole metres, truncated), zone and band of the
// point's position, automatic zone.
void SetUtmOfPoint(TourPoint& point);

struct UtmFields {
  WString easting, zone, northing, band;
  bool operator==(const UtmFields&) const = default;
};
// The fields of a point's UTM words ("%d" and the band letter).
UtmFields UtmFieldsOf(const TourPoint& point);

// The geographic texts as the sheet shows them (precision 4).
WString LongitudeText(const TourPoint& point);
WString LatitudeText(const TourPoint& point);

// Typed geographic texts: the point takes their position (a text that
// cannot be read yet keeps the old value) and the UTM words that follow.
void SetGeographic(TourPoint& point, WStringView longitude, WStringView latitude);

// Typed UTM fields, corrected: an easting below 0 becomes 100000, above
// 900000 900000; a zone outside 0 ... 60 its nearer end; a northing outside
// 0 ... 9999999 its nearer end; a band letter after "X" and before "c", or
// after "x", becomes "X", one before "C" becomes "C".
UtmFields CorrectUtmFields(const UtmFields& typed);
// Corrected fields into the point: its UTM words, the position they give
// and the band letter the conversion settled (returned in the fields) when
// it lies in the hemisphere of the typed one.
// While a field is empty (being typed afresh) nothing changes.
UtmFields SetUtm(TourPoint& point, const UtmFields& typed);

// The coordinate entry dialog's point: made at the current position (height
// unknown) at the first call of a run, then kept with what was entered.
TourPoint& EnteredPoint();
void ForgetEnteredPoint();  // tests: the next call makes it again

}  // namespace qf
