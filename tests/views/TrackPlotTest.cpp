// The tracking and profile views' geometry and data: the local projection,
// zoom, the scale bar, the tap search, the track read from a tour file and
// the profile figures.
#include "views/TrackPlot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geo/Geo.h"
#include "io/CacheDetails.h"
#include "io/CacheStatus.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "pois/FieldNotes.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"
#include "views/TrackingScene.h"

namespace qf {
namespace {

// Rounds to the nearest unit instead of cutting, which keeps the exact pixel values expected below
// from being lost to a unit cut off.
std::int32_t Metres(double m) { return static_cast<std::int32_t>(std::lround(m / kGeoToMetres)); }
constexpr GeoPoint kCentre{19198622, 104719755};  // 11 E, 60 N: one degree of longitude is half a degree of latitude

// The centre maps to the middle of the viewport, 240 / 2 and 300 / 2, and y grows downwards. At 2
// m per pixel, 100 m north is 50 pixels up (150 to 100) and 60 m south is 30 down (150 to 180).
TEST(TrackPlotTest, ProjectsNorthUpAroundTheCentreWithTheLatitudesCosine) {
  TrackPlot plot;
  plot.SetCentre(kCentre);
  plot.SetViewport(240, 300);
  plot.SetZoom(3);  // 2 m per pixel
  EXPECT_EQ(plot.Project(kCentre), (PlotPoint{120, 150}));
  EXPECT_EQ(plot.Project(GeoPoint{kCentre.lon, kCentre.lat + Metres(100)}), (PlotPoint{120, 100}));
  EXPECT_EQ(plot.Project(GeoPoint{kCentre.lon, kCentre.lat - Metres(60)}), (PlotPoint{120, 180}));
  // 100 m east at 60 degrees north take twice the longitude units.
  EXPECT_EQ(plot.Project(GeoPoint{kCentre.lon + Metres(200), kCentre.lat}), (PlotPoint{170, 150}));
  // The cosine of 60 degrees is 0.5, so 200 m worth of longitude units are 100 m on the ground, or
  // 50 pixels: 120 - 50 = 70.
  EXPECT_EQ(plot.Project(GeoPoint{kCentre.lon - Metres(200), kCentre.lat}), (PlotPoint{70, 150}));
  // The right and bottom edges are exclusive: 239 is inside a width of 240, and 240 is not. The
  // last argument widens the area on the outside, so x = -5 passes with a margin of 5.
  EXPECT_TRUE(plot.Inside(PlotPoint{239, 299}, 0));
  EXPECT_FALSE(plot.Inside(PlotPoint{240, 10}, 0));
  EXPECT_TRUE(plot.Inside(PlotPoint{-5, 10}, 5));
}

TEST(TrackPlotTest, FarPointsAndTheDateLineStayUsable) {
  TrackPlot plot;
  plot.SetCentre(GeoPoint{kGeoPi - Metres(100), 0});
  plot.SetViewport(200, 200);
  plot.SetZoom(3);
  // 100 m west of the date line and 100 m east of it lie 100 px apart.
  const PlotPoint east = plot.Project(GeoPoint{-kGeoPi + Metres(100), 0});
  EXPECT_EQ(east, (PlotPoint{200, 100}));
  // The antipode is clamped far off the plot, not wrapped onto it.
  const PlotPoint far = plot.Project(GeoPoint{0, -kGeoHalfPi});
  EXPECT_FALSE(plot.Inside(far, 1000));
}

// Step 0 is the finest scale, so zooming in lowers the index. Both calls return false at their
// end, which is what ends the loops; zooming out starts from step 0 and therefore passes through
// the whole table.
TEST(TrackPlotTest, ZoomStopsAtBothEnds) {
  TrackPlot plot;
  EXPECT_EQ(plot.Zoom(), TrackPlot::kDefaultZoom);
  int in = 0, out = 0;
  while (plot.ZoomIn()) ++in;
  EXPECT_EQ(in, TrackPlot::kDefaultZoom);
  EXPECT_EQ(plot.MetresPerPixel(), 0.25);
  while (plot.ZoomOut()) ++out;
  EXPECT_EQ(out, TrackPlot::kZoomSteps - 1);
  EXPECT_EQ(plot.MetresPerPixel(), 5000);
  plot.SetZoom(99);
  EXPECT_EQ(plot.Zoom(), TrackPlot::kZoomSteps - 1);
}

TEST(TrackPlotTest, ScaleBarTakesTheLongestRoundLengthThatFits) {
  struct Case {
    double metresPerPixel;
    int maxPixels;
    DistanceUnits units;
    const char16_t* label;
    int pixels;
  } cases[] = {
      {2, 80, DistanceUnits::kMetric, u"100 m", 50},     // 160 m fit
      {2, 100, DistanceUnits::kMetric, u"200 m", 100},   // exactly
      {10, 120, DistanceUnits::kMetric, u"1 km", 100},   // 1.2 km fit
      {100, 80, DistanceUnits::kMetric, u"5 km", 50},    // 8 km
      {0.25, 80, DistanceUnits::kMetric, u"20 m", 80},   // 20 m
      {2, 80, DistanceUnits::kImperial, u"500 ft", 76},  // 525 ft fit
      {50, 80, DistanceUnits::kImperial, u"2 mi", 64},   // 2.49 mi
      {50, 80, DistanceUnits::kNautical, u"2 nm", 74},   // 2.16 nm
      {0.25, 1, DistanceUnits::kMetric, u"0.2 m", 0},    // a sub-unit bar is still round
  };
  // The length is the largest 1, 2 or 5 times a power of ten that fits, and its pixels are cut to
  // a whole number. 80 pixels at 2 m are 160 m, so 100 m is chosen: 50 pixels. 500 ft are 152.4 m:
  // 76.2, cut to 76.
  for (const Case& c : cases) {
    const ScaleBar bar = ChooseScaleBar(c.metresPerPixel, c.maxPixels, c.units);
    EXPECT_EQ(bar.label, c.label) << c.metresPerPixel << " " << c.maxPixels;
    EXPECT_EQ(bar.pixels, c.pixels) << ToUtf8(c.label);
    EXPECT_LE(bar.pixels, c.maxPixels);
  }
  // With no room at all the bar has zero length; the search for a round length must still end.
  EXPECT_EQ(ChooseScaleBar(2, 0, DistanceUnits::kMetric).pixels, 0);
}

TEST(TrackPlotTest, TapFindsTheNearestPointWithinTheRadiusFirstOneOnTies) {
  const std::vector<PlotPoint> points = {{10, 10}, {20, 10}, {14, 10}, {16, 10}};
  // The distances from x = 19 are 9, 1, 5 and 3 pixels, so the second point wins although two
  // others are also within the radius.
  EXPECT_EQ(NearestWithin(points, 19, 10, 5), 1);
  EXPECT_EQ(NearestWithin(points, 15, 10, 5), 2);  // 14 and 16 are as near: the first
  EXPECT_EQ(NearestWithin(points, 10, 15, 5), 0);  // on the radius counts
  EXPECT_EQ(NearestWithin(points, 10, 16, 5), -1);
  EXPECT_EQ(NearestWithin({}, 0, 0, 5), -1);
}

class TrackFileTest : public ::testing::Test {
 protected:
  // The file system works inside the temporary folder. That folder is declared first, so it is
  // created before the file system and removed after the document and the file system are gone.
  TrackFileTest() : files(dir / "device", kDefaultProgramFolder, dir / "program", dir / "host") {
    platform.Install(&files, &registry);
    files.EnsureDeviceRoot();
  }
  // A tour of points (altitude in cm, flags ORed in), written as a recording writes it.
  Tour* Write(const std::vector<std::tuple<GeoPoint, std::int32_t, std::uint32_t>>& points) {
    // The document is kept in the fixture because the returned tour is a plain pointer taken from
    // it; a second Write replaces the document and ends the use of the earlier pointer.
    doc = std::make_unique<TourDocument>(nullptr, u"\\track.TUR", -1, kTourMapTour, false);
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns a pointer.
    EXPECT_GE(doc->Open(), 0);
    for (const auto& [at, altitude, flags] : points)
      EXPECT_TRUE(doc->AppendPoint(at.lon, at.lat, altitude, 0, false, flags, nullptr, true));
    doc->Close();
    return doc->tour;
  }
  testing::TempDir dir;
  testing::FakePlatform platform;
  DeviceFileSystem files;
  Registry registry;
  std::unique_ptr<TourDocument> doc;
};

TEST_F(TrackFileTest, TrackKeepsSegmentsAndHeightsAndLeavesStandAloneWaypointsOut) {
  const GeoPoint a = kCentre, b{kCentre.lon, kCentre.lat + Metres(100)}, c{kCentre.lon, kCentre.lat + Metres(300)};
  Tour* tour = Write({{a, 10000, 0},
                      {b, 14000, 0},
                      {GeoPoint{a.lon + Metres(500), a.lat}, 0, kPointStandAlone},
                      {c, kUnknownAltitude, kPointSegmentStart},
                      {GeoPoint{c.lon, c.lat + Metres(50)}, 9000, 0}});
  const std::vector<TrackSample> track = ReadTrack(tour);
  ASSERT_EQ(track.size(), 4u);
  EXPECT_EQ(track[0].position, a);
  // The first sample starts a segment although its point was written without the flag.
  EXPECT_TRUE(track[0].segmentStart);
  EXPECT_FALSE(track[1].segmentStart);
  EXPECT_NEAR(track[1].distance, 100, 0.1);
  EXPECT_EQ(track[1].altitude, 14000);
  EXPECT_TRUE(track[2].segmentStart);
  EXPECT_NEAR(track[2].distance, 100, 0.1) << "the gap to a new segment is not walked";
  EXPECT_EQ(track[2].altitude, kTrackAltitudeUnknown);
  EXPECT_NEAR(track[3].distance, 150, 0.1);
  // The target is 40 m north of c and therefore about 10 m from the last sample, which beats c
  // itself.
  EXPECT_EQ(NearestSample(track, GeoPoint{c.lon + Metres(5), c.lat + Metres(40)}), 3);
  EXPECT_TRUE(ReadTrack(nullptr).empty());
}

TEST_F(TrackFileTest, SceneDrawsTheVisibleListsAndAFoundCacheWithTheFoundSymbol) {
  files.CreateFolder(u"\\Notes");
  SetFieldNotesLocation(u"\\Notes\\geocache_visits.txt");
  TourMapList list;
  // The installed list is a local object reached through a global pointer, so it is uninstalled
  // again before the test ends.
  InstallTourMapList(&list);
  auto caches = std::make_unique<TourDocument>(nullptr, u"\\caches.TUR", -1, kTourMapCacheList, false);
  ASSERT_GE(caches->Open(), 0);
  TourPoint at{TourPoint::NoTime{}};
  at.lon = kCentre.lon;
  at.lat = kCentre.lat;
  // The returned offset identifies the waypoint when its details are stored; 0 means that nothing
  // was written.
  const std::uint32_t offset = caches->AppendWaypoint(at, kPointStandAlone, "Geocache", u"Old Mill", u"");
  ASSERT_NE(offset, 0u);
  caches->Close();
  // Taken before ReleaseTour hands the tour over to the list, since the tour is still needed for
  // its path and visibility.
  Tour* tour = caches->tour;
  list.Add(caches->ReleaseTour(), false);
  {
    // Lives in its own block, so the writer is finished and gone before the scene reads the
    // details.
    CacheDetailsWriter details(tour->path);
    CacheDetails d;
    d.code = u"GC1";
    details.Add(offset, at.lat, at.lon, d);
    ASSERT_TRUE(details.Commit());
  }

  TrackingScene scene;
  tour->SetVisible(0, false);
  scene.Refresh(nullptr);
  EXPECT_TRUE(scene.Points().empty()) << "the list is hidden";
  tour->SetVisible(1, false);
  scene.Refresh(nullptr);
  ASSERT_EQ(scene.Points().size(), 1u);
  EXPECT_EQ(scene.Points()[0].ref.name, u"Old Mill");
  EXPECT_EQ(scene.Points()[0].position, kCentre);
  EXPECT_EQ(scene.Points()[0].drawnSymbol, "Geocache");

  // A visit logged later: the tour file is unchanged, the scene follows the notes.
  FieldNotes notes(FieldNotesLocation());
  Visit found;
  // The same code as in the cache details: it is the link from the visit to the waypoint, as the
  // visit holds no position or offset.
  found.code = u"GC1";
  found.utcSeconds = 1797588300;
  ASSERT_TRUE(notes.Append(found));
  scene.Refresh(nullptr);
  ASSERT_EQ(scene.Points().size(), 1u);
  EXPECT_EQ(scene.Points()[0].drawnSymbol, kFoundSymbol);
  EXPECT_EQ(scene.Points()[0].ref.symbol, "Geocache") << "the point's own symbol stays for editing";
  InstallTourMapList(nullptr);
  SetFieldNotesLocation({});
}

TEST(TrackProfileTest, FiguresSkipUnknownHeightsAndIgnoreNoiseUnder5Metres) {
  auto at = [](std::int32_t cm) { return TrackSample{GeoPoint{}, cm, 0, false}; };
  // Ascent and descent are counted between turning points. The step to 104 m is under 5 m and does
  // not move the reference, so the climb to 140 m counts in full from 100 m: 4000. The fall from
  // 140 through 130 to 90 m gives 5000, and the rise to 126 m another 3600.
  std::vector<TrackSample> track = {at(10000), at(kTrackAltitudeUnknown),
                                    at(10400),            // +4 m: noise
                                    at(14000),            // +40 m from 100
                                    at(13000), at(9000),  // -50 m
                                    at(12600)};           // +36 m
  // The length is read from the last sample's running distance, not added up from the positions,
  // which are all the same here.
  track.back().distance = 1234;
  const TrackProfileStats stats = ProfileStatsOf(track);
  ASSERT_TRUE(stats.haveAltitude);
  EXPECT_EQ(stats.minAltitude, 9000);
  EXPECT_EQ(stats.maxAltitude, 14000);
  EXPECT_EQ(stats.ascent, 4000 + 3600);
  EXPECT_EQ(stats.descent, 5000);
  EXPECT_EQ(stats.length, 1234);
  EXPECT_FALSE(ProfileStatsOf({at(kTrackAltitudeUnknown)}).haveAltitude);
}

}  // namespace
}  // namespace qf
