// The geocaches' details kept beside an imported list: what the GPX reader
// reads of them, the details file and its life beside the tour file, and
// (interop) the details of the real Groundspeak samples against what
// xmllint reads from the same files.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "GpxImportTestSupport.h"
#include "io/CacheDetails.h"
#include "io/GpxImport.h"
#include "io/ImportDriverTestSupport.h"
#include "support/Program.h"
#include "tools/ToolRunner.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

std::string Log(const std::string& date, const std::string& type, const std::string& finder,
                const std::string& text) {
  return "<groundspeak:log id=\"1\"><groundspeak:date>" + date + "</groundspeak:date><groundspeak:type>" + type +
         "</groundspeak:type><groundspeak:finder id=\"7\">" + finder +
         "</groundspeak:finder><groundspeak:text encoded=\"False\">" + text +
         "</groundspeak:text></groundspeak:log>\n";
}

// A cache with every detail, seven logs out of date order; a cache with
// placed_by only; a plain waypoint.
std::string CachesGpx() {
  std::string logs = Log("2009-01-02T00:00:00", "Found it", "Ann", "TFTC") +
                     Log("2009-06-01T00:00:00", "Didn't find it", "Bob", "Line one\nline\ttwo \\ end") +
                     Log("2008-01-01T00:00:00", "Found it", "Cid", "old") +
                     Log("2009-06-01T00:00:00", "Write note", "Dee", "same day, later in the file") +
                     Log("2009-03-01T00:00:00", "Found it", "Eve", "x") +
                     Log("2007-01-01T00:00:00", "Found it", "Fay", "oldest") +
                     Log("2009-05-01T00:00:00", "Needs Maintenance", "Gus", "wet");
  return testing::Gpx(
      "<wpt lat=\"47.5\" lon=\"11.25\"><name>GC1234</name><desc>Old Mill by Owl</desc><sym>Geocache</sym>\n"
      "<groundspeak:cache id=\"1\" available=\"True\" archived=\"False\">\n"
      "<groundspeak:name>Old Mill</groundspeak:name><groundspeak:placed_by>Placer</groundspeak:placed_by>\n"
      "<groundspeak:owner id=\"3\"> Owl &amp; Co </groundspeak:owner>"
      "<groundspeak:type>Traditional Cache</groundspeak:type>\n"
      "<groundspeak:container>Regular</groundspeak:container><groundspeak:difficulty>2</groundspeak:difficulty>"
      "<groundspeak:terrain>3.5</groundspeak:terrain>\n"
      "<groundspeak:attributes><groundspeak:attribute id=\"1\" inc=\"1\">Dogs</groundspeak:attribute>"
      "<groundspeak:attribute id=\"24\" inc=\"0\">Wheelchair accessible</groundspeak:attribute>"
      "</groundspeak:attributes>\n"
      "<groundspeak:short_description html=\"False\">Short</groundspeak:short_description>\n"
      "<groundspeak:long_description html=\"False\">Long text</groundspeak:long_description>\n"
      "<groundspeak:encoded_hints>\n  under the stone\n</groundspeak:encoded_hints>\n"
      "<groundspeak:logs>" +
      logs +
      "</groundspeak:logs></groundspeak:cache></wpt>\n"
      "<wpt lat=\"47.6\" lon=\"11.3\"><name>GC99</name><sym>Geocache</sym><groundspeak:cache>"
      "<groundspeak:name>Second</groundspeak:name><groundspeak:placed_by>Placer</groundspeak:placed_by>"
      "<groundspeak:type>Multi-cache</groundspeak:type></groundspeak:cache></wpt>\n"
      "<wpt lat=\"47.7\" lon=\"11.4\"><name>Bench</name><sym>Waypoint</sym></wpt>\n");
}

class CacheDetailsImport : public ::testing::Test {
 protected:
  void Import(const WString& source) {
    ASSERT_EQ(env.driver->ImportFile(source, false).status, ImportStatus::Started);
    env.driver->WaitForImports();
  }
  testing::ImportEnv env;
};

TEST_F(CacheDetailsImport, ReaderKeepsEveryDetailAndTheLatestFiveLogs) {
  Import(env.Write("caches.gpx", CachesGpx()));
  const auto points = env.Walk(u"\\caches.TUR");
  ASSERT_EQ(points.size(), 3u);
  // The tour file is as without details: the hint stays appended.
  EXPECT_EQ(points[0].description, u"Long text\r\n\r\nHINT: \r\n  under the stone\r\n");

  const CacheDetailsList list = CacheDetailsList::Load(u"\\caches.TUR");
  ASSERT_EQ(list.Entries().size(), 2u);
  const CacheDetails* d = list.Find(points[0].offset, points[0].point.lat, points[0].point.lon);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->code, u"GC1234");
  EXPECT_EQ(d->type, u"Traditional Cache");
  EXPECT_EQ(d->container, u"Regular");
  EXPECT_EQ(d->difficulty, u"2");
  EXPECT_EQ(d->terrain, u"3.5");
  EXPECT_EQ(d->owner, u"Owl & Co");
  EXPECT_EQ(d->hint, u"under the stone");
  ASSERT_EQ(d->attributes.size(), 2u);
  EXPECT_EQ(d->attributes[0].id, 1);
  EXPECT_TRUE(d->attributes[0].has);
  EXPECT_EQ(d->attributes[1].text, u"Wheelchair accessible");
  EXPECT_FALSE(d->attributes[1].has);
  std::vector<std::string> finders;
  for (const CacheLog& log : d->logs) finders.push_back(ToUtf8(log.finder));
  EXPECT_EQ(finders, (std::vector<std::string>{"Bob", "Dee", "Gus", "Eve", "Ann"}));
  // Line ends, TAB and backslash come back through the file.
  EXPECT_EQ(d->logs[0].text, u"Line one\nline\ttwo \\ end");
  EXPECT_EQ(d->logs[0].type, u"Didn't find it");
  EXPECT_EQ(d->logs[0].date, u"2009-06-01T00:00:00");
  EXPECT_EQ(CacheHeaderLine(*d), u"GC1234 \u00B7 Traditional \u00B7 Regular \u00B7 D 2 / T 3.5 \u00B7 by Owl & Co");

  // Without an owner the one who placed it; a waypoint has no details.
  const CacheDetails* second = list.Find(points[1].offset, points[1].point.lat, points[1].point.lon);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->owner, u"Placer");
  EXPECT_EQ(CacheHeaderLine(*second), u"GC99 \u00B7 Multi \u00B7 by Placer");
  EXPECT_EQ(list.Find(points[2].offset, points[2].point.lat, points[2].point.lon), nullptr);
  // A record describes its point only at its position.
  EXPECT_EQ(list.Find(points[0].offset, points[0].point.lat + 1, points[0].point.lon), nullptr);
  EXPECT_EQ(list.FindCode(u"gc99"), second);
}

// The setting off: the same tour file, no details file, and the details of
// the list it replaces removed. A failed import keeps both as they were.
TEST_F(CacheDetailsImport, SettingOffAndFailedImportsLeaveNoStaleDetails) {
  Import(env.Write("caches.gpx", CachesGpx()));
  const auto withDetails = env.Walk(u"\\caches.TUR");
  ASSERT_TRUE(fs::exists(env.Host("caches.cachedetails")));

  // An import that stores nothing keeps the list and its details.
  Import(env.Write("caches.gpx", "<gpx><wpt lat="));
  EXPECT_TRUE(fs::exists(env.Host("caches.cachedetails")));
  EXPECT_EQ(CacheDetailsList::Load(u"\\caches.TUR").Entries().size(), 2u);

  env.driver->cacheDetails = false;
  Import(env.Write("caches.gpx", CachesGpx()));
  EXPECT_FALSE(fs::exists(env.Host("caches.cachedetails")));
  const auto without = env.Walk(u"\\caches.TUR");
  ASSERT_EQ(without.size(), withDetails.size());
  for (std::size_t i = 0; i < without.size(); ++i) {
    EXPECT_EQ(without[i].name, withDetails[i].name);
    EXPECT_EQ(without[i].description, withDetails[i].description);
    EXPECT_EQ(without[i].symbol, withDetails[i].symbol);
    EXPECT_EQ(without[i].offset, withDetails[i].offset);
  }
  // A list of plain waypoints has no details file either.
  env.driver->cacheDetails = true;
  Import(env.Write("plain.gpx", testing::Gpx("<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>")));
  EXPECT_FALSE(fs::exists(env.Host("plain.cachedetails")));
  EXPECT_TRUE(fs::exists(env.Host("plain.TUR")));
}

TEST(CacheDetailsFile, ParserSkipsWhatItCannotRead) {
  EXPECT_TRUE(CacheDetailsList::Parse("no details\nC\t1\t2\t3\tGC1\t\t\t\t\t\t\n").Empty());
  const CacheDetailsList list = CacheDetailsList::Parse(
      "QUILLFER-CACHE-DETAILS 1\r\n"
      "A\t1\t1\torphan attribute\n"
      "C\tx\t2\t3\tGC0\t\t\t\t\t\t\n"       // bad offset: skipped with its records
      "L\t2009\tFound it\tA\tof the skipped one\n"
      "C\t120\t-5\t6\tGC1\tT\tC\t1\t1.5\tO\tH\\tint\\\\\n"
      "A\t2\t0\tno\n"
      "X\tfrom a later version\n"
      "L\t2009\tFound it\tAnn\n"  // too few fields
      "L\t2010\tNote\tBob\ttext\n"
      "C\t160\t1\t1\tGC2\n");  // too few fields
  ASSERT_EQ(list.Entries().size(), 1u);
  const CacheDetails* d = list.Find(120, -5, 6);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->hint, u"H\tint\\");
  ASSERT_EQ(d->attributes.size(), 1u);
  EXPECT_FALSE(d->attributes[0].has);
  ASSERT_EQ(d->logs.size(), 1u);
  EXPECT_EQ(d->logs[0].finder, u"Bob");
}

// Every kind of unit in every field: UTF-8 as ToUtf8 gives it (a lone
// surrogate becomes U+FFFD), TAB, CR, LF and backslash escaped, and the
// file reads back as the same texts.
TEST(CacheDetailsFile, WriterEncodesAndEscapesEveryUnit) {
  testing::ImportEnv env;
  const WString tour = env.Write("units.TUR", "");
  const char16_t kUnits[] = {u'a', u'Z', u' ', u'\t', u'\r', u'\n', u'\\', 0x01, 0x7F, 0x80, 0xE9, 0x7FF, 0x800,
                             0x20AC, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
  std::mt19937 random(7);
  const auto text = [&random, &kUnits](std::size_t length) {
    WString t;
    // Runs of plain letters between the others, as in real texts.
    for (std::size_t i = 0; i < length; ++i)
      t += random() % 3 == 0 ? kUnits[random() % std::size(kUnits)] : static_cast<char16_t>(u'a' + random() % 26);
    return t;
  };
  const auto escaped = [](WStringView t) {
    std::string out;
    for (char c : ToUtf8(t)) {
      if (c == '\t' || c == '\r' || c == '\n' || c == '\\') out += '\\';
      out += c == '\t' ? 't' : c == '\r' ? 'r' : c == '\n' ? 'n' : c;
    }
    return out;
  };
  std::string expected = "QUILLFER-CACHE-DETAILS 1\n";
  std::vector<CacheDetails> written;
  CacheDetailsWriter writer(tour);
  for (std::uint32_t k = 1; k <= 60; ++k) {
    CacheDetails d;
    d.code = u"GC" + text(k % 5);
    d.type = text(k % 9);
    d.owner = text(k % 17);
    d.hint = text(k * 7);
    d.attributes.push_back({static_cast<int>(k), k % 2 == 0, text(k % 13)});
    d.logs.push_back({text(3), text(5), text(k % 11), text(k * 11)});
    writer.Add(k * 40, static_cast<std::int32_t>(k), -static_cast<std::int32_t>(k), d);
    expected += "C\t" + std::to_string(k * 40) + "\t" + std::to_string(k) + "\t-" + std::to_string(k);
    for (const WString* f : {&d.code, &d.type, &d.container, &d.difficulty, &d.terrain, &d.owner, &d.hint})
      expected += "\t" + escaped(*f);
    expected += "\nA\t" + std::to_string(k) + (k % 2 == 0 ? "\t1\t" : "\t0\t") + escaped(d.attributes[0].text) + "\nL";
    for (const WString* f : {&d.logs[0].date, &d.logs[0].type, &d.logs[0].finder, &d.logs[0].text})
      expected += "\t" + escaped(*f);
    expected += "\n";
    written.push_back(d);
  }
  ASSERT_TRUE(writer.Commit());
  std::ifstream in(env.Host("units.cachedetails"), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), expected);
  const CacheDetailsList list = CacheDetailsList::Parse(bytes.str());
  ASSERT_EQ(list.Entries().size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const CacheDetails& read = list.Entries()[i].details;
    EXPECT_EQ(read.hint, FromUtf8(ToUtf8(written[i].hint))) << i;
    EXPECT_EQ(read.logs.at(0).text, FromUtf8(ToUtf8(written[i].logs[0].text))) << i;
  }
}

// A cache whose owner, hint and one log text are text; its details as the
// reader hands them to the details file (read in blocks of blockBytes) and
// back.
std::optional<CacheDetails> ReadBack(const std::string& owner, const std::string& hint,
                                     const std::string& logText, std::size_t blockBytes,
                                     const std::vector<std::string>& dates = {"2009-01-01"}) {
  testing::GpxImportEnv env;
  CacheDetailsWriter writer(u"\\caches.TUR");
  CacheDetailsRecorder recorder(&writer);
  env.listener = &recorder;
  env.readDetails = true;
  std::string logs;
  for (std::size_t i = 0; i < dates.size(); ++i) logs += Log(dates[i], "Found it", std::to_string(i), logText);
  if (!env.Import(testing::Gpx("<wpt lat=\"1\" lon=\"2\"><name>GC1</name><groundspeak:cache>"
                               "<groundspeak:owner>" + owner + "</groundspeak:owner>"
                               "<groundspeak:encoded_hints>" + hint + "</groundspeak:encoded_hints>"
                               "<groundspeak:logs>" + logs + "</groundspeak:logs></groundspeak:cache></wpt>\n"),
                  blockBytes) ||
      !writer.Commit())
    return std::nullopt;
  const CacheDetailsList list = CacheDetailsList::Load(u"\\caches.TUR");
  if (list.Entries().size() != 1) return std::nullopt;
  return list.Entries()[0].details;
}

// What a UTF-16 field of limit units keeps of a text, trimmed, as it reads
// back from the file (a lone surrogate is written as U+FFFD).
WString AsUtf16Field(const std::string& xmlText, std::size_t limit) {
  std::string text;  // the references the cases use, resolved
  for (std::size_t i = 0; i < xmlText.size(); ++i) {
    if (xmlText.compare(i, 5, "&amp;") == 0) {
      text += '&';
      i += 4;
    } else {
      text += xmlText[i];
    }
  }
  WString units = FromUtf8(text).substr(0, limit);
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!units.empty() && blank(units.back())) units.pop_back();
  std::size_t first = 0;
  while (first < units.size() && blank(units[first])) ++first;
  return FromUtf8(ToUtf8(WStringView(units).substr(first)));
}

// The reader keeps details as UTF-8 but cuts them where a UTF-16 field of
// the limit's units would end: before a character that does not fit, and
// between the two halves of a four-byte character. Small blocks cut the
// characters between the parser's reads as well.
TEST(CacheDetailsReader, TextsAreCutWhereTheirUtf16UnitsEnd) {
  const std::string kTwo = "\xC3\xA9", kThree = "\xE2\x82\xAC", kFour = "\xF0\x9F\x98\x80";
  struct Case {
    std::size_t before;  // ASCII letters before the tail, counted from the limit back
    std::string tail;
  };
  const Case cases[] = {
      {1, kFour + "b"},            // only the high half fits
      {2, kFour + "b"},            // the pair fits exactly
      {1, kTwo + "b"},             // the last unit is a two-byte character
      {0, kThree},                 // nothing more fits
      {3, "\n" + kThree + kThree},  // a line end: the limit falls in the next chunk
      {2, "&amp;" + kFour},        // a reference, then half a pair
  };
  for (const std::size_t block : {GpxReader::kBlockBytes, std::size_t{5}}) {
    for (const Case& c : cases) {
      const auto text = [&c](std::size_t limit) { return std::string(limit - c.before, 'a') + c.tail; };
      const std::string owner = text(CacheDetails::kFieldUnits), hint = text(CacheDetails::kTextUnits);
      const auto d = ReadBack(owner, hint, hint, block);
      ASSERT_TRUE(d.has_value()) << c.before << c.tail;
      ASSERT_EQ(d->logs.size(), 1u);
      EXPECT_EQ(d->owner, AsUtf16Field(owner, CacheDetails::kFieldUnits)) << block << " " << c.before << c.tail;
      EXPECT_EQ(d->hint, AsUtf16Field(hint, CacheDetails::kTextUnits)) << block << " " << c.before << c.tail;
      EXPECT_EQ(d->logs[0].text, AsUtf16Field(hint, CacheDetails::kTextUnits)) << block << " " << c.before << c.tail;
    }
  }
  // Two-byte and four-byte characters only: the bytes pass the limit long
  // before the units do.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += i % 3 == 0 ? kFour : kTwo;
  const auto d = ReadBack(wide, wide, wide, 7);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->owner, AsUtf16Field(wide, CacheDetails::kFieldUnits));
  EXPECT_EQ(d->hint, FromUtf8(wide));
}

// The latest logs by date compared as UTF-16 text, which parts from the
// UTF-8 byte order above U+D7FF; a date cut between the halves of a pair
// sorts by its lone high half.
TEST(CacheDetailsReader, LogsAreOrderedByTheirDatesAsUtf16Text) {
  const std::string cut(CacheDetails::kFieldUnits - 1, '2');
  const std::vector<std::string> dates = {
      "2009-\xEE\x80\x80",          // U+E000
      "2009-\xF0\x90\x80\x80",      // U+10000
      "2009-\xED\x9F\xBF",          // U+D7FF
      "2009-\xEF\xBF\xBD",          // U+FFFD
      cut + "\xF0\x9F\x98\x80",     // cut: D83D alone
      cut + "\xF0\x90\x80\x80",     // cut: D800 alone
      "2009-01-01", "2009-\xF0\x9F\x98\x80", "2009-\xEE\x80\x80"};
  std::vector<std::pair<WString, std::string>> expected;  // date as a UTF-16 field, finder
  for (std::size_t i = 0; i < dates.size(); ++i)
    expected.emplace_back(FromUtf8(dates[i]).substr(0, CacheDetails::kFieldUnits), std::to_string(i));
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  expected.resize(CacheDetails::kMaxLogs);
  for (const std::size_t block : {GpxReader::kBlockBytes, std::size_t{3}}) {
    const auto d = ReadBack("o", "h", "t", block, dates);
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(d->logs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(ToUtf8(d->logs[i].finder), expected[i].second) << block << " " << i;
      EXPECT_EQ(d->logs[i].date, FromUtf8(ToUtf8(expected[i].first))) << block << " " << i;
    }
  }
}

// One point's details read from the file a block at a time agree with the
// whole file's; another position, an unknown point, a file that is no
// details file give none. Enough caches that records cross the blocks.
TEST_F(CacheDetailsImport, OnePointsDetailsAsTheWholeFileHasThem) {
  const WString tour = u"\\one.TUR";
  {
    CacheDetailsWriter writer(tour);
    for (std::uint32_t i = 0; i < 2000; ++i) {
      CacheDetails d;
      d.code = FromUtf8("GC" + std::to_string(1000 + i));
      d.type = u"Traditional Cache";
      d.owner = FromUtf8("Owner\t" + std::to_string(i));  // an escaped TAB
      d.hint = WString(i % 50, u'h');
      d.attributes.push_back({static_cast<int>(i % 40), i % 2 == 0, u"Dogs"});
      d.AddLog({u"2009-01-01", u"Found it", u"Ann", FromUtf8("line\nbreak " + std::to_string(i))});
      writer.Add(36 * (i + 1), static_cast<std::int32_t>(i), -static_cast<std::int32_t>(i), d);
    }
    ASSERT_TRUE(writer.Commit());
  }
  ASSERT_GT(fs::file_size(env.Host("one.cachedetails")), 3u * 64 * 1024);
  const CacheDetailsList all = CacheDetailsList::Load(tour);
  ASSERT_EQ(all.Entries().size(), 2000u);
  for (std::uint32_t i : {0u, 1u, 487u, 488u, 489u, 1000u, 1998u, 1999u}) {
    const std::int32_t lat = static_cast<std::int32_t>(i), lon = -lat;
    const auto one = CacheDetailsList::LoadOne(tour, 36 * (i + 1), lat, lon);
    const CacheDetails* whole = all.Find(36 * (i + 1), lat, lon);
    ASSERT_TRUE(one.has_value()) << i;
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(one->code, whole->code);
    EXPECT_EQ(one->owner, whole->owner);
    EXPECT_EQ(one->hint, whole->hint);
    ASSERT_EQ(one->attributes.size(), 1u);
    EXPECT_EQ(one->attributes[0].id, whole->attributes[0].id);
    ASSERT_EQ(one->logs.size(), 1u);
    EXPECT_EQ(one->logs[0].text, whole->logs[0].text);
  }
  // The short fields alone, as a list's columns read them.
  const CacheDetailsList brief = CacheDetailsList::Load(tour, false);
  ASSERT_EQ(brief.Entries().size(), all.Entries().size());
  for (std::size_t i = 0; i < brief.Entries().size(); i += 97) {
    const CacheDetails& b = brief.Entries()[i].details;
    const CacheDetails& w = all.Entries()[i].details;
    EXPECT_EQ(b.code, w.code);
    EXPECT_EQ(b.type, w.type);
    EXPECT_EQ(b.owner, w.owner);
    EXPECT_TRUE(b.hint.empty() && b.attributes.empty() && b.logs.empty()) << i;
  }
  EXPECT_FALSE(CacheDetailsList::LoadOne(tour, 36, 0, 1).has_value());     // moved
  EXPECT_FALSE(CacheDetailsList::LoadOne(tour, 40, 0, 0).has_value());     // no such point
  EXPECT_FALSE(CacheDetailsList::LoadOne(u"\\none.TUR", 36, 0, 0).has_value());
  env.Write("bad.cachedetails", "not details\nC\t36\t0\t0\tGC1\t\t\t\t\t\t\n");
  EXPECT_FALSE(CacheDetailsList::LoadOne(u"\\bad.TUR", 36, 0, 0).has_value());
  // The last record without its line end still reads.
  env.Write("cut.cachedetails", "QUILLFER-CACHE-DETAILS 1\nC\t36\t0\t0\tGC7\tT\tC\t1\t2\tO\tH");
  const auto cut = CacheDetailsList::LoadOne(u"\\cut.TUR", 36, 0, 0);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->code, u"GC7");
  EXPECT_EQ(cut->hint, u"H");
}

// The details of each sample cache as `quillfer-tool info --caches` prints
// them after `quillfer-tool import`, against xmllint's reading.
TEST(CacheDetailsRealFiles, SamplesMatchXmllint) {
  const fs::path root = testing::SharedTestData() / "real" / "gpx" / "groundspeak";
  if (!fs::is_directory(root)) GTEST_SKIP() << "shared test data not found";
  if (!testing::HaveProgram("xmllint")) GTEST_SKIP() << "xmllint not installed";
  testing::TempDir dir;
  const auto xpath = [](const fs::path& file, const std::string& expression) {
    const auto r = testing::RunProgram("xmllint", {"--xpath", "string(" + expression + ")", file.string()});
    std::string text = r.out;
    // Trimmed as the reader trims, one line as the tool prints.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    for (char& c : text) c = c == '\n' || c == '\t' ? ' ' : c;
    return text;
  };
  int files = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().extension() != ".gpx") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const fs::path copy = dir / entry.path().filename();
    fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
    testing::ProgramOptions options;
    options.environment = {"QUILLFER_DEVICE_ROOT=" + (dir / "device").string()};
    ASSERT_EQ(testing::RunProgram(QUILLFER_TOOL_PATH, {"import", copy.string()}, options).exitCode, 0);
    fs::path tour = copy;
    tour.replace_extension(".TUR");
    const auto info = testing::RunProgram(QUILLFER_TOOL_PATH, {"info", "--caches", tour.string()}, options);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(info.out);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::size_t pos = 0;
      for (std::size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1)
        fields.push_back(line.substr(pos, tab - pos));
      fields.push_back(line.substr(pos));
      rows.push_back(fields);
    }
    const int caches = std::stoi(
        testing::RunProgram("xmllint", {"--xpath", "count(//*[local-name()='wpt'][*[local-name()='cache']])",
                                        copy.string()})
            .out);
    ASSERT_EQ(rows.size(), 2u + static_cast<std::size_t>(caches)) << info.out;
    for (int i = 1; i <= caches; ++i) {
      const std::vector<std::string>& row = rows[static_cast<std::size_t>(i) + 1];
      ASSERT_EQ(row.size(), 12u);
      const std::string wpt = "(//*[local-name()='wpt'][*[local-name()='cache']])[" + std::to_string(i) + "]";
      const std::string cache = wpt + "/*[local-name()='cache']";
      const std::string log = "(" + cache + "//*[local-name()='log'])[1]";
      EXPECT_EQ(row[1], xpath(copy, wpt + "/*[local-name()='name']"));
      EXPECT_EQ(row[2], xpath(copy, cache + "/*[local-name()='type']"));
      EXPECT_EQ(row[3], xpath(copy, cache + "/*[local-name()='container']"));
      EXPECT_EQ(row[4], xpath(copy, cache + "/*[local-name()='difficulty']"));
      EXPECT_EQ(row[5], xpath(copy, cache + "/*[local-name()='terrain']"));
      EXPECT_EQ(row[6], xpath(copy, cache + "/*[local-name()='owner']"));
      const int logs = std::stoi(testing::RunProgram("xmllint", {"--xpath", "count(" + cache + "//*[local-name()='log'])",
                                                                  copy.string()})
                                     .out);
      EXPECT_EQ(row[9], std::to_string(std::min(logs, 5)));
      if (logs > 0) {
        EXPECT_EQ(row[10], xpath(copy, log + "/*[local-name()='date']") + " " +
                               xpath(copy, log + "/*[local-name()='type']") + " " +
                               xpath(copy, log + "/*[local-name()='finder']"));
      }
    }
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace qf
