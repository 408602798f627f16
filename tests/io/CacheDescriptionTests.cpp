// The description view's texts from a cache's details, the remembered
// decoded hints and the found state from the field notes.

#include <gtest/gtest.h>

#include <filesystem>

#include "GpxImportTestSupport.h"
#include "io/CacheDescription.h"
#include "io/CacheStatus.h"
#include "io/ImportDriverTestSupport.h"
#include "platform/Registry.h"
#include "settings/RegistryText.h"

namespace qf {
namespace {

// Feeds hand-made details to the text helpers and compares whole strings, then tests the two
// states that outlive an object. Decoded hints go into a Registry through one DecodedHints object
// and are read back through another. Found marks join an imported tour, its cache details and a
// field notes file: a point's offset and position lead to its cache code, and a found visit for
// that code replaces the stored symbol. The import must have ended before the tour is walked.
TEST(CacheDescription, Rot13AsTheSiteEncodes) {
  struct Case {
    const char16_t* plain;
    const char16_t* encoded;
  } cases[] = {
      {u"under the stone", u"haqre gur fgbar"},
      {u"Magnetic, 2 m UP!", u"Zntargvp, 2 z HC!"},
      {u"look [not this] here", u"ybbx [not this] urer"},
      {u"M\u00FChle [a [b] c] Zz", u"Z\u00FCuyr [a [b] c] Mm"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rot13(c.plain), c.encoded) << ToUtf8(c.plain);
    // Shifting by 13 twice makes 26, the whole alphabet, so the same function also decodes.
    EXPECT_EQ(Rot13(c.encoded), c.plain) << ToUtf8(c.plain);
  }
}

TEST(CacheDescription, TextsFromTheDetails) {
  CacheDetails d;
  const WString description = u"Long text\r\n\r\nHINT: under the stone";
  // Without the hint on its own the description stays whole.
  EXPECT_EQ(DescriptionWithoutHint(description, d), description);
  // A non-empty hint is enough to allow the cut. Its text is not compared with what follows the
  // header, as the "HINT: y" case below shows.
  d.hint = u"under the stone";
  EXPECT_EQ(DescriptionWithoutHint(description, d), u"Long text");
  EXPECT_EQ(DescriptionWithoutHint(u"No header here", d), u"No header here");
  // Only the last header is the appended one.
  EXPECT_EQ(DescriptionWithoutHint(u"A\r\n\r\nHINT: x\r\n\r\nHINT: y", d), u"A\r\n\r\nHINT: x");

  EXPECT_EQ(AttributesLine(d), u"");
  // The third attribute has no text and is left out, without a stray separator.
  d.attributes = {{1, true, u"Dogs"}, {24, false, u"Wheelchair accessible"}, {3, true, u""}};
  EXPECT_EQ(AttributesLine(d), u"Dogs, no Wheelchair accessible");
  EXPECT_EQ(AttributesLine(d, u"kein"), u"Dogs, kein Wheelchair accessible");

  EXPECT_EQ(LogsText(d), u"");
  // The header line keeps only the day of a date, and Bob's empty text adds no line of its own.
  d.logs = {{u"2017-11-11T01:44:14Z", u"Found it", u"Ann", u"TFTC"}, {u"2017-10-01", u"Write note", u"Bob", u""}};
  EXPECT_EQ(LogsText(d), u"2017-11-11 \u00B7 Found it \u00B7 Ann\r\nTFTC\r\n\r\n2017-10-01 \u00B7 Write note \u00B7 Bob");
}

TEST(CacheStatusTest, DecodedHintsAreRememberedPerCache) {
  Registry registry;
  {
    DecodedHints hints(registry);
    EXPECT_FALSE(hints.IsDecoded(u"GC1"));
    hints.SetDecoded(u"GC1", true);
    hints.SetDecoded(u"GC2", true);
    hints.SetDecoded(u"GC2", false);
    hints.SetDecoded(u"a;b", true);  // no code: would split the list
  }
  // A second object can know the choices only from the registry, since the first one is gone.
  DecodedHints again(registry);
  EXPECT_TRUE(again.IsDecoded(u"gc1"));
  EXPECT_FALSE(again.IsDecoded(u"GC2"));
  WString stored;
  ASSERT_EQ(registry.GetString(RegRoot::LocalMachine, kSettingsKey, u"DecodedHints", &stored), RegStatus::Ok);
  // GC2 was set and then cleared, so it leaves no entry behind.
  EXPECT_EQ(stored, u"GC1");
  // The oldest choices make room.
  for (std::size_t i = 0; i < DecodedHints::kMaxCodes; ++i) again.SetDecoded(WFormat("GCX%zu", i), true);
  // GC1 plus kMaxCodes new codes is one too many, so just the oldest entry drops out and GCX0
  // stays.
  EXPECT_FALSE(DecodedHints(registry).IsDecoded(u"GC1"));
  EXPECT_TRUE(DecodedHints(registry).IsDecoded(u"GCX0"));
}

TEST(CacheStatusTest, FoundCachesFromTheFieldNotes) {
  testing::ImportEnv env;
  ASSERT_EQ(env.driver
                ->ImportFile(env.Write("c.gpx", testing::Gpx("<wpt lat=\"47\" lon=\"11\"><name>GC1</name><sym>Geocache</sym>"
                                                           "<groundspeak:cache><groundspeak:name>One</groundspeak:name>"
                                                           "</groundspeak:cache></wpt>"
                                                           "<wpt lat=\"48\" lon=\"11\"><name>GC2</name><sym>Geocache</sym>"
                                                           "<groundspeak:cache><groundspeak:name>Two</groundspeak:name>"
                                                           "</groundspeak:cache></wpt>"
                                                           "<wpt lat=\"49\" lon=\"11\"><name>P1</name></wpt>")),
                             false)
                .status,
            ImportStatus::Started);
  // Started only says that the import began; the tour file is complete after this wait.
  env.driver->WaitForImports();
  const auto points = env.Walk(u"\\c.TUR");
  ASSERT_EQ(points.size(), 3u);
  FieldNotes notes(u"\\geocache_visits.txt");
  ASSERT_TRUE(notes.Append({u"GC2", 1797588300, VisitType::Found, u"", u""}));
  ASSERT_TRUE(notes.Append({u"GC1", 1797588300, VisitType::DidNotFind, u"", u""}));

  CacheStatus status(u"\\c.TUR", u"\\geocache_visits.txt");
  const auto symbol = [&](std::size_t i) {
    return status.DisplaySymbol(points[i].offset, points[i].point.lat, points[i].point.lon, points[i].symbol);
  };
  // GC1 has a visit too, but DidNotFind does not change the symbol.
  EXPECT_EQ(symbol(0), "Geocache");
  EXPECT_EQ(symbol(1), kFoundSymbol);
  EXPECT_EQ(symbol(2), "!");
  // A visit logged later counts after a reload.
  ASSERT_TRUE(status.Notes().Append({u"GC1", 1797591900, VisitType::Found, u"", u""}));
  // This visit was added through the status's own notes, so it shows without a call to
  // ReloadFieldNotes.
  EXPECT_EQ(symbol(0), kFoundSymbol);
  FieldNotes other(u"\\geocache_visits.txt");
  ASSERT_TRUE(other.Append({u"XX1", 1797591900, VisitType::Found, u"", u""}));
  status.ReloadFieldNotes();
  // GC2, GC1 twice and XX1 make four: the reload replaces the visits held instead of adding the
  // file's to them.
  EXPECT_EQ(status.Notes().Visits().size(), 4u);
  EXPECT_EQ(symbol(1), kFoundSymbol);
  // Codes written in another case by another program still count.
  CacheStatus lower(u"\\c.TUR", u"\\lower.txt");
  FieldNotes written(u"\\lower.txt");
  ASSERT_TRUE(written.Append({u"gc2", 1797591900, VisitType::Found, u"", u""}));
  // The note was written through another object after lower was made, so lower has to read the
  // file again.
  lower.ReloadFieldNotes();
  EXPECT_EQ(lower.DisplaySymbol(points[1].offset, points[1].point.lat, points[1].point.lon, points[1].symbol),
            kFoundSymbol);
}

}  // namespace
}  // namespace qf
