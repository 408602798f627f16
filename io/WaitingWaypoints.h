#pragma once
// The additional waypoints of a zipped pocket query waiting for their
// caches. They are kept in a scratch file beside the list (a part file of
// "<list>.waypoints", removed at the end; a killed import's is removed by
// the next one), one fixed-size record each, chained per bucket of the
// code suffix's hash. In memory stay only the bucket heads (a fixed table)
// and one bit per waypoint, so that a query's memory does not grow with
// its waypoints.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/DeviceFile.h"
#include "platform/Text.h"
#include "tours/TourFormat.h"

namespace qf {

class WaitingWaypoints {
 public:
  struct Waypoint {
    TourPoint point{TourPoint::NoTime{}};
    std::string symbol;
    std::uint32_t nameAt = 0;  // tour-file positions of its text blocks, 0 = none
    std::uint32_t descAt = 0;
  };
  static constexpr std::size_t kSuffixUnits = 30;  // codes are cut at 31 units
  static constexpr std::size_t kSymbolBytes = 32;  // record symbols at 31

  // tourPath: the list the waypoints go to (the scratch file is made
  // beside it at the first Add).
  explicit WaitingWaypoints(WString tourPath);
  ~WaitingWaypoints();  // removes the scratch file
  WaitingWaypoints(const WaitingWaypoints&) = delete;
  WaitingWaypoints& operator=(const WaitingWaypoints&) = delete;

  // Keeps a waypoint for the caches of its code suffix (an empty suffix:
  // for none). False when the scratch file could not be written.
  bool Add(WStringView suffix, const Waypoint& waypoint);
  // Hands on the waiting waypoints of the suffix in the order they were
  // added, each once. False when the scratch file could not be read.
  bool Take(WStringView suffix, const std::function<void(const Waypoint&)>& take);
  // Hands on those never taken, in the order they were added.
  bool TakeRest(const std::function<void(const Waypoint&)>& take);
  std::size_t Count() const { return count_; }

 private:
  bool Flush();
  bool ReadRecord(std::uint32_t index, unsigned char* record);

  WString tourPath_;
  WString scratchPath_;
  DeviceFile scratch_;
  std::vector<std::uint32_t> heads_;  // per bucket: record index + 1 of the latest, 0 = none
  std::vector<bool> taken_;
  std::string pending_;  // records not yet written
  std::uint32_t written_ = 0;  // records in the file
  std::size_t count_ = 0;
  bool failed_ = false;
};

}  // namespace qf
