// The navigator's import on a full disk: the cache list it would replace
// stays as it was, in the file and in the tour list, and the user sees one
// message box, not one per waypoint.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ImportDriverTestSupport.h"
#include "io/ImportDriver.h"
#include "support/SmallVolume.h"
#include "tours/TourMapList.h"

namespace qf::testing {
namespace {

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Caches(int n) {
  std::string gpx = "<gpx>\n";
  for (int i = 0; i < n; ++i)
    gpx += "<wpt lat=\"47." + std::to_string(1000 + i) + "\" lon=\"11.25\"><name>GC" + std::to_string(i) +
           "</name><desc>Cache number " + std::to_string(i) + " by the old mill</desc></wpt>\n";
  return gpx + "</gpx>\n";
}

TEST(ImportFullDisk, OneMessageAndThePreviousListStays) {
  SmallVolume volume(96 * 1024);
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
  ImportEnv env;
  // The card holds the lists; the sources lie elsewhere (reached by a link)
  // so that only the import's writes meet the full disk.
  ASSERT_TRUE(env.fs.AddMount(u"\\Storage Card", volume.path(), false));
  const std::filesystem::path few = env.Host("few.gpx"), many = env.Host("many.gpx");
  WriteBytes(few, Caches(100));
  WriteBytes(many, Caches(1200));
  std::filesystem::create_symlink(few, volume / "caches.gpx");
  ASSERT_EQ(env.driver->ImportFile(u"\\Storage Card\\caches.gpx", false).status, ImportStatus::Started);
  env.driver->WaitForImports();
  ASSERT_EQ(env.ErrorBoxes().size(), 0u);
  const std::string before = ReadFileBytes(volume / "caches.TUR");
  ASSERT_EQ(env.Walk(u"\\Storage Card\\caches.TUR").size(), 100u);

  std::filesystem::remove(volume / "caches.gpx");
  std::filesystem::create_symlink(many, volume / "caches.gpx");
  const std::size_t shownBefore = env.platform.messageBoxes.shown().size();
  ASSERT_EQ(env.driver->ImportFile(u"\\Storage Card\\caches.gpx", false).status, ImportStatus::Started);
  env.driver->WaitForImports();
  const auto shown = env.platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), shownBefore + 1);
  EXPECT_EQ(shown.back().text,
            u"Error while writing file \\Storage Card\\caches.TUR!\r\nThe list kept its previous content.");
  EXPECT_EQ(shown.back().icon, MessageIcon::Error);
  EXPECT_EQ(ReadFileBytes(volume / "caches.TUR"), before);
  EXPECT_EQ(volume.Listing(), "caches.TUR\ncaches.gpx\n");

  const auto tours = env.listener.tours();
  ASSERT_EQ(tours.size(), 2u);
  EXPECT_TRUE(tours[1].writeFailed);
  EXPECT_FALSE(tours[1].replaced);
  // The listed tour describes the list that stayed.
  EXPECT_EQ(env.Walk(u"\\Storage Card\\caches.TUR").size(), 100u);
  EXPECT_NE(env.list.FindByPath(kTourMapCacheList, u"\\Storage Card\\caches.TUR"), nullptr);
}

// n waypoints in the given format, each with a name and a description, so
// that the list they make outgrows a small volume early in the file.
std::string Waypoints(const std::string& extension, int n) {
  std::string out = extension == "gpx"   ? "<gpx>\n"
                    : extension == "kml" ? "<kml><Document>\n"
                    : extension == "loc" ? "<loc version=\"1.0\">\n"
                                         : "";
  for (int i = 0; i < n; ++i) {
    const std::string lat = "47." + std::to_string(1000 + i), number = std::to_string(i);
    if (extension == "gpx") {
      out += "<wpt lat=\"" + lat + "\" lon=\"11.25\"><name>GC" + number + "</name><desc>Cache number " + number +
             " by the old mill</desc></wpt>\n";
    } else if (extension == "kml") {
      out += "<Placemark><name>GC" + number + "</name><description>Cache number " + number +
             " by the old mill</description><Point><coordinates>11.25," + lat +
             ",0</coordinates></Point></Placemark>\n";
    } else if (extension == "loc") {
      out += "<waypoint><name id=\"GC" + number + "\">Cache number " + number + " by the old mill</name><coord lat=\"" +
             lat + "\" lon=\"11.25\"/></waypoint>\n";
    } else {
      out += lat + ", 11.25, 512.5, 12.5, 2009/11/16, 07:05:00, Geocache, GC" + number + ", Cache number " + number +
             " by the old mill\r\n";
    }
  }
  return out + (extension == "gpx"   ? "</gpx>\n"
                : extension == "kml" ? "</Document></kml>\n"
                : extension == "loc" ? "</loc>\n"
                                     : "");
}

// Once a write failed the new list is thrown away, so the import stops
// reading: the progress bar ends where the disk filled, not at the end of
// the file, and the one message says what happened.
TEST(ImportFullDisk, AWriteFailureEndsTheParse) {
  for (const std::string extension : {"gpx", "kml", "loc", "txt"}) {
    SCOPED_TRACE(extension);
    SmallVolume volume(64 * 1024);
    if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
    ImportEnv env;
    ASSERT_TRUE(env.fs.AddMount(u"\\Storage Card", volume.path(), false));
    const std::filesystem::path source = env.Host("caches." + extension);
    WriteBytes(source, Waypoints(extension, 4000));
    std::filesystem::create_symlink(source, volume / ("caches." + extension));
    ASSERT_EQ(env.driver->ImportFile(FromUtf8("\\Storage Card\\caches." + extension), false).status,
              ImportStatus::Started);
    env.driver->WaitForImports();

    const auto shown = env.platform.messageBoxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"Error while writing file \\Storage Card\\caches.TUR!\r\nNothing was stored.");
    const auto windows = env.platform.progress.created();
    ASSERT_EQ(windows.size(), 1u);
    const std::vector<int> percents = windows[0].window->percents();
    ASSERT_FALSE(percents.empty());
    EXPECT_LT(percents.back(), 50);
    const auto tours = env.listener.tours();
    ASSERT_EQ(tours.size(), 1u);
    EXPECT_TRUE(tours[0].writeFailed);
    EXPECT_EQ(volume.Listing(), "caches." + extension + "\n");
  }
}

}  // namespace
}  // namespace qf::testing
