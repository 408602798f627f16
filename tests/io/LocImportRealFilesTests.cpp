// Every LOC file of the shared samples imports with the waypoints gpsbabel
// reads from it: the same count, and per waypoint the name text (gpsbabel's
// description), the type, the position, and as description the link (or
// the id when the waypoint has no link). Skipped without gpsbabel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KmlImportTestSupport.h"
#include "geo/Geo.h"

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

bool HaveGpsbabel() { return std::system("command -v gpsbabel >/dev/null 2>&1") == 0; }

std::string Run(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// One CSV line: fields separated by commas, quoted fields with "" inside.
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

struct BabelWaypoint {
  double lat = 0, lon = 0;
  std::string id, name, symbol, url;
};

std::vector<BabelWaypoint> Gpsbabel(const std::filesystem::path& file) {
  const std::string csv = Run("gpsbabel -i geo -f '" + file.string() + "' -o unicsv -F - 2>/dev/null");
  std::vector<BabelWaypoint> out;
  std::vector<std::string> header;
  std::size_t start = 0;
  while (start < csv.size()) {
    const std::size_t end = csv.find('\n', start);
    const std::string line = csv.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? csv.size() : end + 1;
    if (line.empty()) continue;
    const std::vector<std::string> fields = CsvFields(line);
    if (header.empty()) {
      header = fields;
      continue;
    }
    BabelWaypoint w;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) {
      if (header[i] == "Latitude") w.lat = std::strtod(fields[i].c_str(), nullptr);
      if (header[i] == "Longitude") w.lon = std::strtod(fields[i].c_str(), nullptr);
      if (header[i] == "Name") w.id = fields[i];
      if (header[i] == "Description") w.name = fields[i];
      if (header[i] == "Symbol") w.symbol = fields[i];
      if (header[i] == "URL") w.url = fields[i];
    }
    out.push_back(w);
  }
  return out;
}

TEST(LocImportRealFiles, EverySampleMatchesGpsbabel) {
  const auto files = LocSamples();
  if (files.empty()) GTEST_SKIP() << "no shared LOC samples";
  if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<BabelWaypoint> expected = Gpsbabel(file);
    ASSERT_FALSE(expected.empty());
    ReaderEnv env;
    EXPECT_TRUE(env.Loc(file));
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      SCOPED_TRACE(expected[i].id);
      EXPECT_EQ(ToUtf8(stored[i].name), expected[i].name);
      EXPECT_EQ(stored[i].symbol, expected[i].symbol);
      EXPECT_EQ(ToUtf8(stored[i].description), expected[i].url.empty() ? expected[i].id : expected[i].url);
      // gpsbabel prints six decimals: within 1e-6 degree.
      EXPECT_NEAR(stored[i].point.lat, expected[i].lat * kDegreesToGeo, 2.0);
      EXPECT_NEAR(stored[i].point.lon, expected[i].lon * kDegreesToGeo, 2.0);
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
