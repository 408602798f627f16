#include "pois/PositionEntry.h"

#include <gtest/gtest.h>

#include "geo/Utm.h"

namespace qf {
namespace {

TEST(PositionEntryTest, OutOfRangeUtmFieldsAreCorrected) {
  struct Case {
    UtmFields typed, corrected;
  } cases[] = {
      {{u"-5", u"32", u"5333045", u"U"}, {u"100000", u"32", u"5333045", u"U"}},
      {{u"950000", u"61", u"10000000", u"U"}, {u"900000", u"60", u"9999999", u"U"}},
      {{u"686037", u"-1", u"-7", u"U"}, {u"686037", u"0", u"0", u"U"}},
      {{u"686037", u"32", u"5333045", u"Y"}, {u"686037", u"32", u"5333045", u"X"}},
      {{u"686037", u"32", u"5333045", u"a"}, {u"686037", u"32", u"5333045", u"X"}},
      {{u"686037", u"32", u"5333045", u"z"}, {u"686037", u"32", u"5333045", u"X"}},
      {{u"686037", u"32", u"5333045", u"B"}, {u"686037", u"32", u"5333045", u"C"}},
      {{u"686037", u"32", u"5333045", u"d"}, {u"686037", u"32", u"5333045", u"d"}},
      {{u"686037", u"32", u"5333045", u"x"}, {u"686037", u"32", u"5333045", u"x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CorrectUtmFields(c.typed), c.corrected) << ToUtf8(c.typed.band);
}

TEST(PositionEntryTest, UtmFieldsGiveThePositionAndGeographicTextsGiveTheUtmFields) {
  TourPoint p = MakePoint(0, 0, kUnknownAltitude);
  const UtmFields shown = SetUtm(p, {u"686037", u"32", u"5333045", u"T"});
  // The band the position lies in, within the typed hemisphere.
  EXPECT_EQ(shown.band, u"U");
  const cUTM back(p.lat, p.lon);
  EXPECT_EQ(back.Zone(), 32);
  EXPECT_NEAR(back.Easting(), 686037, 1.5);
  EXPECT_NEAR(back.Northing(), 5333045, 1.5);
  // A southern letter keeps the entry in the south.
  TourPoint south = MakePoint(0, 0, kUnknownAltitude);
  SetUtm(south, {u"686037", u"32", u"5333045", u"G"});
  EXPECT_LT(south.lat, 0);
  // An empty field is being typed: nothing changes.
  const TourPoint before = p;
  EXPECT_EQ(SetUtm(p, {u"", u"32", u"5333045", u"U"}).easting, u"");
  EXPECT_EQ(p, before);
  // Geographic texts: a text that cannot be read keeps its value.
  SetGeographic(p, u"11 29.9999 E", u"48 07.4073 N");
  EXPECT_EQ(UtmFieldsOf(p).zone, u"32");
  EXPECT_EQ(UtmFieldsOf(p).band, u"U");
  const std::int32_t lat = p.lat;
  SetGeographic(p, u"11 30 E", u"48 07.4x");
  EXPECT_EQ(p.lat, lat);
}

}  // namespace
}  // namespace qf
