// KML files through the import driver: the importer's progress window, its
// error box (caption and text), the summary and the tour handed on with
// what was stored.

#include <gtest/gtest.h>

#include <string>

#include "ImportDriverTestSupport.h"
#include "KmlImportTestSupport.h"

namespace qf::testing {
namespace {

// Each test writes a KML file into its own environment, starts the import with ImportFile and
// calls WaitForImports before checking any outcome, because Started only says that the work has
// begun. The results come from what the test platform recorded (progress windows, error boxes,
// summaries) and from the tours passed to the listener. One file is sound; the other breaks off
// but still yields a waypoint.
TEST(KmlImportDriver, KmlFileBecomesATourWithItsWaypoints) {
  ImportEnv env;
  // B comes first in the file but lies by the line's second vertex (10.1), A by its first (10.0),
  // so the stored order must be A, B.
  const WString path = env.Write("route.kml", Kml(Placemark("B", "10.1,47.001,0") + Placemark("A", "10.0,47.001,0") +
                                                  LineString("10.0,47.0,0 10.1,47.0,0 ")));
  const ImportResult result = env.driver->ImportFile(path, false);
  ASSERT_EQ(result.status, ImportStatus::Started);
  env.driver->WaitForImports();

  const auto windows = env.platform.progress.created();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].initialText, u"Importing KML file...");
  EXPECT_FALSE(windows[0].withOwner);
  EXPECT_TRUE(windows[0].window->Closed());
  EXPECT_EQ(env.Summaries(), (std::vector<WString>{u"0 track points and 2 waypoints/POI's imported!"}));
  EXPECT_TRUE(env.ErrorBoxes().empty());

  const auto tours = env.listener.tours();
  ASSERT_EQ(tours.size(), 1u);
  EXPECT_EQ(tours[0].waypoints, 2);
  const auto points = env.Walk(tours[0].tourPath);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].name, u"A");
  EXPECT_EQ(points[1].name, u"B");
}

TEST(KmlImportDriver, BrokenKmlShowsItsErrorBoxThenTheSummary) {
  ImportEnv env;
  const WString path = env.Write("cut.kml", "<kml>\n" + Placemark("A", "1,1,0") + "<Placemark><name>B</na");
  ASSERT_EQ(env.driver->ImportFile(path, false).status, ImportStatus::Started);
  env.driver->WaitForImports();
  const auto errors = env.ErrorBoxes();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].caption, u"KML Import");
  EXPECT_EQ(errors[0].text.rfind(u"Error 0x", 0), 0u);
  EXPECT_NE(errors[0].text.find(u", line 3, byte "), WString::npos);
  EXPECT_TRUE(errors[0].topMost);
  EXPECT_TRUE(errors[0].withoutOwner);
  EXPECT_EQ(env.Summaries(), (std::vector<WString>{u"0 track points and 1 waypoints/POI's imported!"}));
}

}  // namespace
}  // namespace qf::testing
