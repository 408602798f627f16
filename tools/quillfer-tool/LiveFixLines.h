#pragma once
// The fix lines of a live receiver (quillfer-tool nmea --port). A receiver
// that is already talking when its port opens has its first sentences parsed
// by the port's reader before the port's constructor has returned, that is
// before there is a port to copy the fix from: a fix completed then waits
// for Start instead of losing its line.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "gps/GpsFix.h"
#include "gps/GpsPort.h"
#include "gps/Nmea.h"

namespace qf::tool {

class LiveFixLines {
 public:
  using Print = std::function<void(const GpsFix& fix, std::int32_t smoothedCourse)>;
  explicit LiveFixLines(Print print) : print_(std::move(print)) {}

  // The port's sentence observer (reader thread): prints the fix an accepted
  // GGA completed, first waiting for Start or Abandon.
  void OnSentence(const NmeaParseResult& result);
  // The port opened: the waiting fix and all later ones are printed from it.
  void Start(const GpsPort& port);
  // The port did not open: a waiting fix is dropped, nothing more printed.
  void Abandon();
  // Fixes waiting for Start or Abandon (the reader waits for the first one).
  int Waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable decided_;
  const GpsPort* port_ = nullptr;
  bool abandoned_ = false;
  int waiting_ = 0;
  Print print_;
};

}  // namespace qf::tool
