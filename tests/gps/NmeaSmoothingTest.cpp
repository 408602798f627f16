// Moving averages, the smoothing at the end of every GGA, the course
// average across north and the clock set from GPS time.

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "gps/Nmea.h"
#include "gps/NmeaTestSupport.h"

namespace qf::testing {
namespace {

// Checks the integer averages on their own, then drives them through fed sentences. An RMC sets
// the speed and course and the GGA after it does the smoothing, so the tests feed them in that
// order and compare the fix with means worked out here from the raw values. Speed decides whether
// a GGA averages or passes the raw position. The averages live in the port state and carry over
// from one sentence to the next until a restart. The clock tests need a run of valid RMCs before
// GPS time can set the clock.
TEST(MovingAverageTest, MeanOfTheLastNSamples) {
  struct Case {
    int capacity;
    std::vector<std::int32_t> samples;
    std::int32_t mean;
    int count;
  } cases[] = {
      {5, {}, 0, 0},
      {5, {1, 2, 3, 4, 5, 6, 7}, 5, 5},  // (3 + 4 + 5 + 6 + 7) / 5
      {0, {4, 9}, 9, 1},                 // a capacity of 0 becomes 1
      {3, {-1, -2}, -1, 2},              // -3 / 2 truncates toward zero
      {1000, std::vector<std::int32_t>(200, 3), 3, kMaxAverageSamples},
  };
  for (const Case& c : cases) {
    MovingAverage average(c.capacity);
    for (std::int32_t v : c.samples) average.Add(v);
    EXPECT_EQ(average.Mean(), c.mean) << c.capacity;
    EXPECT_EQ(average.count(), c.count) << c.capacity;
  }
}

// Entries and sum must move together: 6200 and 6000 become -83 and -283, and the sum 12200 becomes
// -366. If only one moved, the mean would go wrong as soon as a sample fell out.
TEST(MovingAverageTest, ShiftMovesEveryEntryAndTheSum) {
  MovingAverage average(4);
  average.Add(6200);
  average.Add(6000);
  average.Shift(-6283);
  EXPECT_EQ(average.entry(0), -83);
  EXPECT_EQ(average.sum(), 6200 + 6000 - 2 * 6283);
  average.Add(100);
  EXPECT_EQ(average.Mean(), (-83 - 283 + 100) / 3);
  // The sample that falls out is the shifted one.
  average.Add(0);
  // The fifth sample exceeds the capacity of 4 and pushes out -83, leaving -283 + 100 + 0 + 0 =
  // -183.
  average.Add(0);
  EXPECT_EQ(average.sum(), -283 + 100);
}

TEST(MovingAverageTest, WideFormHoldsPositionSums) {
  // Each sample fits 32 bits, but two of them already sum to 4000000000, which does not.
  MovingAverage64 average(kMaxAverageSamples);
  for (int i = 0; i < kMaxAverageSamples; ++i) average.Add(2000000000);
  EXPECT_EQ(average.Mean(), 2000000000);
}

// The value fills three decimals of the minutes, so it must stay within 0 to 999: 1000 would print
// as .1000 and read as a tenth of a minute.
std::string Gga(int thousandths, const char* altitude = "545.4") {
  char body[128];
  std::snprintf(body, sizeof body, "$GPGGA,120000,4807.%03d,N,01131.%03d,E,1,08,0.9,%s,M,46.9,M,,", thousandths,
                thousandths, altitude);
  return body;
}

std::string Rmc(const char* knots, const char* degrees) {
  return std::string("$GPRMC,120000,A,4807.038,N,01131.000,E,") + knots + "," + degrees + ",230309,003.1,W";
}

struct Raw {
  std::int64_t lon, lat, alt;
};

class NmeaSmoothingTest : public NmeaFixture {
 protected:
  Raw FeedGga(int thousandths, const char* altitude = "545.4") {
    EXPECT_EQ(Feed(Gga(thousandths, altitude)).outcome, NmeaOutcome::Accepted);
    return {pos().longitude, pos().latitude, pos().altitude};
  }
  void ExpectRaw() {
    EXPECT_EQ(fix().smoothed, (GeoPoint{pos().longitude, pos().latitude}));
    EXPECT_EQ(fix().smoothedAltitude, pos().altitude);
    EXPECT_EQ(fix().smoothedSpeed, static_cast<std::int32_t>(pos().speed));
  }
  // Needs at least one entry, since it divides by the size. The division truncates toward zero, so
  // the expected values match only if the code under test truncates too.
  void ExpectMeanOf(const std::deque<Raw>& raws) {
    Raw sum{0, 0, 0};
    for (const Raw& r : raws) sum = {sum.lon + r.lon, sum.lat + r.lat, sum.alt + r.alt};
    const auto n = static_cast<std::int64_t>(raws.size());
    EXPECT_EQ(fix().smoothed.lon, sum.lon / n);
    EXPECT_EQ(fix().smoothed.lat, sum.lat / n);
    EXPECT_EQ(fix().smoothedAltitude, sum.alt / n);
  }
};

TEST_F(NmeaSmoothingTest, StandingStillAveragesTheLastFivePositionsMovingTakesTheRawOne) {
  Feed(Rmc("000.0", ""));
  std::deque<Raw> last;
  const char* altitudes[] = {"500.0", "501.3", "499.9", "510.0", "505.5", "498.1", "502.2"};
  for (int i = 0; i < 7; ++i) {
    last.push_back(FeedGga(i * 17, altitudes[i]));
    // Mirrors the default capacity of 5, so the last two rounds also check that the oldest sample
    // is dropped.
    if (last.size() > 5) last.pop_front();
    ExpectMeanOf(last);
    EXPECT_EQ(fix().smoothedSpeed, 0);
  }

  // 5 knots = 250 units = 9 km/h, above the 2 km/h threshold.
  Feed(Rmc("005.0", ""));
  FeedGga(300);
  ExpectRaw();
  EXPECT_EQ(fix().smoothedSpeed, 250);

  // Stopped again: the averages restart, the moving fix was the last
  // sample of the old run.
  Feed(Rmc("000.0", ""));
  last.clear();
  last.push_back(FeedGga(400));
  ExpectMeanOf(last);
  last.push_back(FeedGga(410));
  ExpectMeanOf(last);
}

TEST_F(NmeaSmoothingTest, JustBelowTheThresholdStillAverages) {
  Feed(Rmc("001.1", ""));  // 55 units = 1 km/h
  const Raw a = FeedGga(100);
  const Raw b = FeedGga(200);
  ExpectMeanOf({a, b});
  // The threshold is inclusive and works on whole km/h: exactly 2 already takes the raw position.
  Feed(Rmc("001.12", ""));  // 56 units = 2 km/h
  FeedGga(300);
  ExpectRaw();
}

TEST_F(NmeaSmoothingTest, CourseAverageStaysContinuousAcrossNorth) {
  // 10 knots = 18 km/h: courses are taken in, below the 20 km/h restart.
  Feed(Rmc("010.0", "355.234"));
  ASSERT_EQ(pos().course, 6200);
  FeedGga(0);
  EXPECT_EQ(SmoothedCourse(state()), 6200);
  Feed(Rmc("010.0", "005.73"));
  ASSERT_EQ(pos().course, 100);
  FeedGga(0);
  EXPECT_EQ(state().courseAverage.entry(0), -83);
  // (-83 + 100) / 2 = 8, just east of north. Averaging 6200 and 100 unshifted would give 3150,
  // almost due south.
  EXPECT_EQ(SmoothedCourse(state()), 8);

  // Standing still the average is not empty, so no course is taken in.
  Feed(Rmc("000.0", "090.0"));
  FeedGga(0);
  EXPECT_EQ(SmoothedCourse(state()), 8);
}

TEST_F(NmeaSmoothingTest, CourseAverageRestartsAtTheRestartSpeed) {
  EXPECT_EQ(SmoothedCourse(state()), 0);
  Feed(Rmc("000.0", "090.0"));  // slow, but the average is empty
  FeedGga(0);
  EXPECT_EQ(SmoothedCourse(state()), 1570);

  Feed(Rmc("012.0", "005.73"));  // 600 units = 21 km/h
  FeedGga(0);
  EXPECT_EQ(SmoothedCourse(state()), (1570 + 100) / 2);
  Feed(Rmc("012.0", "011.46"));
  FeedGga(0);
  // The restart shows one fix late: the first fast course is still averaged with 1570, while the
  // second stands alone. Without a restart the mean would be (1570 + 100 + 200) / 3 = 623.
  EXPECT_EQ(SmoothedCourse(state()), 200);
}

TEST_F(NmeaSmoothingTest, ANewPortStartsWithEmptyAveragesButKeepsTheLastCourse) {
  Feed(Rmc("010.0", "355.234"));
  FeedGga(0);
  state().Restart();
  EXPECT_EQ(fix(), GpsFix{});
  EXPECT_EQ(SmoothedCourse(state()), 0);
  EXPECT_TRUE(state().resetPending);
  // The last course (6200) survives the reopening: 100 is taken in as is
  // into an empty average, the shift touches no counted entry.
  Feed(Rmc("010.0", "005.73"));
  FeedGga(0);
  EXPECT_EQ(SmoothedCourse(state()), 100);
  EXPECT_FALSE(state().resetPending);
}

TEST_F(NmeaSmoothingTest, AveragingOffTakesTheRawValues) {
  NmeaSettings off;
  off.cfg5 = 0x0205;  // N 5, averaging bit clear, T 2 km/h
  ScopedNmeaSettings scope(off);
  Feed(Rmc("000.0", ""));
  FeedGga(100);
  // The different altitude makes averaging visible: a mean would be 572.7, not 600.0.
  FeedGga(200, "600.0");
  ExpectRaw();
}

TEST_F(NmeaSmoothingTest, SettingsSetTheCapacitiesWhenThePortOpens) {
  NmeaSettings three;
  // Replaces only N, in the low seven bits, and keeps the other settings.
  three.cfg5 = (three.cfg5 & ~0x7Fu) | 3;
  ScopedNmeaSettings scope(three);
  EXPECT_EQ(state().latitudeAverage.capacity(), 5);  // opened before
  state().Restart();
  EXPECT_EQ(state().latitudeAverage.capacity(), 3);
  // The course average has its own capacity, which is not N.
  EXPECT_EQ(state().courseAverage.capacity(), 4);
  Feed(Rmc("000.0", ""));
  std::deque<Raw> last;
  for (int i = 0; i < 5; ++i) {
    last.push_back(FeedGga(i * 100));
    if (last.size() > 3) last.pop_front();
  }
  ExpectMeanOf(last);
}

class NmeaClockTest : public NmeaFixture {
 protected:
  // The eleventh valid RMC in a row is the first whose time is trusted. A failed ASSERT leaves
  // only this helper, and the calling test runs on.
  void TrustTime() {
    for (int i = 0; i < 11; ++i) Feed(Rmc("000.0", ""));
    ASSERT_EQ(state().gpsTime, ToSeconds1980(2009, 3, 23, 12, 0, 0));
  }
  static NmeaSettings Hours(float hours) {
    NmeaSettings settings;
    settings.gpsSyncHours = hours;
    return settings;
  }
};

TEST_F(NmeaClockTest, SetsTheLocalTimeOncePerRunShiftedByTheOffset) {
  struct Case {
    float hours;
    std::int64_t shift;
  } cases[] = {{2.0f, 7200}, {-1.5f, -5400}, {0.0f, 0}};
  for (const Case& c : cases) {
    // The clock is set once per run, so each case has to start a new run; the restart also drops
    // the time trusted in the previous case.
    ResetNmeaGlobals();
    state().Restart();
    ScopedNmeaSettings scope(Hours(c.hours));
    EXPECT_FALSE(SyncClockFromGps(state())) << "no trusted GPS time yet";
    TrustTime();
    // The fake clock's count carries over between cases, so only the increase is checked.
    const int setsBefore = platform.clock.setCount();
    EXPECT_TRUE(SyncClockFromGps(state()));
    EXPECT_TRUE(ClockSetFromGps());
    EXPECT_EQ(platform.clock.Now(), ToSeconds1980(2009, 3, 23, 12, 0, 0) + c.shift) << c.hours;
    EXPECT_FALSE(SyncClockFromGps(state()));
    EXPECT_EQ(platform.clock.setCount(), setsBefore + 1) << c.hours;
  }
}

TEST_F(NmeaClockTest, OffWhenTheOffsetIsNotSet) {
  // Off is a value of its own: an offset of 0.0 still sets the clock, just unshifted.
  ScopedNmeaSettings scope(Hours(kGpsSyncOff));
  TrustTime();
  EXPECT_FALSE(SyncClockFromGps(state()));
  EXPECT_FALSE(ClockSetFromGps());
  EXPECT_EQ(platform.clock.setCount(), 0);
}

}  // namespace
}  // namespace qf::testing
