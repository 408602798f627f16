// Every KML file of the shared samples imports: the parse succeeds, each
// stored waypoint's texts read back the same through the walk and through
// ReadPointTexts, every name is one the file holds, and every placemark
// point with a three-number tuple became at least one waypoint (exactly
// one when the file has no lines).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KmlImportTestSupport.h"

namespace qf::testing {
namespace {

std::vector<std::filesystem::path> SampleFiles(const char* folder, const char* extension) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path shared = SharedTestData();
  if (shared.empty() || !std::filesystem::is_directory(shared / "real" / folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(shared / "real" / folder))
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Point elements whose first coordinate tuple has three numbers, counted
// on the raw text.
std::size_t PointsWithAltitude(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("<Point"); at != std::string::npos; at = text.find("<Point", at + 1)) {
    const std::size_t start = text.find("<coordinates>", at);
    const std::size_t end = text.find("</coordinates>", start);
    const std::size_t close = text.find("</Point>", at);
    if (start == std::string::npos || end == std::string::npos || end > close) continue;
    std::string tuple = text.substr(start + 13, end - start - 13);
    const std::size_t first = tuple.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) continue;
    tuple = tuple.substr(first, tuple.find_first_of(" \t\r\n", first) - first);
    if (std::count(tuple.begin(), tuple.end(), ',') >= 2) ++count;
  }
  return count;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

TEST(KmlImportRealFiles, EverySampleImports) {
  const auto files = SampleFiles("kml", ".kml");
  if (files.empty()) GTEST_SKIP() << "no shared KML samples";
  std::size_t total = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = ReadFileBytes(file);
    ReaderEnv env;
    EXPECT_TRUE(env.Kml(file));
    const std::int32_t waypoints = env.kml->Waypoints();
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(waypoints));
    for (const ReadBackPoint& p : stored) {
      EXPECT_TRUE(p.annotated);
      const std::string name = ToUtf8(p.name);
      EXPECT_TRUE(text.find(name) != std::string::npos || text.find(Escaped(name)) != std::string::npos) << name;
    }
    const std::size_t points = PointsWithAltitude(text);
    const bool hasLines = text.find("<LineString") != std::string::npos || text.find("<Polygon") != std::string::npos;
    if (hasLines)
      EXPECT_GE(stored.size(), points);
    else
      EXPECT_EQ(stored.size(), points);
    total += points;
  }
  // Not a vacuous run: the samples hold placemarks with altitudes.
  EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace qf::testing
