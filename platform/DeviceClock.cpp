/*
 * Converts between calendar fields and a count of seconds from the start of 1980, and runs a clock
 * that is the host's local time shifted by a stored offset. Both directions work in 64-bit seconds
 * internally; the public functions narrow to 32 bits. Reading the clock takes host fields to
 * seconds, adds the offset and splits the sum into fields again. Setting it runs the same
 * arithmetic backwards to find a new offset and hands that to the store callback.
 */
#include "platform/DeviceClock.h"

#include <chrono>
#include <ctime>

#include "platform/Services.h"

namespace qf {

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::int64_t kSecondsPerDay = 86400;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1980-01-01 to the first of the given month. A month outside
// 1...12 (a damaged date) is clamped instead of reading past the table.
// Leap years from year 1 through year y (y >= 0).
std::int64_t LeapYearsThrough(std::int64_t y) { return y / 4 - y / 100 + y / 400; }

std::int64_t DaysBefore(int year, int month) {
  // Years before 1980 add nothing. Counted, not looped: a fix's date is
  // converted at every RMC sentence.
  std::int64_t days = 0;
  // The difference of the two leap counts is the number of leap days since 1980. For March 1981:
  // 365 + (480 - 479) = 366 days, then 31 + 28 for the months gives 425.
  if (year > 1980) days = std::int64_t{365} * (year - 1980) + LeapYearsThrough(year - 1) - LeapYearsThrough(1979);
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  for (int m = 1; m < month; ++m) days += kMonthDays[m - 1];
  if (month > 2 && IsLeap(year)) days += 1;
  return days;
}

// Only the month is clamped on the way; the other fields enter as plain multiples, so hour 24 is
// midnight of the next day.
std::int64_t ToSeconds(const CalendarTime& t) {
  return (DaysBefore(t.year, t.month) + t.day - 1) * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
}

CalendarTime FromSeconds(std::int64_t seconds) {
  // A negative offset could lead before 1980, where the year loop has no answer; such times become
  // the first second of 1980.
  if (seconds < 0) seconds = 0;
  CalendarTime t;
  t.second = static_cast<int>(seconds % 60);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.hour = static_cast<int>(seconds / 3600 % 24);
  std::int64_t days = seconds / kSecondsPerDay;
  t.dayOfWeek = static_cast<int>((days + 2) % 7);  // 1980-01-01 was a Tuesday
  int year = 1980;
  for (;;) {
    int length = IsLeap(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
    ++year;
  }
  t.year = year;
  // Cumulative month ends: 31, 59 (60 in a leap year), 90 ... 365 (366).
  int month = 1;
  // Stops at December, whose days are what is left. Day 60 of 1980 loses 31 and 29, leaving 0 in
  // month 3: 1 March.
  for (; month < 12; ++month) {
    int length = kMonthDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
    if (days < length) break;
    days -= length;
  }
  t.month = month;
  t.day = static_cast<int>(days) + 1;
  t.milliseconds = 0;
  return t;
}

std::int64_t HostLocalSeconds1980(int* milliseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  time_t secs = now.tv_sec;
  localtime_r(&secs, &local);
  CalendarTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // A leap second reported as 60 is held at 59, as the scale has none.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  if (milliseconds) *milliseconds = static_cast<int>(now.tv_nsec / 1000000);
  return ToSeconds(t);
}

}  // namespace

Seconds1980 ToSeconds1980(int year, int month, int day, int hour, int minute, int second) {
  CalendarTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return ToSeconds1980(t);
}

// The 32-bit scale ends on 7 February 2116; the cast wraps beyond it.
Seconds1980 ToSeconds1980(const CalendarTime& time) { return static_cast<Seconds1980>(ToSeconds(time)); }

CalendarTime FromSeconds1980(Seconds1980 seconds) { return FromSeconds(seconds); }

Seconds1980 NowSeconds1980() { return ToSeconds1980(Services().clock->LocalTime()); }

HostDeviceClock::HostDeviceClock(std::int64_t offsetSeconds, OffsetStore store)
    : offset_(offsetSeconds), store_(std::move(store)) {}

CalendarTime HostDeviceClock::LocalTime() const {
  int ms = 0;
  std::int64_t host = HostLocalSeconds1980(&ms);
  CalendarTime t = FromSeconds(host + offset_);
  t.milliseconds = ms;
  return t;
}

bool HostDeviceClock::SetLocalTime(const CalendarTime& time) {
  // With the host at 1000 and the wanted time at 4600, the offset becomes 3600. Milliseconds are
  // ignored.
  offset_ = ToSeconds(time) - HostLocalSeconds1980(nullptr);
  if (store_) store_(offset_);
  return true;
}

std::uint64_t HostDeviceClock::TickCountMs() const {
  using namespace std::chrono;
  // The steady clock does not move with SetLocalTime or with changes to the host's clock.
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace qf
