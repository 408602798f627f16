// The GPX importer run by the import driver: worker, progress window,
// error box, summary and the tour handed on.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "GpxImportTestSupport.h"
#include "io/ImportDriverTestSupport.h"

namespace qf {
namespace {

// Each waypoint takes four lines, with latitudes 47.0, 47.1 and 47.2 and names GC0 to GC2. The
// cut-file test depends on this layout: it searches for GC2 and expects a fixed line number in the
// error.
std::string ThreeCaches() {
  std::string body;
  for (int i = 0; i < 3; ++i) {
    body += "<wpt lat=\"47." + std::to_string(i) + "\" lon=\"11\">\n<name>GC" + std::to_string(i) +
            "</name>\n<sym>Geocache</sym>\n</wpt>\n";
  }
  return testing::Gpx(body);
}

TEST(GpxImportDriver, CompleteFileShowsProgressAndOneSummary) {
  testing::ImportEnv env;
  const WString source = env.Write("caches.gpx", ThreeCaches());
  EXPECT_EQ(env.driver->ImportFile(source, false).status, ImportStatus::Started);
  // ImportFile only reports that the import has started, so everything below may be read only
  // after this wait.
  env.driver->WaitForImports();

  const auto boxes = env.platform.messageBoxes.shown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Tour Import");
  EXPECT_EQ(boxes[0].text, u"0 track points and 3 waypoints/POI's imported!");

  const auto windows = env.platform.progress.created();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].initialText, u"Importing GPX file...");
  EXPECT_FALSE(windows[0].withOwner);
  EXPECT_TRUE(windows[0].window->Closed());
  // The percentages may repeat but never fall, and the last one must lie in 81 to 100; reaching
  // exactly 100 is not required. The check for an empty list comes first because back() needs an
  // element.
  const std::vector<int> percents = windows[0].window->percents();
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GT(percents.back(), 80);
  EXPECT_LE(percents.back(), 100);

  const auto tours = env.listener.tours();
  ASSERT_EQ(tours.size(), 1u);
  EXPECT_EQ(tours[0].waypoints, 3);
  EXPECT_FALSE(tours[0].errorReported);
  const auto points = env.Walk(u"\\caches.TUR");
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[2].name, u"GC2");
  EXPECT_EQ(points[2].symbol, "Geocache");
}

TEST(GpxImportDriver, CutFileShowsErrorThenSummaryOfWhatWasStored) {
  testing::ImportEnv env;
  const std::string whole = ThreeCaches();
  // Adding 4 keeps just "<nam", so the text ends inside a tag while the third waypoint is still
  // open.
  const WString source = env.Write("cut.gpx", whole.substr(0, whole.find("<name>GC2") + 4));
  EXPECT_EQ(env.driver->ImportFile(source, false).status, ImportStatus::Started);
  env.driver->WaitForImports();

  const auto boxes = env.platform.messageBoxes.shown();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, u"Tour Import");
  EXPECT_TRUE(boxes[0].topMost);
  EXPECT_TRUE(boxes[0].withoutOwner);
  EXPECT_EQ(boxes[0].text, u"Error GPS file!\r\nLine=12 Column=0, err=5, unclosed token");
  EXPECT_EQ(boxes[1].text, u"0 track points and 2 waypoints/POI's imported!");

  const auto tours = env.listener.tours();
  ASSERT_EQ(tours.size(), 1u);
  EXPECT_TRUE(tours[0].errorReported);
  // The two waypoints closed before the cut stay in the tour; the open third one is dropped.
  EXPECT_EQ(env.Walk(u"\\cut.TUR").size(), 2u);
}

TEST(GpxImportDriver, TrackPointsAreCountedInTheSummaryUnlessTracksAreOff) {
  // Two track points and one route point make the 3 in the summary, so the switch covers routes as
  // well as tracks.
  const std::string walk = testing::Gpx(
      "<wpt lat=\"47\" lon=\"11\"><name>GC1</name></wpt>\n"
      "<trk><trkseg><trkpt lat=\"47.1\" lon=\"11\"/><trkpt lat=\"47.2\" lon=\"11\"/></trkseg></trk>\n"
      "<rte><rtept lat=\"47.3\" lon=\"11\"/></rte>\n");
  for (bool tracks : {true, false}) {
    SCOPED_TRACE(tracks);
    // A fresh environment for each pass keeps the box count at one and the tour free of the other
    // pass's points.
    testing::ImportEnv env;
    env.driver->gpxTracks = tracks;
    const WString source = env.Write("walk.gpx", walk);
    EXPECT_EQ(env.driver->ImportFile(source, false).status, ImportStatus::Started);
    env.driver->WaitForImports();
    const auto boxes = env.platform.messageBoxes.shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, tracks ? u"3 track points and 1 waypoints/POI's imported!"
                                    : u"0 track points and 1 waypoints/POI's imported!");
    // With tracks on, the tour holds 3 points plus 1 waypoint; with tracks off, only the waypoint.
    EXPECT_EQ(env.Walk(u"\\walk.TUR").size(), tracks ? 4u : 1u);
  }
}

}  // namespace
}  // namespace qf
