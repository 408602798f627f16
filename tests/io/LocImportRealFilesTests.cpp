// Every LOC file of the shared samples imports with the waypoints gpsbabel
// reads from it: the same count, and per waypoint the name text (gpsbabel's
// description), the type, the position, and as description the link (or
// the id when the waypoint has no link). Skipped without gpsbabel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KmlImportTestSupport.h"
#include "geo/Geo.h"
#include "support/Program.h"

namespace qf::testing {
namespace {

std::vector<std::filesystem::path> LocSamples() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path shared = SharedTestData();
  if (shared.empty() || !std::filesystem::is_directory(shared / "real" / "loc")) return files;
  for (const auto& entry : std::filesystem::directory_iterator(shared / "real" / "loc"))
    if (entry.is_regular_file() && entry.path().extension() == ".loc") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(LocImportRealFiles, EverySampleMatchesGpsbabel) {
  const auto files = LocSamples();
  if (files.empty()) GTEST_SKIP() << "no shared LOC samples";
  if (!HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<CsvRow> expected = GpsbabelWaypoints("geo", file);
    ASSERT_FALSE(expected.empty());
    ReaderEnv env;
    EXPECT_TRUE(env.Loc(file));
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const std::string id = Column(expected[i], "Name"), url = Column(expected[i], "URL");
      SCOPED_TRACE(id);
      // gpsbabel gives the name text as the description.
      EXPECT_EQ(ToUtf8(stored[i].name), Column(expected[i], "Description"));
      EXPECT_EQ(stored[i].symbol, Column(expected[i], "Symbol"));
      EXPECT_EQ(ToUtf8(stored[i].description), url.empty() ? id : url);
      // gpsbabel prints six decimals: within 1e-6 degree.
      EXPECT_NEAR(stored[i].point.lat, std::strtod(expected[i].at("Latitude").c_str(), nullptr) * kDegreesToGeo, 2.0);
      EXPECT_NEAR(stored[i].point.lon, std::strtod(expected[i].at("Longitude").c_str(), nullptr) * kDegreesToGeo, 2.0);
    }
  }
}

TEST(LocImportRealFiles, EverySampleImportsInSmallBlocks) {
  const auto files = LocSamples();
  if (files.empty()) GTEST_SKIP() << "no shared LOC samples";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    ReaderEnv whole, pieces;
    EXPECT_TRUE(whole.Loc(file));
    EXPECT_TRUE(pieces.Loc(file, 3));
    const auto a = whole.Stored();
    const auto b = pieces.Stored();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_FALSE(a.empty());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].name, b[i].name);
      EXPECT_EQ(a[i].description, b[i].description);
      EXPECT_EQ(a[i].symbol, b[i].symbol);
      EXPECT_EQ(a[i].point.lat, b[i].point.lat);
    }
  }
}

}  // namespace
}  // namespace qf::testing
