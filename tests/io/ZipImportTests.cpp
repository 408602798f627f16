// Zipped pocket queries through the import driver: archives built here with
// libzip from a generated pocket query split into its caches member and its
// "-wpts.gpx" member; broken archives and a member bomb.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/PocketQuery.h"
#include "GpxImportTestSupport.h"
#include "io/CacheDetails.h"
#include "io/ImportDriverTestSupport.h"
#include "io/ZipImport.h"
#include "support/Program.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
constexpr double kGeoPerDegree = 1745329.2519943295;

// Writes a zip archive of (name, bytes) members, deflated.
void WriteZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& [name, bytes] : members) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct AdditionalWaypoint {
  std::string code;  // "PK..." / "ST..." / "FN..."
  double lat = 0, lon = 0;
};

// A pocket query: the caches member and the waypoints member. Some caches
// get a parking, a stage and a final, listed out of cache order; two
// waypoints belong to no cache of the query; a code in lower case still
// matches.
struct PocketQuery {
  std::string caches;
  std::string waypoints;
  std::vector<bench::PocketQueryCache> cacheList;
  std::vector<AdditionalWaypoint> waypointList;
};

std::string WaypointXml(const AdditionalWaypoint& w, const char* kind) {
  char position[96];
  std::snprintf(position, sizeof position, "  <wpt lat=\"%.6f\" lon=\"%.6f\">\r\n", w.lat, w.lon);
  return std::string(position) + "    <time>2009-11-16T07:05:00</time>\r\n    <name>" + w.code +
         "</name>\r\n    <cmt>Look behind the fence</cmt>\r\n    <desc>" + kind + "</desc>\r\n    <sym>" + kind +
         "</sym>\r\n    <type>Waypoint|" + kind + "</type>\r\n  </wpt>\r\n";
}

// At least four caches.
PocketQuery MakePocketQuery(int cacheCount) {
  PocketQuery pq;
  bench::PocketQueryWriter writer(20);
  std::ostringstream caches;
  writer.Header(caches);
  for (int i = 0; i < cacheCount; ++i) pq.cacheList.push_back(writer.Cache(caches));
  writer.Footer(caches);
  pq.caches = caches.str();

  std::ostringstream w;
  writer.Header(w);
  const auto add = [&](const std::string& prefix, int cache, const char* kind, double shift) {
    const bench::PocketQueryCache& c = pq.cacheList[static_cast<std::size_t>(cache)];
    AdditionalWaypoint a{prefix + c.code.substr(2), c.lat + shift, c.lon - shift};
    w << WaypointXml(a, kind);
    pq.waypointList.push_back(a);
  };
  add("FN", 3, "Final Location", 0.001);
  add("PK", 1, "Parking Area", 0.002);
  w << WaypointXml({"PKZZZZ9", 48.5, 11.5}, "Parking Area");
  pq.waypointList.push_back({"PKZZZZ9", 48.5, 11.5});
  add("ST", 3, "Stages of a Multicache", 0.003);
  add("PK", 3, "Parking Area", 0.004);
  std::string lower = "st" + pq.cacheList[0].code.substr(2);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  AdditionalWaypoint l{lower, pq.cacheList[0].lat + 0.005, pq.cacheList[0].lon};
  w << WaypointXml(l, "Stages of a Multicache");
  pq.waypointList.push_back(l);
  w << WaypointXml({"Q", 48.6, 11.6}, "Trailhead");
  pq.waypointList.push_back({"Q", 48.6, 11.6});
  writer.Footer(w);
  pq.waypoints = w.str();
  return pq;
}

class ZipImport : public ::testing::Test {
 protected:
  // Imports a device file and waits for the end.
  void Import(const WString& source) {
    ASSERT_EQ(env.driver->ImportFile(source, false).status, ImportStatus::Started);
    env.driver->WaitForImports();
  }
  fs::path Host(const std::string& name) { return env.Host(name); }

  testing::ImportEnv env;
};

TEST(ZipCodes, SuffixAndMemberNames) {
  EXPECT_EQ(CodeSuffix(u"GC1234"), u"1234");
  EXPECT_EQ(CodeSuffix(u" pk12ab\n"), u"12AB");
  EXPECT_EQ(CodeSuffix(u"GC"), u"");
  EXPECT_EQ(CodeSuffix(u""), u"");
  EXPECT_TRUE(IsWaypointsMember("1234567-wpts.gpx"));
  EXPECT_TRUE(IsWaypointsMember("pq/1234567-WPTS.GPX"));
  EXPECT_FALSE(IsWaypointsMember("1234567.gpx"));
  EXPECT_TRUE(IsGpxMember("pq/1234567.GPX"));
  EXPECT_FALSE(IsGpxMember(".gpx"));
  EXPECT_FALSE(IsGpxMember("readme.txt"));
  EXPECT_FALSE(IsGpxMember("gpx/"));
}

// Order by the matching rule and positions and names as gpsbabel reads
// them from the two unzipped files.
TEST_F(ZipImport, CachesEachFollowedByTheirWaypointsAsGpsbabelReadsThem) {
  const PocketQuery pq = MakePocketQuery(6);
  // The waypoints member first in the archive: the order of the members
  // does not matter.
  WriteZip(Host("1234567.zip"), {{"1234567-wpts.gpx", pq.waypoints}, {"1234567.gpx", pq.caches}});
  Import(u"\\1234567.zip");

  const auto points = env.Walk(u"\\1234567.TUR");
  ASSERT_EQ(points.size(), pq.cacheList.size() + pq.waypointList.size());
  EXPECT_TRUE(env.ErrorBoxes().empty());
  ASSERT_EQ(env.Summaries().size(), 1u);
  EXPECT_EQ(env.Summaries()[0], u"0 track points and 13 waypoints/POI's imported!");
  const auto windows = env.platform.progress.created();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].initialText, u"Importing ZIP file...");
  ASSERT_FALSE(windows[0].window->percents().empty());
  EXPECT_LE(windows[0].window->percents().back(), 100);

  // The expected list, by name: each cache's name, then the codes of its
  // waypoints in their file's order.
  std::vector<std::string> expected;
  std::vector<bool> used(pq.waypointList.size());
  for (const auto& c : pq.cacheList) {
    expected.push_back(c.name);
    for (std::size_t i = 0; i < pq.waypointList.size(); ++i) {
      std::string code = pq.waypointList[i].code;
      for (char& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (!used[i] && code.size() > 2 && code.substr(2) == c.code.substr(2)) {
        expected.push_back(pq.waypointList[i].code);
        used[i] = true;
      }
    }
  }
  for (std::size_t i = 0; i < pq.waypointList.size(); ++i)
    if (!used[i]) expected.push_back(pq.waypointList[i].code);
  // The name of a cache is written escaped in the file.
  std::vector<std::string> names;
  for (const auto& p : points) names.push_back(ToUtf8(p.name));
  ASSERT_EQ(names.size(), expected.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string want = expected[i];
    for (std::size_t at; (at = want.find("&amp;")) != std::string::npos;) want.replace(at, 5, "&");
    EXPECT_EQ(names[i], want) << i;
  }
  EXPECT_EQ(points[1].symbol, "Stages of a Multicache");  // the lower-case stage of the first cache
  EXPECT_EQ(points[1].description, u"Stages of a Multicache");
  EXPECT_EQ(points.back().name, u"Q");
  // The caches' details beside the list, none for the waypoints.
  const CacheDetailsList details = CacheDetailsList::Load(u"\\1234567.TUR");
  ASSERT_EQ(details.Entries().size(), pq.cacheList.size());
  std::size_t withDetails = 0;
  for (const auto& p : points) {
    if (const CacheDetails* d = details.Find(p.offset, p.point.lat, p.point.lon)) {
      EXPECT_EQ(ToUtf8(d->code), pq.cacheList[withDetails++].code);
      EXPECT_FALSE(d->logs.empty());
    }
  }
  EXPECT_EQ(withDetails, pq.cacheList.size());
  // The waiting waypoints' scratch file is gone with the import.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(env.dir / "device"))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"1234567.TUR", "1234567.cachedetails", "1234567.zip"}));

  if (!testing::HaveProgram("gpsbabel")) GTEST_SKIP() << "gpsbabel not installed";
  WriteBytes(env.dir / "caches.gpx", pq.caches);
  WriteBytes(env.dir / "wpts.gpx", pq.waypoints);
  auto rows = testing::GpsbabelWaypoints("gpx", env.dir / "caches.gpx");
  const auto wptRows = testing::GpsbabelWaypoints("gpx", env.dir / "wpts.gpx");
  ASSERT_EQ(rows.size(), pq.cacheList.size());
  ASSERT_EQ(wptRows.size(), pq.waypointList.size());
  // Each point where gpsbabel puts the cache or waypoint of that name.
  std::map<std::string, std::pair<double, double>> where;
  for (const auto& r : rows)
    where[testing::Column(r, "Description")] = {std::atof(r.at("Latitude").c_str()), std::atof(r.at("Longitude").c_str())};
  for (const auto& r : wptRows)
    where[testing::Column(r, "Name")] = {std::atof(r.at("Latitude").c_str()), std::atof(r.at("Longitude").c_str())};
  for (const auto& p : points) {
    SCOPED_TRACE(ToUtf8(p.name));
    const auto it = where.find(ToUtf8(p.name));
    ASSERT_NE(it, where.end());
    EXPECT_NEAR(p.point.lat / kGeoPerDegree, it->second.first, 2e-6);
    EXPECT_NEAR(p.point.lon / kGeoPerDegree, it->second.second, 2e-6);
    EXPECT_TRUE(p.point.flags & kPointStandAlone);
  }
}

TEST_F(ZipImport, CachesWithoutWaypointsMemberAndFolderImport) {
  const PocketQuery pq = MakePocketQuery(4);
  std::filesystem::create_directories(Host("pq"));
  WriteZip(Host("pq/a.zip"), {{"a.gpx", pq.caches}});
  WriteZip(Host("pq/b.zip"), {{"b-wpts.gpx", pq.waypoints}});
  env.driver->filterIndex = 5;  // "ZIP files"
  const auto results = env.driver->ImportPath(u"\\pq");
  env.driver->WaitForImports();
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(env.Walk(u"\\pq\\a.TUR").size(), 4u);
  // Waypoints without any cache, all after the caches there are (none).
  const auto b = env.Walk(u"\\pq\\b.TUR");
  ASSERT_EQ(b.size(), pq.waypointList.size());
  EXPECT_EQ(ToUtf8(b[0].name), pq.waypointList[0].code);
}

// A damaged archive, one without GPX, a member bomb: a message, nothing
// stored, an existing list of the same name kept as it was.
TEST_F(ZipImport, BrokenArchivesStoreNothing) {
  const PocketQuery pq = MakePocketQuery(4);
  const fs::path good = env.dir / "good.zip";
  WriteZip(good, {{"p.gpx", pq.caches}, {"p-wpts.gpx", pq.waypoints}});
  const std::string zipBytes = ReadBytes(good);

  // The same archive with a member whose stated sizes say 100 bytes.
  std::string bomb = zipBytes;
  for (std::size_t i = 0; i + 30 < bomb.size(); ++i) {
    const std::uint32_t small = 100;
    if (bomb.compare(i, 4, "PK\3\4") == 0) std::memcpy(&bomb[i + 22], &small, 4);
    if (bomb.compare(i, 4, "PK\1\2") == 0) std::memcpy(&bomb[i + 24], &small, 4);
  }
  // Damaged compressed data in the middle of the first member.
  std::string damaged = zipBytes;
  for (std::size_t i = 200; i < 260; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);

  const fs::path noGpx = env.dir / "nogpx.zip";
  WriteZip(noGpx, {{"readme.txt", "Pocket query"}, {"folder/", ""}});

  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"not a zip", "this is no archive at all", "Not a zip archive"},
      {"cut in half", zipBytes.substr(0, zipBytes.size() / 2), ""},
      {"damaged data", damaged, ""},
      {"member bomb", bomb, "more than its stated size"},
      {"no gpx", ReadBytes(noGpx), "It holds no GPX file."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = "bad" + std::to_string(n++);
    // A list from an earlier import that must stay.
    WriteBytes(Host(base + ".gpx"), testing::Gpx("<wpt lat=\"47\" lon=\"11\"><name>GC1</name></wpt>"));
    Import(FromUtf8("\\" + base + ".gpx"));
    const std::string before = ReadBytes(Host(base + ".TUR"));
    ASSERT_FALSE(before.empty());
    WriteBytes(Host(base + ".zip"), c.bytes);
    const std::size_t boxesBefore = env.ErrorBoxes().size();
    Import(FromUtf8("\\" + base + ".zip"));
    const auto errors = env.ErrorBoxes();
    ASSERT_EQ(errors.size(), boxesBefore + 1);
    const std::string text = ToUtf8(errors.back().text);
    EXPECT_EQ(text.rfind("Error in ZIP file \\" + base + ".zip!\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(env.Summaries().back(), u"0 track points and 0 waypoints/POI's imported!");
    EXPECT_EQ(ReadBytes(Host(base + ".TUR")), before);
  }
}

// A GPX error inside a member ends the import as in a plain file: what was
// read before the break is kept.
TEST_F(ZipImport, XmlErrorInMemberKeepsWhatWasRead) {
  const PocketQuery pq = MakePocketQuery(4);
  const std::size_t cut = pq.caches.find("<wpt", pq.caches.find("</wpt>")) + 40;
  WriteZip(Host("cut.zip"), {{"c.gpx", pq.caches.substr(0, cut)}, {"c-wpts.gpx", pq.waypoints}});
  Import(u"\\cut.zip");
  const auto errors = env.ErrorBoxes();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(ToUtf8(errors[0].text).rfind("Error GPS file!\r\nLine=", 0), 0u);
  EXPECT_NE(ToUtf8(errors[0].text).find("(c.gpx)"), std::string::npos);
  // The first cache, then every additional waypoint (the first cache's
  // stage right after it).
  const auto points = env.Walk(u"\\cut.TUR");
  ASSERT_EQ(points.size(), 1 + pq.waypointList.size());
  EXPECT_EQ(ToUtf8(points[1].name), pq.waypointList[5].code);
}

}  // namespace
}  // namespace qf
