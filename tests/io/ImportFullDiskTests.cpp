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

}  // namespace
}  // namespace qf::testing
