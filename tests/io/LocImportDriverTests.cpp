// LOC files through the import driver: the progress window, the error box,
// the summary and the cache list handed on.

#include <gtest/gtest.h>

#include <string>

#include "ImportDriverTestSupport.h"

namespace qf::testing {
namespace {

// Two LOC files, one whole and one cut short, go through the import driver, and the tests check
// what the user and the import listener get to see. ImportFile only starts the work, so
// WaitForImports has to return before windows, summaries, error boxes or tours are read. kLoc
// feeds both tests: its first waypoint has a type and a link, its second has neither.
constexpr char kLoc[] =
    "<?xml version=\"1.0\"?><loc version=\"1.0\" src=\"test\">"
    "<waypoint><name id=\"GC1\"><![CDATA[Old Mill]]></name><coord lat=\"47.5\" lon=\"11.25\"/>"
    "<type>Geocache</type><link text=\"Cache Details\">http://example.com/GC1</link></waypoint>"
    "<waypoint><name id=\"GC2\">Bridge</name><coord lat=\"47.6\" lon=\"11.3\"/></waypoint></loc>";

TEST(LocImportDriver, LocFileBecomesACacheList) {
  ImportEnv env;
  const WString path = env.Write("caches.loc", kLoc);
  ASSERT_EQ(env.driver->ImportFile(path, false).status, ImportStatus::Started);
  env.driver->WaitForImports();
  const auto windows = env.platform.progress.created();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].initialText, u"Importing LOC file...");
  EXPECT_EQ(env.Summaries(), (std::vector<WString>{u"0 track points and 2 waypoints/POI's imported!"}));
  const auto tours = env.listener.tours();
  ASSERT_EQ(tours.size(), 1u);
  ASSERT_NE(tours[0].tour, nullptr);
  EXPECT_EQ(tours[0].tour->type, kTourMapCacheList);
  const auto points = env.Walk(tours[0].tourPath);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].name, u"Old Mill");
  EXPECT_EQ(points[0].symbol, "Geocache");
  // The second waypoint has no type element, so its symbol is "!".
  EXPECT_EQ(points[1].symbol, "!");
}

TEST(LocImportDriver, BrokenLocShowsErrorLocFile) {
  ImportEnv env;
  std::string cut = kLoc;
  // The 20 characters kept are <waypoint><name id=" and so the text ends inside an attribute
  // value, after GC1 is complete.
  cut.resize(cut.find("<waypoint><name id=\"GC2\">") + 20);
  const WString path = env.Write("cut.loc", cut);
  ASSERT_EQ(env.driver->ImportFile(path, false).status, ImportStatus::Started);
  env.driver->WaitForImports();
  const auto errors = env.ErrorBoxes();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].caption, u"Tour Import");
  EXPECT_EQ(errors[0].text, u"Error LOC file");
  // The summary still appears after the error and counts GC1, which was finished before the break.
  EXPECT_EQ(env.Summaries(), (std::vector<WString>{u"0 track points and 1 waypoints/POI's imported!"}));
}

}  // namespace
}  // namespace qf::testing
