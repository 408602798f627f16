#pragma once
// The device clock and the program's time scale: unsigned 32-bit seconds
// since 1980-01-01 00:00:00 (no leap seconds, Gregorian calendar).

#include <cstdint>
#include <functional>

namespace qf {

using Seconds1980 = std::uint32_t;

// A calendar time as the platform hands it out (fields like SYSTEMTIME).
struct CalendarTime {
  int year = 1980;
  int month = 1;      // 1 ... 12
  int dayOfWeek = 2;  // 0 = Sunday
  int day = 1;        // 1 ... 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

Seconds1980 ToSeconds1980(int year, int month, int day, int hour, int minute, int second);
Seconds1980 ToSeconds1980(const CalendarTime& time);
// Day of week filled in, milliseconds 0.
CalendarTime FromSeconds1980(Seconds1980 seconds);

class DeviceClock {
 public:
  virtual ~DeviceClock() = default;
  // The device's local time.
  virtual CalendarTime LocalTime() const = 0;
  // Sets the device's local time; false when it could not be set.
  virtual bool SetLocalTime(const CalendarTime& time) = 0;
  // Milliseconds since an arbitrary start, monotonic (GetTickCount).
  virtual std::uint64_t TickCountMs() const = 0;
};

// The device clock as Seconds1980.
Seconds1980 NowSeconds1980();

// Device local time = host local time + an offset in seconds. Setting the
// local time changes only the offset, which is handed to the store callback
// so that the program can keep it (the registry); the host clock is never
// touched.
class HostDeviceClock : public DeviceClock {
 public:
  using OffsetStore = std::function<void(std::int64_t offsetSeconds)>;

  explicit HostDeviceClock(std::int64_t offsetSeconds = 0, OffsetStore store = {});

  CalendarTime LocalTime() const override;
  bool SetLocalTime(const CalendarTime& time) override;
  std::uint64_t TickCountMs() const override;

  std::int64_t OffsetSeconds() const { return offset_; }

 private:
  std::int64_t offset_;
  OffsetStore store_;
};

}  // namespace qf
