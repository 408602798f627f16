#pragma once
// What the virtual receiver sends: NMEA sentence groups from a synthetic
// walk or from a replayed log, one group per (simulated) second or at the
// log's own pace.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qf::gpssim {

struct LatLon {
  double lat = 0;  // decimal degrees, north positive
  double lon = 0;  // east positive
};

// "48.1173,11.5167" (also with ';' or blanks between); nullopt when it is
// not a valid pair.
std::optional<LatLon> ParseLatLon(const std::string& text);

// Waypoints of a GPX (<wpt>, <rtept>, <trkpt>), LOC (<coord>) or text file
// (the first two numbers of each line, '#' starts a comment). False with a
// message in *error when the file cannot be read or holds no point.
bool ReadWaypointFile(const std::string& path, std::vector<LatLon>* points, std::string* error);

// "$" + body + "*" + checksum + CR LF.
std::string NmeaSentence(const std::string& body);

// A sentence group and how long to wait after it, in simulated seconds.
struct Group {
  std::vector<std::string> sentences;  // each with its CR LF
  double seconds = 1.0;
};

class Feed {
 public:
  virtual ~Feed() = default;
  // The next group; nullopt at the end.
  virtual std::optional<Group> Next() = 0;
};

struct WalkOptions {
  LatLon start{48.1173, 11.5167};
  std::vector<LatLon> waypoints;
  double speedKmh = 5.0;
  double altitude = 545.4;
  int satellitesUsed = 8;     // 3 ... 12
  std::int64_t startUtc = 0;  // seconds since 1970
  bool loop = false;          // back to the start and round again
};

// A walk from the start through the waypoints at the given speed, then
// standing at the last one (or round again with loop). Every second:
// $GPGGA, $GPGSA, three $GPGSV and $GPRMC.
class WalkFeed final : public Feed {
 public:
  explicit WalkFeed(const WalkOptions& options);
  std::optional<Group> Next() override;

  LatLon position() const { return position_; }

 private:
  WalkOptions options_;
  LatLon position_;
  std::size_t target_ = 0;  // index into route_
  std::vector<LatLon> route_;
  std::int64_t second_ = 0;
};

enum class ReplayTiming {
  Stamps,  // real time by the sentences' own UTC time stamps
  Groups,  // one group (sentences of one time stamp) a second
};

// A log replayed group by group. Lines that do not start with '$' are sent
// as well (a log may hold noise); line ends become CR LF.
class ReplayFeed final : public Feed {
 public:
  static std::optional<ReplayFeed> Load(const std::string& path, ReplayTiming timing, bool loop, std::string* error);
  std::optional<Group> Next() override;

 private:
  ReplayFeed() = default;
  std::vector<std::string> lines_;
  ReplayTiming timing_ = ReplayTiming::Stamps;
  bool loop_ = false;
  std::size_t next_ = 0;
};

// The UTC time stamp of GGA, RMC, GLL and ZDA sentences in seconds of the
// day; nullopt for other sentences or an empty field.
std::optional<double> SentenceTime(const std::string& sentence);

}  // namespace qf::gpssim
