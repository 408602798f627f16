// Kills a process that keeps appending to a tour file and checks that what
// is left is walkable, holds every point reported as written, and can be
// repaired and continued.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TourWriteSupport.h"
#include "support/HelperProcess.h"

namespace qf {
namespace {

using testing::BlockLengthsAgree;
using testing::TourWriteEnv;

// The helper's points (tests/helpers/tour_appender.cpp).
std::int32_t ExpectedLon(std::uint32_t j) { return static_cast<std::int32_t>(10000 + j * 9000); }
std::int32_t ExpectedLat(std::uint32_t j) { return static_cast<std::int32_t>(20000 + (j % 50) * 100); }

class Appender {
 public:
  Appender(const std::filesystem::path& root, const char* path, const char* mode, std::uint32_t first, long count = -1,
           const char* pause = "")
      : child_("tour_appender", {root.string(), path, mode, std::to_string(first), std::to_string(count), pause}) {}
  bool Started() const { return child_.Started(); }

  // Reads reports until `durable` points are on disk (or the end); false
  // when the helper ended without reaching it.
  bool WaitFor(std::uint32_t durable) {
    while (last_ < durable || !seen_) {
      if (!NextReport()) return false;
    }
    return true;
  }
  bool WaitForEnd() {
    while (!ended_)
      if (!NextReport()) return false;
    return true;
  }
  // Until the helper stopped where it was told to.
  bool WaitForStop() {
    while (!stopped_)
      if (!NextReport()) return false;
    return true;
  }
  bool Kill() {
    const bool killed = child_.Kill();
    while (NextReport()) {
    }
    return killed;
  }
  int Wait() { return child_.Wait(); }
  std::uint32_t Last() const { return last_; }

 private:
  bool NextReport() {
    const std::optional<std::string> line = child_.NextLine();
    if (!line) return false;
    if (line->size() > 2) {
      last_ = static_cast<std::uint32_t>(std::stoul(line->substr(2)));
      seen_ = true;
      ended_ = ended_ || (*line)[0] == 'E';
      stopped_ = stopped_ || (*line)[0] == 'W';
    }
    return true;
  }

  testing::HelperProcess child_;
  std::uint32_t last_ = 0;
  bool seen_ = false;
  bool ended_ = false;
  bool stopped_ = false;
};

// The walked points are the helper's points 0, 1, ... in order.
void ExpectHelperPoints(const TourWriteEnv::Walked& w, std::uint32_t atLeast) {
  ASSERT_TRUE(w.ok);
  ASSERT_GE(w.points.size(), atLeast);
  for (std::uint32_t j = 0; j < w.points.size(); ++j) {
    ASSERT_EQ(w.points[j].lon, ExpectedLon(j)) << "point " << j;
    ASSERT_EQ(w.points[j].lat, ExpectedLat(j)) << "point " << j;
    ASSERT_EQ(w.points[j].altitude, static_cast<std::int32_t>(j)) << "point " << j;
  }
}

struct CrashCase {
  const char* mode;
  std::uint32_t killAfter;  // points on disk
};

class TourDocumentCrash : public ::testing::TestWithParam<CrashCase> {
 protected:
  TourWriteEnv env;
};

TEST_P(TourDocumentCrash, KilledAppendLeavesARepairableFile) {
  const CrashCase c = GetParam();
  const std::filesystem::path root = env.dir / "device";
  constexpr char kPath[] = "\\Crash\\cl.TUR";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    env.fs.DeleteFile(u"\\Crash\\cl.TUR");
    std::uint32_t reported = 0;
    {
      Appender appender(root, kPath, c.mode, 0);
      ASSERT_TRUE(appender.Started()) << "cannot start " << QUILLFER_TEST_HELPER_DIR << "/tour_appender";
      ASSERT_TRUE(appender.WaitFor(c.killAfter + static_cast<std::uint32_t>(round)));
      ASSERT_TRUE(appender.Kill()) << "the helper ended on its own";
      reported = appender.Last();
    }
    // Walkable as it is, with every point reported on disk.
    const TourWriteEnv::Walked killed = env.Walk(u"\\Crash\\cl.TUR");
    ExpectHelperPoints(killed, reported);

    Tour tour(u"cl", u"\\Crash\\cl.TUR");
    RepairReport report;
    RepairBlocks(tour, &report);
    EXPECT_TRUE(report.readable);
    EXPECT_EQ(report.tail.unreadable, 0u);
    const TourWriteEnv::Walked repaired = env.Walk(u"\\Crash\\cl.TUR");
    EXPECT_FALSE(repaired.truncated);
    EXPECT_TRUE(BlockLengthsAgree(repaired.events));
    ExpectHelperPoints(repaired, reported);
    // Every waypoint still has its record and its name.
    std::size_t waypoints = 0;
    for (std::uint32_t j = 0; j < repaired.points.size(); ++j) waypoints += j % 7 == 3;
    std::size_t named = 0;
    for (const auto& e : repaired.events)
      if (e.kind == testing::WalkEvent::Record) named += !e.text.empty();
    EXPECT_EQ(repaired.records.size(), waypoints);
    EXPECT_GE(named + 1, waypoints);  // the last one may have lost its name

    // Continuing appends after the repair.
    const std::uint32_t kept = static_cast<std::uint32_t>(repaired.points.size());
    {
      Appender more(root, kPath, c.mode, kept, 40);
      ASSERT_TRUE(more.WaitForEnd());
      EXPECT_EQ(more.Wait(), 0);
    }
    const TourWriteEnv::Walked continued = env.Walk(u"\\Crash\\cl.TUR");
    EXPECT_FALSE(continued.truncated);
    EXPECT_TRUE(BlockLengthsAgree(continued.events));
    ExpectHelperPoints(continued, kept + 40);
    EXPECT_EQ(continued.points.size(), kept + 40);
  }
}

// Kills at the one place where an entry spans two writes: between a
// waypoint's point and its record (and, for comparison, after the record).
TEST(TourDocumentCrashAt, AWaypointCutFromItsRecord) {
  TourWriteEnv env;
  const std::filesystem::path root = env.dir / "device";
  constexpr char kPath[] = "\\Crash\\wp.TUR";
  struct Case {
    const char* mode;
    const char* stage;
    std::uint64_t cut;
  } cases[] = {{"import", "point", 36}, {"record", "point", 36}, {"import", "record", 0}, {"record", "record", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.stage);
    env.fs.DeleteFile(u"\\Crash\\wp.TUR");
    std::uint32_t stoppedAt = 0;
    {
      Appender appender(root, kPath, c.mode, 0, -1, c.stage);
      ASSERT_TRUE(appender.WaitForStop());
      stoppedAt = appender.Last();
      ASSERT_TRUE(appender.Kill());
    }
    EXPECT_EQ(stoppedAt, 3u);  // the first waypoint
    const TourWriteEnv::Walked killed = env.Walk(u"\\Crash\\wp.TUR");
    ExpectHelperPoints(killed, stoppedAt + 1);
    EXPECT_EQ(killed.truncated, c.cut != 0);

    Tour tour(u"wp", u"\\Crash\\wp.TUR");
    RepairReport report;
    RepairBlocks(tour, &report);
    EXPECT_EQ(report.tail.cut, c.cut);
    const TourWriteEnv::Walked repaired = env.Walk(u"\\Crash\\wp.TUR");
    EXPECT_FALSE(repaired.truncated);
    ExpectHelperPoints(repaired, stoppedAt + (c.cut ? 0 : 1));
    {
      Appender more(root, kPath, c.mode, static_cast<std::uint32_t>(repaired.points.size()), 10);
      ASSERT_TRUE(more.WaitForEnd());
      EXPECT_EQ(more.Wait(), 0);
    }
    const TourWriteEnv::Walked continued = env.Walk(u"\\Crash\\wp.TUR");
    EXPECT_FALSE(continued.truncated);
    ExpectHelperPoints(continued, static_cast<std::uint32_t>(repaired.points.size()) + 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Kills, TourDocumentCrash,
                         ::testing::Values(CrashCase{"import", 0}, CrashCase{"import", 4}, CrashCase{"import", 113},
                                           CrashCase{"import", 300}, CrashCase{"record", 0}, CrashCase{"record", 10},
                                           CrashCase{"record", 60}),
                         [](const ::testing::TestParamInfo<CrashCase>& param) {
                           return std::string(param.param.mode) + std::to_string(param.param.killAfter);
                         });

}  // namespace
}  // namespace qf
