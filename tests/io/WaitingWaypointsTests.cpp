// The additional waypoints waiting for their caches in a scratch file:
// each handed on once, in the order they came, whole; the rest at the end;
// the scratch file gone afterwards, a killed import's removed by the next.
#include "io/WaitingWaypoints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/DeviceFileSystem.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

class WaitingWaypointsTest : public ::testing::Test {
 protected:
  WaitingWaypointsTest() : files(dir / "device", kDefaultProgramFolder, dir / "program") {
    fs::create_directories(dir / "device" / "Caches");
    fs::create_directories(dir / "program");
    platform.Install(&files);
  }
  std::vector<std::string> Folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "device" / "Caches")) names.push_back(e.path().filename().string());
    return names;
  }

  testing::TempDir dir;
  DeviceFileSystem files;
  testing::FakePlatform platform;
};

WaitingWaypoints::Waypoint Make(int i) {
  WaitingWaypoints::Waypoint w;
  w.point.flags = 0x04000000u | static_cast<std::uint32_t>(i);
  w.point.lon = 19198622 + i;
  w.point.lat = -83775804 - i;
  w.point.altitude = i % 7 == 0 ? kUnknownAltitude : 100 * i;
  w.point.speed = static_cast<std::uint16_t>(i % 1000);
  w.point.easting = 690000 + i;
  w.point.northing = 5330000 - i;
  w.point.zone = 32;
  w.point.SetBand('U');
  w.point.time = 900000000u + static_cast<std::uint32_t>(i);
  w.symbol = i % 3 == 0 ? "Parking Area" : i % 3 == 1 ? "Stages of a Multicache" : "";
  w.nameAt = static_cast<std::uint32_t>(1000 + i);
  w.descAt = i % 2 ? 0 : static_cast<std::uint32_t>(5000 + i);
  return w;
}

void ExpectSame(const WaitingWaypoints::Waypoint& a, const WaitingWaypoints::Waypoint& b) {
  EXPECT_EQ(a.point.flags, b.point.flags);
  EXPECT_EQ(a.point.lon, b.point.lon);
  EXPECT_EQ(a.point.lat, b.point.lat);
  EXPECT_EQ(a.point.altitude, b.point.altitude);
  EXPECT_EQ(a.point.Word4(), b.point.Word4());
  EXPECT_EQ(a.point.easting, b.point.easting);
  EXPECT_EQ(a.point.northing, b.point.northing);
  EXPECT_EQ(a.point.Word7(), b.point.Word7());
  EXPECT_EQ(a.point.time, b.point.time);
  EXPECT_EQ(a.symbol, b.symbol);
  EXPECT_EQ(a.nameAt, b.nameAt);
  EXPECT_EQ(a.descAt, b.descAt);
}

// More waypoints than buckets, so that chains hold other suffixes too.
TEST_F(WaitingWaypointsTest, EachSuffixGetsItsOwnOnceInOrderAndTheRestComesLast) {
  constexpr int kCount = 70000;
  // Waypoint i belongs to suffix i / 3 (three each), every 10th has none,
  // and the suffixes differ only in their case-free text.
  const auto suffixOf = [](int i) { return i % 10 == 9 ? WString() : FromUtf8("S" + std::to_string(i / 3)); };
  std::vector<int> order;
  {
    WaitingWaypoints waiting(u"\\Caches\\pq.TUR");
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(waiting.Add(suffixOf(i), Make(i)));
    EXPECT_EQ(waiting.Count(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(Folder().size(), 1u);  // the scratch file
    std::vector<bool> taken(kCount);
    // Every other suffix asked for, from the last down: each answer holds
    // exactly its waypoints, in the order they were added, once.
    for (int s = kCount / 3; s >= 0; s -= 2) {
      std::vector<WaitingWaypoints::Waypoint> got;
      ASSERT_TRUE(waiting.Take(FromUtf8("S" + std::to_string(s)), [&](const auto& w) { got.push_back(w); }));
      std::vector<int> want;
      for (int i = 3 * s; i < 3 * s + 3 && i < kCount; ++i)
        if (!suffixOf(i).empty()) want.push_back(i);
      ASSERT_EQ(got.size(), want.size()) << s;
      for (std::size_t k = 0; k < want.size(); ++k) {
        ExpectSame(got[k], Make(want[k]));
        taken[static_cast<std::size_t>(want[k])] = true;
      }
      int again = 0;
      ASSERT_TRUE(waiting.Take(FromUtf8("S" + std::to_string(s)), [&](const auto&) { ++again; }));
      EXPECT_EQ(again, 0);
    }
    int unknown = 0;
    ASSERT_TRUE(waiting.Take(u"NOSUCH", [&](const auto&) { ++unknown; }));
    ASSERT_TRUE(waiting.Take(u"", [&](const auto&) { ++unknown; }));
    EXPECT_EQ(unknown, 0);
    ASSERT_TRUE(waiting.TakeRest([&](const WaitingWaypoints::Waypoint& w) {
      order.push_back(static_cast<int>(w.point.flags & 0xFFFFF));
    }));
    std::vector<int> rest;
    for (int i = 0; i < kCount; ++i)
      if (!taken[static_cast<std::size_t>(i)]) rest.push_back(i);
    EXPECT_EQ(order, rest);
    int twice = 0;
    ASSERT_TRUE(waiting.TakeRest([&](const auto&) { ++twice; }));
    EXPECT_EQ(twice, 0);
  }
  EXPECT_TRUE(Folder().empty());
}

TEST_F(WaitingWaypointsTest, SuffixesDifferByLengthAndAnOverlongSymbolIsCut) {
  WaitingWaypoints waiting(u"\\Caches\\pq.TUR");
  WaitingWaypoints::Waypoint w = Make(1);
  w.symbol = std::string(40, 'x');
  const WString longSuffix(29, u'Q');
  ASSERT_TRUE(waiting.Add(longSuffix, w));
  ASSERT_TRUE(waiting.Add(WString(28, u'Q'), Make(2)));
  std::vector<WaitingWaypoints::Waypoint> got;
  ASSERT_TRUE(waiting.Take(longSuffix, [&](const auto& x) { got.push_back(x); }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].symbol, std::string(WaitingWaypoints::kSymbolBytes, 'x'));
  EXPECT_EQ(got[0].point.lon, w.point.lon);
}

TEST_F(WaitingWaypointsTest, NothingAddedMakesNoFileAndAKilledImportsFileGoes) {
  {
    WaitingWaypoints waiting(u"\\Caches\\pq.TUR");
    int n = 0;
    EXPECT_TRUE(waiting.Take(u"1234", [&](const auto&) { ++n; }));
    EXPECT_TRUE(waiting.TakeRest([&](const auto&) { ++n; }));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(Folder().empty());
  }
  // A part file a killed import left beside the list.
  std::ofstream(dir / "device" / "Caches" / ".pq.TUR.waypoints.part-AbC123") << "left over";
  {
    WaitingWaypoints waiting(u"\\Caches\\pq.TUR");
    ASSERT_TRUE(waiting.Add(u"1", Make(1)));
    const std::vector<std::string> names = Folder();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0], ".pq.TUR.waypoints.part-AbC123");
  }
  EXPECT_TRUE(Folder().empty());
}

}  // namespace
}  // namespace qf
