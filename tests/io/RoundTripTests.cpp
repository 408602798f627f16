// Export and import back: a cache list written as GPX, KML, LOC or TXT by
// the tour writers and read again by the import driver keeps what each
// format carries. Both tour files are walked the same way and compared
// point by point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ExportTestSupport.h"
#include "GpxImportTestSupport.h"
#include "geo/Geo.h"
#include "io/GpxExporter.h"
#include "io/ImportDriverTestSupport.h"
#include "io/KmlExporter.h"
#include "io/LocExporter.h"
#include "io/TxtExporter.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

namespace qf {
namespace {

using testing::ImportEnv;

struct Entry {
  TourPoint point{TourPoint::NoTime{}};
  bool annotated = false;
  bool timeStamp = false;
  Seconds1980 stampTime = 0;
  std::string symbol;
  WString name, description;
};

// Every point with the symbol, name and description of the record after it.
class EntryWalker : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::vector<Entry> entries;

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    Entry e;
    e.point = p;
    e.annotated = (p.flags & kPointAnnotated) != 0;
    entries.push_back(e);
  }
  std::uint32_t OnRecord(const TourRecord& record) override {
    if (!entries.empty()) {
      Entry& e = entries.back();
      e.timeStamp = record.TypeCode() == kRecordTimeStamp;
      if (e.timeStamp) e.stampTime = record.time;
      e.symbol = std::string(record.SymbolName());
      if (record.HasName()) ReadText(record.nameOffset, e.name);
      if (record.HasDescription()) ReadText(record.descriptionOffset, e.description);
    }
    return TourWalker::OnRecord(record);
  }
};

std::vector<Entry> Walk(WStringView path) {
  Tour tour(u"walked", path);
  EntryWalker walker(&tour);
  walker.Walk();
  return walker.entries;
}

struct Sample {
  double lat, lon;
  std::int32_t altitude;  // cm
  std::uint16_t speed;    // 0.1 km/h
  Seconds1980 time;
  const char* symbol;  // nullptr: a track point; kTimeStampSymbol: a time stamp
  const char16_t* name;
  const char16_t* description;
};

constexpr Seconds1980 kNoTime = 0xFFFFFFFF;

// Positions on all four sides of both axes, elevations below sea level,
// under a metre and unknown, texts with markup characters, umlauts and a
// character outside the Basic Multilingual Plane.
const Sample kSamples[] = {
    {47.49999, 11.25001, 51250, 125, ToSeconds1980(2009, 11, 16, 7, 5, 0), "Geocache", u"Old Mill",
     u"Under the stone, 3 m north"},
    {47.5012, 11.2533, 51333, 40, ToSeconds1980(2009, 11, 16, 7, 6, 1), nullptr, nullptr, nullptr},
    {-33.8567844, 151.2152967, -150, 0, ToSeconds1980(2010, 2, 28, 23, 59, 59), "Multi-cache", u"Tom & Jerry's <Cache>",
     u"\u00DCber die Br\u00FCcke \"links\" \U0001F332"},
    {0.0000005, -0.0000005, -5, 999, ToSeconds1980(2012, 2, 29, 12, 0, 0), "Parking Area", u"N\u00E4he Null",
     u"a\r\nb"},
    {-89.999, -179.999, kUnknownAltitude, 0, ToSeconds1980(1999, 12, 31, 0, 0, 0), "Flag, Red", u"South", nullptr},
    {64.1234567, -21.9876543, 884812, 3, ToSeconds1980(2009, 11, 16, 8, 0, 0), "Letterbox Hybrid", u"Hekla",
     u"Bring a lamp"},
};

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    CalendarTime now;
    now.year = 2009, now.month = 11, now.day = 16, now.hour = 7, now.minute = 5;
    env.platform.clock.SetLocalTime(now);
    CreateFolders(u"\\Out");
  }

  // The cache list \Tours\Trip.TUR written as an import or a recording
  // writes it. With withStamp a time-stamp record follows the samples.
  void WriteSource(bool withStamp) {
    TourMapList scratch;
    InstallTourMapList(&scratch);
    {
      TourDocument doc(nullptr, u"\\Tours\\Trip.TUR", -1, kTourMapCacheList, false);
      auto add = [&](const Sample& s) {
        TourPoint point{TourPoint::NoTime{}};
        point.lon = DegreesToGeo(s.lon);
        point.lat = DegreesToGeo(s.lat);
        point.altitude = s.altitude;
        point.speed = s.speed;
        point.time = s.time;
        const bool annotated = s.symbol != nullptr;
        ASSERT_TRUE(doc.AppendPoint(point.lon, point.lat, point.altitude, point.speed, annotated, 0, &point, true));
        if (!annotated) return;
        const std::uint32_t at = static_cast<std::uint32_t>(*doc.tour->fileHandle.Size() - kTourPointBytes);
        ASSERT_TRUE(doc.AppendRecord(s.symbol, 0, 0, 0));
        const WString name = s.name ? WString(s.name) : WString();
        const WString description = s.description ? WString(s.description) : WString();
        if (s.name || s.description) {
          ASSERT_TRUE(WritePointTexts(*doc.tour, at, s.name ? &name : nullptr, s.description ? &description : nullptr));
        }
      };
      for (const Sample& s : kSamples) add(s);
      if (withStamp) add({48.1, 11.5, 60000, 0, kNoTime, kTimeStampSymbol, nullptr, nullptr});
    }
    {
      Tour tour(u"Trip", u"\\Tours\\Trip.TUR");
      ASSERT_TRUE(SetDescription(tour, u"Sunday's walk"));
    }
    InstallTourMapList(&env.list);
    source = Walk(u"\\Tours\\Trip.TUR");
    ASSERT_EQ(source.size(), std::size(kSamples) + (withStamp ? 1 : 0));
    for (std::size_t i = 0; i < std::size(kSamples); ++i) {
      EXPECT_EQ(source[i].name, kSamples[i].name ? kSamples[i].name : u"");
      EXPECT_EQ(source[i].description, kSamples[i].description ? kSamples[i].description : u"");
    }
  }

  template <typename Writer>
  void Export() {
    std::unique_ptr<Tour> tour = testing::LoadTour(u"\\Tours\\Trip.TUR");
    Writer writer(tour.get(), u"\\Out\\", true);
  }

  // Imports the exported file, waits for it, and walks the tour it made.
  std::vector<Entry> Import(WStringView exported) {
    const ImportResult started = env.driver->ImportFile(exported, false);
    EXPECT_EQ(started.status, ImportStatus::Started);
    env.driver->WaitForImports();
    const auto tours = env.listener.tours();
    EXPECT_EQ(tours.size(), 1u);
    if (tours.size() == 1) {
      EXPECT_FALSE(tours[0].errorReported);
    }
    return Walk(u"\\Out\\Trip.TUR");
  }

  // The annotated entries of the source, the ones GPX, KML and LOC carry.
  std::vector<Entry> Waypoints() const {
    std::vector<Entry> w;
    for (const Entry& e : source)
      if (e.annotated) w.push_back(e);
    return w;
  }

  ImportEnv env;
  std::vector<Entry> source;
};

class GpxRoundTrip : public RoundTrip, public ::testing::WithParamInterface<char> {};

TEST_P(GpxRoundTrip, KeepsTextsSymbolsPositionsAndElevations) {
  {
    WriteSource(true);
    {
      std::unique_ptr<Tour> tour = testing::LoadTour(u"\\Tours\\Trip.TUR");
      GpxExporter writer(tour.get(), u"\\Out\\", true, GetParam());
    }
    const std::vector<Entry> back = Import(u"\\Out\\Trip.GPX");
    const std::vector<Entry> sent = Waypoints();
    // Plain track points are not written as wpt elements.
    ASSERT_EQ(back.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE(i);
      const Entry& a = sent[i];
      const Entry& b = back[i];
      EXPECT_TRUE(b.annotated);
      EXPECT_EQ(b.point.lat, a.point.lat);
      EXPECT_EQ(b.point.lon, a.point.lon);
      EXPECT_EQ(b.point.altitude, a.point.altitude);
      EXPECT_EQ(b.name, a.name);
      if (a.timeStamp) {
        // A time stamp comes back as the symbol of its name, at its time.
        EXPECT_EQ(b.symbol, "TimeStamp");
        EXPECT_EQ(b.point.time, a.stampTime);
        EXPECT_EQ(a.stampTime, ToSeconds1980(2009, 11, 16, 7, 5, 0));
      } else {
        EXPECT_EQ(b.symbol, a.symbol);
      }
      if (i == 0 || !a.description.empty()) {
        EXPECT_EQ(b.description, a.description);
      } else {
        // A waypoint without a description of its own takes the file's
        // description when it is the first; the later ones stay empty.
        EXPECT_EQ(b.description, u"");
      }
    }
    // The file's description becomes the new tour's description.
    Tour imported(u"Trip", u"\\Out\\Trip.TUR");
    WString description;
    ASSERT_TRUE(GetDescription(&imported, description, 4096));
    EXPECT_EQ(description, u"Sunday's walk");
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, GpxRoundTrip, ::testing::Values('0', '1'),
                         [](const ::testing::TestParamInfo<char>& version) {
                           return std::string("Gpx1") + version.param;
                         });

TEST_F(RoundTrip, TxtReimportsEveryPoint) {
  WriteSource(false);
  Export<TxtExporter>();
  const std::vector<Entry> back = Import(u"\\Out\\Trip.TXT");
  ASSERT_EQ(back.size(), source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    SCOPED_TRACE(i);
    const Entry& a = source[i];
    const Entry& b = back[i];
    // Seven decimals of a degree are a sixth of a position unit.
    EXPECT_LE(std::abs(b.point.lat - a.point.lat), 1);
    EXPECT_LE(std::abs(b.point.lon - a.point.lon), 1);
    EXPECT_EQ(b.point.altitude, a.point.altitude);
    EXPECT_EQ(b.point.speed, a.point.speed);
    EXPECT_EQ(b.point.time, a.point.time);
    EXPECT_EQ(b.annotated, a.annotated);
    if (!a.annotated) continue;
    // Symbol, name and description come back whole (separators, line
    // breaks and all), as far as the code page carries their characters.
    EXPECT_EQ(b.symbol, a.symbol);
    EXPECT_EQ(b.name, FromCodePage(ToCodePage(a.name)));
    EXPECT_EQ(b.description, FromCodePage(ToCodePage(a.description)));
  }
}

// KML and LOC carry names, positions and (KML) elevations of waypoints;
// symbols and descriptions go through their own fields.
TEST_F(RoundTrip, KmlReimportsTheWaypoints) {
  WriteSource(false);
  Export<KmlExporter>();
  const std::vector<Entry> back = Import(u"\\Out\\Trip.KML");
  const std::vector<Entry> sent = Waypoints();
  ASSERT_EQ(back.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(std::abs(back[i].point.lat - sent[i].point.lat), 1);
    EXPECT_LE(std::abs(back[i].point.lon - sent[i].point.lon), 1);
    EXPECT_LE(std::abs(back[i].point.altitude - sent[i].point.altitude), 1);
    EXPECT_EQ(back[i].name, sent[i].name);
    EXPECT_EQ(back[i].description, sent[i].description);
    // The style name is cut before its first '_'; these have none.
    EXPECT_EQ(back[i].symbol, sent[i].symbol);
  }
}

TEST_F(RoundTrip, LocReimportsTheWaypoints) {
  WriteSource(false);
  Export<LocExporter>();
  const std::vector<Entry> back = Import(u"\\Out\\Trip.LOC");
  const std::vector<Entry> sent = Waypoints();
  ASSERT_EQ(back.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(std::abs(back[i].point.lat - sent[i].point.lat), 1);
    EXPECT_LE(std::abs(back[i].point.lon - sent[i].point.lon), 1);
    // LOC has no elevation: every waypoint comes back at 0 m.
    EXPECT_EQ(back[i].point.altitude, 0);
    EXPECT_EQ(back[i].name, sent[i].name);
    EXPECT_EQ(back[i].symbol, sent[i].symbol);
    // The description travels as the link text.
    EXPECT_EQ(back[i].description, sent[i].description);
  }
}

// Offsets and length words of the block headers, in file order.
class BlockWalker : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> headers;

 protected:
  std::uint32_t OnBlock(const BlockHeader& header, std::uint32_t offset) override {
    headers.emplace_back(offset, header.length);
    return TourWalker::OnBlock(header, offset);
  }
};

// The writers print a position unit as degrees with 14 decimals and an
// elevation in centimetres as metres with 2: the reader takes both back as
// the same whole unit, over the whole range of each, not one below it.
TEST(GpxReadBack, PrintedUnitsReadBackWhole) {
  std::string body;
  std::vector<std::int32_t> units, centimetres;
  for (std::int64_t u = -314159265; u <= 314159265; u += 7919 * 1013) units.push_back(static_cast<std::int32_t>(u));
  for (std::int32_t u : {263920480, -38375696, 1, -1, 157079632, -157079632}) units.push_back(u);
  for (std::int32_t cm = -100000; cm <= 900000; cm += 997) centimetres.push_back(cm);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::int32_t lat = units[i] / 2;  // latitudes stay within +-90 degrees
    const std::int32_t cm = centimetres[i % centimetres.size()];
    char wpt[160];
    std::snprintf(wpt, sizeof wpt, "<wpt lat=\"%.14f\" lon=\"%.14f\"><ele>%s%d.%2.2d</ele></wpt>\n", GeoToDegrees(lat),
                  GeoToDegrees(units[i]), cm < 0 && cm > -100 ? "-" : "", cm / 100, std::abs(cm % 100));
    body += wpt;
  }
  testing::GpxImportEnv env;
  env.document->syncAtEnd = true;  // as the import driver appends
  ASSERT_TRUE(env.Import(testing::Gpx(body)));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), units.size());
  int wrong = 0;
  for (std::size_t i = 0; i < units.size() && wrong < 5; ++i) {
    const bool same = stored[i].point.lon == units[i] && stored[i].point.lat == units[i] / 2 &&
                      stored[i].point.altitude == centimetres[i % centimetres.size()];
    EXPECT_TRUE(same) << "unit " << units[i] << " came back as " << stored[i].point.lon << ", "
                      << stored[i].point.altitude << " cm for " << centimetres[i % centimetres.size()];
    wrong += same ? 0 : 1;
  }

  // Scattered over the globe, almost every waypoint starts a block: each
  // block's length reaches the next header and the file's box holds every
  // point.
  BlockWalker blocks(env.tour.get());
  ASSERT_TRUE(blocks.Walk());
  ASSERT_GT(blocks.headers.size(), units.size() / 2);
  for (std::size_t i = 0; i + 1 < blocks.headers.size(); ++i)
    ASSERT_EQ(blocks.headers[i].second, blocks.headers[i + 1].first - blocks.headers[i].first - 24) << i;
  Tour reread(u"reread", env.tour->path);
  ASSERT_TRUE(ReadHeader(reread, false));
  for (const testing::ReadBackPoint& w : stored) {
    ASSERT_TRUE(w.point.lon >= reread.box.west && w.point.lon <= reread.box.east) << w.point.lon;
    ASSERT_TRUE(w.point.lat <= reread.box.north && w.point.lat >= reread.box.south) << w.point.lat;
  }
}

}  // namespace
}  // namespace qf
