// Third-party GPX files and generated pocket queries: every file imports
// without a crash, and what the reader stores matches what gpsbabel reads
// from the same file (count and positions of the waypoints; for Groundspeak
// caches also the cache names).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "GpxImportTestSupport.h"
#include "bench/PocketQuery.h"
#include "support/Program.h"
#include "support/TempDir.h"
#include "tools/ToolRunner.h"

namespace qf::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kGeoPerDegree = 1745329.2519943295;

void ExpectSamePosition(const ReadBackPoint& w, double lat, double lon) {
  // gpsbabel prints six decimals; the reader truncates to 1e-8 radian.
  EXPECT_NEAR(w.point.lat / kGeoPerDegree, lat, 2e-6);
  EXPECT_NEAR(w.point.lon / kGeoPerDegree, lon, 2e-6);
}

std::vector<fs::path> RealGpxFiles() {
  std::vector<fs::path> files;
  const fs::path root = SharedTestData();
  if (root.empty() || !fs::is_directory(root / "real")) return files;
  // Every GPX file of the samples, also those beside other formats.
  for (const auto& entry : fs::recursive_directory_iterator(root / "real"))
    if (entry.is_regular_file() && entry.path().extension() == ".gpx") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(GpxImportRealFiles, EveryFileImportsAndMatchesGpsbabel) {
  const auto files = RealGpxFiles();
  if (files.empty()) GTEST_SKIP() << "shared test data not found";
  const bool babel = HaveProgram("gpsbabel");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    GpxImportEnv env;
    const bool wellFormed = env.ImportFile(file);
    ASSERT_TRUE(env.reader);
    const std::int32_t counted = env.reader->Waypoints();
    const auto stored = env.Stored();
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(counted));
    EXPECT_EQ(env.unannotated, 0u);
    if (!wellFormed || !babel) continue;
    const auto rows = GpsbabelWaypoints("gpx", file);
    ASSERT_EQ(stored.size(), rows.size());
    const bool geocaches = file.parent_path().filename() == "groundspeak";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ExpectSamePosition(stored[i], std::atof(rows[i].at("Latitude").c_str()),
                         std::atof(rows[i].at("Longitude").c_str()));
      if (geocaches) {
        // gpsbabel gives a cache's name as its description.
        EXPECT_EQ(ToUtf8(stored[i].name), Column(rows[i], "Description"));
        EXPECT_EQ(stored[i].symbol, Column(rows[i], "Symbol"));
        // A hint header only before a hint that says something.
        const std::size_t hint = stored[i].description.find(u"HINT: ");
        if (hint != WString::npos) {
          EXPECT_NE(stored[i].description.find_first_not_of(u" \t\r\n", hint + 6), WString::npos);
        }
      } else {
        // A waypoint's own name, never a text from outside it. gpsbabel
        // makes up "WPT" and three digits for a waypoint without one.
        const std::string name = Column(rows[i], "Name");
        const bool madeUp = name.size() == 6 && name.rfind("WPT", 0) == 0 &&
                            std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!madeUp || !stored[i].name.empty()) {
          EXPECT_EQ(ToUtf8(stored[i].name), name);
        }
      }
      // The height where the waypoint has one (gpsbabel rounds it to a
      // tenth of a metre), unknown where it has none.
      const std::string altitude = Column(rows[i], "Altitude");
      if (altitude.empty())
        EXPECT_EQ(stored[i].point.altitude, kUnknownAltitude);
      else
        EXPECT_NEAR(stored[i].point.altitude, std::atof(altitude.c_str()) * 100, 5.0);
    }
  }
  if (!babel) GTEST_SKIP() << "gpsbabel not installed: files imported, not compared";
}

// Positions in degrees, in the order a file holds them.
using Positions = std::vector<std::pair<double, double>>;

Positions PositionsOf(const std::vector<CsvRow>& rows) {
  Positions out;
  for (const CsvRow& row : rows)
    out.emplace_back(std::atof(Column(row, "Latitude").c_str()), std::atof(Column(row, "Longitude").c_str()));
  return out;
}

// ours keeps the file's order: an interleaving of gpsbabel's track points
// and route points, each in order, within gpsbabel's six decimals.
void ExpectInterleaving(const Positions& ours, const Positions& tracks, const Positions& routes) {
  ASSERT_EQ(ours.size(), tracks.size() + routes.size());
  auto same = [](const std::pair<double, double>& a, const std::pair<double, double>& b) {
    return std::abs(a.first - b.first) < 2e-6 && std::abs(a.second - b.second) < 2e-6;
  };
  std::size_t t = 0, r = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (t < tracks.size() && same(ours[i], tracks[t]))
      ++t;
    else if (r < routes.size() && same(ours[i], routes[r]))
      ++r;
    else
      ADD_FAILURE() << "point " << i << " is neither the next track point nor the next route point";
  }
}

// The shared samples that hold tracks or routes.
std::vector<fs::path> RealTrackFiles() {
  std::vector<fs::path> out;
  for (const fs::path& file : RealGpxFiles()) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("<trkpt") != std::string::npos || text.find("<rtept") != std::string::npos) out.push_back(file);
  }
  return out;
}

TEST(GpxImportRealFiles, TracksAndRoutesKeepEveryPointGpsbabelReads) {
  const auto files = RealTrackFiles();
  if (files.size() < 10) GTEST_SKIP() << "shared test data not found";
  if (!HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel not installed";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    GpxImportEnv env;
    env.readTracks = true;
    if (!env.ImportFile(file)) continue;  // broken files: the waypoint test covers them
    const auto counted = static_cast<std::size_t>(env.reader->TrackPoints());
    Positions ours;
    for (const ReadBackPoint& p : env.Stored())
      if (!p.annotated) ours.emplace_back(p.point.lat / kGeoPerDegree, p.point.lon / kGeoPerDegree);
    EXPECT_EQ(ours.size(), counted);
    ExpectInterleaving(ours, PositionsOf(GpsbabelPoints("-t", "gpx", file)),
                       PositionsOf(GpsbabelPoints("-r", "gpx", file)));
  }
}

// Imported and exported again by the tool, a file's tracks and routes come
// back as one track with every point, in a file the GPX 1.1 schema accepts.
TEST(GpxImportRealFiles, TracksSurviveARoundTripThroughTheTool) {
  const auto files = RealTrackFiles();
  if (files.size() < 10) GTEST_SKIP() << "shared test data not found";
  if (!HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel not installed";
  const fs::path schema = SharedTestData() / "real/xsd/gpx/topografix/gpx11.xsd";
  const bool validate = HaveProgram("xmllint") && fs::exists(schema);
  TempDir dir;
  int n = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const fs::path copy = dir / ("t" + std::to_string(n++) + ".gpx");
    fs::copy_file(file, copy);
    if (RunTool({"import", copy.string()}).exitCode != 0) continue;  // broken files
    fs::path tour = copy;
    tour.replace_extension(".TUR");
    const fs::path out = dir / "out";
    const ProgramResult exported = RunTool({"export", tour.string(), "--gpx", "--to", out.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    fs::path gpx = out / copy.filename();
    gpx.replace_extension(".GPX");
    ExpectInterleaving(PositionsOf(GpsbabelPoints("-t", "gpx", gpx)), PositionsOf(GpsbabelPoints("-t", "gpx", file)),
                       PositionsOf(GpsbabelPoints("-r", "gpx", file)));
    if (validate) {
      const ProgramResult check = RunProgram("xmllint", {"--noout", "--schema", schema.string(), gpx.string()});
      EXPECT_EQ(check.exitCode, 0) << check.err;
    }
  }
}

std::string Unescaped(std::string s) {
  for (std::size_t at; (at = s.find("&amp;")) != std::string::npos;) s.replace(at, 5, "&");
  return s;
}

TEST(GpxImportRealFiles, GeneratedPocketQueryMatchesItsCachesAndGpsbabel) {
  GpxImportEnv env;
  const fs::path file = env.Host("pq.gpx");
  std::vector<bench::PocketQueryCache> caches;
  {
    std::ofstream out(file, std::ios::binary);
    bench::PocketQueryWriter writer(42);
    writer.Header(out);
    for (int i = 0; i < 300; ++i) caches.push_back(writer.Cache(out));
    writer.Footer(out);
  }
  ASSERT_TRUE(env.ImportFile(file));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), caches.size());
  for (std::size_t i = 0; i < caches.size(); ++i) {
    SCOPED_TRACE(caches[i].code);
    EXPECT_EQ(ToUtf8(stored[i].name), Unescaped(caches[i].name));
    EXPECT_EQ(stored[i].symbol, "Geocache");
    ExpectSamePosition(stored[i], caches[i].lat, caches[i].lon);
    EXPECT_EQ(stored[i].description.rfind(u"<p>", 0), 0u);
    EXPECT_NE(stored[i].description.find(u"</p>\r\n<p>"), WString::npos);
    EXPECT_NE(stored[i].description.find(u"\r\n\r\nHINT: "), WString::npos);
  }

  if (!HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel not installed";
  const auto rows = GpsbabelWaypoints("gpx", file);
  ASSERT_EQ(rows.size(), stored.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ToUtf8(stored[i].name), Column(rows[i], "Description"));
    ExpectSamePosition(stored[i], std::atof(rows[i].at("Latitude").c_str()),
                       std::atof(rows[i].at("Longitude").c_str()));
  }
}

}  // namespace
}  // namespace qf::testing
