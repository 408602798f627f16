/*
 * Checks the conversion between calendar fields and a count of seconds since the start of 1980,
 * then the clocks and timers that work with it. Fixed dates pin both directions, and loops over
 * days and years catch what single dates miss. The host clock test runs on real time and so allows
 * a drift of two seconds, while the fake clock and timers are advanced by hand and compared
 * exactly.
 */
#include <gtest/gtest.h>

#include "platform/DeviceClock.h"
#include "support/Fakes.h"

namespace qf {
namespace {

TEST(Seconds1980, KnownDates) {
  struct Case {
    int y, mo, d, h, mi, s;
    Seconds1980 expected;
    // Monday is 1 and Tuesday 2.
    int dayOfWeek;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 0u, 2},              // a Tuesday
      {2000, 3, 1, 0, 0, 0, 636336000u, 3},      // after a leap day of a 400-year
      {1980, 12, 31, 23, 59, 59, 31622399u, 3},  // 1980 had 366 days
      {2009, 3, 23, 12, 34, 56, 922278896u, 1},
      {2100, 3, 1, 0, 0, 0, 3792009600u, 1},  // 2100 is no leap year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    Seconds1980 s = ToSeconds1980(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(s, c.expected);
    CalendarTime t = FromSeconds1980(s);
    EXPECT_EQ(t.year, c.y);
    EXPECT_EQ(t.month, c.mo);
    EXPECT_EQ(t.day, c.d);
    EXPECT_EQ(t.hour, c.h);
    EXPECT_EQ(t.minute, c.mi);
    EXPECT_EQ(t.second, c.s);
    EXPECT_EQ(t.dayOfWeek, c.dayOfWeek);
    EXPECT_EQ(t.milliseconds, 0);
  }
}

TEST(Seconds1980, EveryDayOfSomeYearsRoundTrips) {
  for (int year : {1980, 1999, 2000, 2024, 2025}) {
    Seconds1980 start = ToSeconds1980(year, 1, 1, 0, 0, 0);
    Seconds1980 end = ToSeconds1980(year + 1, 1, 1, 0, 0, 0);
    // Each step is a day plus 1:01:01, so the time of day shifts along with the date and the
    // carries between seconds, minutes and hours are covered too.
    for (Seconds1980 s = start; s < end; s += 86400 + 3661) {
      EXPECT_EQ(ToSeconds1980(FromSeconds1980(s)), s);
    }
  }
}

TEST(Seconds1980, EveryYearHasItsLength) {
  for (int year = 1980; year < 2105; ++year) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    SCOPED_TRACE(year);
    EXPECT_EQ(ToSeconds1980(year + 1, 1, 1, 0, 0, 0) - ToSeconds1980(year, 1, 1, 0, 0, 0), (leap ? 366u : 365u) * 86400u);
    // March minus February isolates the leap day; the range holds both 2000, which has one, and
    // 2100, which has none.
    EXPECT_EQ(ToSeconds1980(year, 3, 1, 0, 0, 0) - ToSeconds1980(year, 2, 1, 0, 0, 0), (leap ? 29u : 28u) * 86400u);
  }
  // Years before 1980 count no days of their own.
  EXPECT_EQ(ToSeconds1980(1979, 2, 3, 4, 5, 6), ToSeconds1980(1980, 2, 3, 4, 5, 6));
}

// A month outside 1 to 12 is clamped to the nearer end: 0 counts as January, 13 as December.
TEST(Seconds1980, DamagedMonthDoesNotReadPastTheTable) {
  EXPECT_EQ(ToSeconds1980(2009, 0, 1, 0, 0, 0), ToSeconds1980(2009, 1, 1, 0, 0, 0));
  EXPECT_EQ(ToSeconds1980(2009, 13, 1, 0, 0, 0), ToSeconds1980(2009, 12, 1, 0, 0, 0));
}

TEST(HostDeviceClock, SettingLocalTimeOnlyMovesTheOffset) {
  std::int64_t stored = 0;
  HostDeviceClock clock(0, [&](std::int64_t offset) { stored = offset; });
  Seconds1980 host = ToSeconds1980(clock.LocalTime());
  CalendarTime wanted = FromSeconds1980(host + 7200);
  ASSERT_TRUE(clock.SetLocalTime(wanted));
  // Real time may pass between the reading and the setting, so the offset can miss 7200 slightly.
  EXPECT_NEAR(static_cast<double>(stored), 7200.0, 2.0);
  EXPECT_EQ(clock.OffsetSeconds(), stored);
  Seconds1980 now = ToSeconds1980(clock.LocalTime());
  EXPECT_NEAR(static_cast<double>(now - host), 7200.0, 2.0);

  // The saved offset alone is enough to bring the moved time back in a new clock.
  HostDeviceClock reopened(stored);
  EXPECT_NEAR(static_cast<double>(ToSeconds1980(reopened.LocalTime()) - host), 7200.0, 2.0);
}

TEST(FakeTimers, FireInTimeOrderAndRepeat) {
  testing::FakeClock clock;
  testing::FakeTimers timers(clock);
  std::vector<std::pair<unsigned, std::uint64_t>> fired;
  const std::uint64_t t0 = clock.TickCountMs();
  timers.SetHandler([&](unsigned id) {
    fired.emplace_back(id, clock.TickCountMs() - t0);
    // Killed from inside its own handler, timer 105 does not come round again at 1400.
    if (id == 105) timers.KillTimer(105);  // one-shot, as the unlock timer is used
  });
  timers.SetTimer(1, 500);
  timers.SetTimer(105, 700);
  timers.Advance(1600);
  std::vector<std::pair<unsigned, std::uint64_t>> expected = {{1, 500}, {105, 700}, {1, 1000}, {1, 1500}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(clock.TickCountMs() - t0, 1600u);
  EXPECT_FALSE(timers.IsRunning(105));
}

TEST(Services, NowSeconds1980ReadsTheInstalledClock) {
  testing::FakePlatform platform;
  platform.clock.AdvanceMs(2500);
  // The 2500 ms count as two whole seconds; the half is dropped, not rounded up.
  EXPECT_EQ(NowSeconds1980(), ToSeconds1980(2009, 3, 23, 12, 0, 2));
}

}  // namespace
}  // namespace qf
