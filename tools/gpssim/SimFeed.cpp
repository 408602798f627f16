/*
 * Produces groups of NMEA sentences behind one Next() call, either from a simulated walk or from a
 * recorded log. The walk moves a position along its route by one second of travel per call and
 * writes sentences for the place it reaches. The replay loads the log's lines once, then cuts them
 * into groups where the time stamp read by SentenceTime changes, and uses the difference of stamps
 * as the wait. Waypoint lists come from a separate reader that picks XML or plain text by content
 * and drops entries without a valid position.
 */
#include "tools/gpssim/SimFeed.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "gps/Nmea.h"

namespace qf::gpssim {

namespace {

constexpr double kEarthRadius = 6371008.8;  // metres, mean radius
constexpr double kPi = 3.14159265358979323846;
constexpr double kKmhPerKnot = 1.852;

double Radians(double degrees) { return degrees * kPi / 180.0; }

// The limits are inclusive, so the poles and both 180 degree meridians pass. A text such as 1e999
// is read as infinity by strtod and is refused here.
bool ValidLatLon(const LatLon& p) {
  return std::isfinite(p.lat) && std::isfinite(p.lon) && p.lat >= -90 && p.lat <= 90 && p.lon >= -180 && p.lon <= 180;
}

// Reads numbers out of a line; stops at the second.
std::vector<double> Numbers(const std::string& line, std::size_t want) {
  std::vector<double> out;
  const char* p = line.c_str();
  // The result may be shorter than want when the line runs out, so callers check its size.
  while (*p && out.size() < want) {
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
      char* end = nullptr;
      double v = std::strtod(p, &end);
      // A lone sign or point converts to nothing and leaves end at p; the scan then steps over it
      // like any other character, otherwise it would stay there for ever.
      if (end != p) {
        out.push_back(v);
        p = end;
        continue;
      }
    }
    ++p;
  }
  return out;
}

// The value of attribute name inside one tag's text, or nullopt.
std::optional<double> Attribute(const std::string& tag, const char* name) {
  const std::size_t n = std::strlen(name);
  for (std::size_t i = tag.find(name); i != std::string::npos; i = tag.find(name, i + 1)) {
    // The name must follow white space, so the "lat" inside "plat" is passed over and the search
    // goes on behind it.
    if (i == 0 || !std::isspace(static_cast<unsigned char>(tag[i - 1]))) continue;
    std::size_t j = i + n;
    while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
    if (j >= tag.size() || tag[j] != '=') continue;
    ++j;
    while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
    if (j >= tag.size() || (tag[j] != '"' && tag[j] != '\'')) continue;
    char quote = tag[j];
    std::size_t end = tag.find(quote, j + 1);
    if (end == std::string::npos) return std::nullopt;
    std::string value = tag.substr(j + 1, end - j - 1);
    char* stop = nullptr;
    double v = std::strtod(value.c_str(), &stop);
    // Only a value with no number at its start is refused; text after the number is ignored, so
    // "48.1deg" gives 48.1.
    if (stop == value.c_str()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// Tests each '<' against the tag names and appends points in the order of the text. No tree is
// built, so nesting plays no part.
void ReadXmlPoints(const std::string& text, std::vector<LatLon>* points) {
  static const char* kTags[] = {"<wpt", "<rtept", "<trkpt", "<coord"};
  for (std::size_t i = text.find('<'); i != std::string::npos; i = text.find('<', i + 1)) {
    for (const char* tag : kTags) {
      std::size_t n = std::strlen(tag);
      if (text.compare(i, n, tag) != 0) continue;
      char after = i + n < text.size() ? text[i + n] : '\0';
      // The tag name must end here, or "<coord" would also match "<coordinates".
      if (!std::isspace(static_cast<unsigned char>(after)) && after != '/' && after != '>') continue;
      std::size_t end = text.find('>', i);
      // A tag cut off by the end of the text stops the scan; the points found before it stay in
      // the list.
      if (end == std::string::npos) return;
      std::string inside = text.substr(i + n, end - i - n);
      auto lat = Attribute(" " + inside, "lat");
      auto lon = Attribute(" " + inside, "lon");
      if (lat && lon && ValidLatLon({*lat, *lon})) points->push_back({*lat, *lon});
    }
  }
}

// "ddmm.mmmm" / "dddmm.mmmm" with the hemisphere letter.
std::string NmeaAngle(double value, int degreeDigits, char positive, char negative) {
  double a = std::fabs(value);
  int degrees = static_cast<int>(a);
  // Rounding comes before the test for 60, or the output could read 60 minutes. 47.9999999 has
  // 59.999994 minutes, which round to 60.0000 and carry over to 48 degrees 00.0000.
  double minutes = std::round((a - degrees) * 60.0 * 10000.0) / 10000.0;
  if (minutes >= 60.0) {
    minutes -= 60.0;
    ++degrees;
  }
  char out[32];
  // The sign is given only by the letter. 48.1173 with two degree digits becomes "4807.0380,N",
  // and 11.5167 with three becomes "01131.0020,E".
  std::snprintf(out, sizeof out, "%0*d%07.4f,%c", degreeDigits, degrees, minutes, value < 0 ? negative : positive);
  return out;
}

// One row of the fixed sky in WalkFeed::Next. The azimuth is the one at second zero, before the
// drift is added.
struct Satellite {
  int prn;
  double elevation;  // degrees
  double azimuth;    // degrees
};

}  // namespace

std::optional<LatLon> ParseLatLon(const std::string& text) {
  // The latitude comes first, and whatever follows the second number is ignored: "48.1,11.5,545"
  // gives 48.1 and 11.5.
  std::vector<double> v = Numbers(text, 2);
  if (v.size() != 2) return std::nullopt;
  LatLon p{v[0], v[1]};
  if (!ValidLatLon(p)) return std::nullopt;
  return p;
}

bool ReadWaypointFile(const std::string& path, std::vector<LatLon>* points, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // The list is cleared only once the file is open, so a file that cannot be opened leaves the
  // caller's points as they were.
  points->clear();
  if (text.find('<') != std::string::npos) {
    ReadXmlPoints(text, points);
  } else {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::size_t hash = line.find('#');
      // The comment is cut off before parsing, or digits in it could be taken for a coordinate.
      if (hash != std::string::npos) line.erase(hash);
      if (auto p = ParseLatLon(line)) points->push_back(*p);
    }
  }
  if (points->empty()) {
    *error = "no waypoint in " + path;
    return false;
  }
  return true;
}

std::string NmeaSentence(const std::string& body) {
  std::string sentence = "$" + body + "*";
  char tail[8];
  // The precision keeps a leading zero, so a checksum of 7 is written as 07.
  std::snprintf(tail, sizeof tail, "%2.2X\r\n", NmeaChecksum(sentence));
  return sentence + tail;
}

std::optional<double> SentenceTime(const std::string& sentence) {
  if (sentence.size() < 7 || sentence[0] != '$') return std::nullopt;
  // The two letters after '$' are skipped, so GPGGA and GNGGA are treated alike.
  std::string type = sentence.substr(3, 3);
  int field;  // index of the time field after the tag
  if (type == "GGA" || type == "RMC" || type == "ZDA")
    field = 1;
  else if (type == "GLL")
    field = 5;
  else
    return std::nullopt;
  std::size_t pos = 0;
  for (int i = 0; i < field; ++i) {
    pos = sentence.find(',', pos);
    if (pos == std::string::npos) return std::nullopt;
    ++pos;
  }
  // An empty field has a comma or '*' here instead of a digit and gives no time.
  if (pos + 6 > sentence.size() || !std::isdigit(static_cast<unsigned char>(sentence[pos]))) return std::nullopt;
  for (int i = 0; i < 6; ++i)
    if (!std::isdigit(static_cast<unsigned char>(sentence[pos + i]))) return std::nullopt;
  auto two = [&](int at) { return (sentence[pos + at] - '0') * 10 + (sentence[pos + at + 1] - '0'); };
  // "123519.5" gives 12 * 3600 + 35 * 60 + 19 = 45319, and the fraction then makes it 45319.5.
  double seconds = two(0) * 3600.0 + two(2) * 60.0 + two(4);
  if (pos + 6 < sentence.size() && sentence[pos + 6] == '.')
    seconds += std::strtod(sentence.c_str() + pos + 6, nullptr);
  return seconds;
}

// ---------------------------------------------------------------------------

WalkFeed::WalkFeed(const WalkOptions& options) : options_(options), position_(options.start) {
  route_ = options_.waypoints;
  // The start becomes the last point of the route, so the walk returns to it before target_ goes
  // back to 0. Without waypoints the route stays empty and the position never moves.
  if (options_.loop && !route_.empty()) route_.push_back(options_.start);
  // The count is clamped, not refused; the upper limit matches the twelve rows of the sky table
  // and the twelve slots of GPGSA.
  if (options_.satellitesUsed < 3) options_.satellitesUsed = 3;
  if (options_.satellitesUsed > 12) options_.satellitesUsed = 12;
  // The clock is read once; later times are counted from it with second_, however fast Next is
  // called.
  if (options_.startUtc == 0) options_.startUtc = static_cast<std::int64_t>(std::time(nullptr));
}

std::optional<Group> WalkFeed::Next() {
  // Move one second along the route.
  double step = options_.speedKmh / 3.6;
  double course = 0.0;
  double speedKmh = 0.0;
  std::size_t hops = 0;  // a route of one repeated point must not loop for ever
  while (target_ < route_.size() && step > 0 && hops <= route_.size()) {
    const LatLon& to = route_[target_];
    double dy = Radians(to.lat - position_.lat) * kEarthRadius;
    // A degree of longitude shrinks with the cosine of the latitude; the flat approximation is
    // taken around the current position.
    double dx = Radians(to.lon - position_.lon) * kEarthRadius * std::cos(Radians(position_.lat));
    double distance = std::hypot(dx, dy);
    if (distance > 0) {
      // With the east part first, atan2 gives a compass angle: due east is 90, and due west gives
      // -90, which becomes 270.
      course = std::atan2(dx, dy) * 180.0 / kPi;
      if (course < 0) course += 360.0;
      speedKmh = options_.speedKmh;
    }
    if (distance <= step) {
      position_ = to;
      // The rest of the second is spent on the next leg. At 5 km/h a step is 1.39 m, so a waypoint
      // 0.5 m ahead leaves 0.89 m.
      step -= distance;
      ++target_;
      ++hops;
      if (target_ == route_.size() && options_.loop) target_ = 0;
      continue;
    }
    // Here distance is greater than step and step is above zero, so f lies between 0 and 1 and the
    // division is defined.
    double f = step / distance;
    position_.lat += (to.lat - position_.lat) * f;
    position_.lon += (to.lon - position_.lon) * f;
    break;
  }

  std::time_t now = static_cast<std::time_t>(options_.startUtc + second_);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char time[48];
  std::snprintf(time, sizeof time, "%02d%02d%02d.000", utc.tm_hour, utc.tm_min, utc.tm_sec);
  char date[40];
  std::snprintf(date, sizeof date, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
  std::string lat = NmeaAngle(position_.lat, 2, 'N', 'S');
  std::string lon = NmeaAngle(position_.lon, 3, 'E', 'W');

  // Twelve satellites in view, slowly turning across the sky; the first
  // ones are used in the solution and report a signal.
  static const Satellite kSky[12] = {{2, 67, 44},   {5, 52, 121},  {7, 38, 268},  {9, 24, 310},
                                     {12, 71, 190}, {15, 33, 12},  {18, 15, 75},  {21, 45, 222},
                                     {24, 8, 160},  {26, 28, 345}, {29, 12, 290}, {31, 5, 100}};
  const int used = options_.satellitesUsed;
  // This makes 15 degrees an hour.
  double drift = static_cast<double>(second_) / 240.0;  // degrees of azimuth a second

  Group group;
  char body[160];
  std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,%02d,0.9,%.1f,M,47.0,M,,", time, lat.c_str(), lon.c_str(), used,
                options_.altitude);
  group.sentences.push_back(NmeaSentence(body));

  std::string gsa = "GPGSA,A,3";
  for (int i = 0; i < 12; ++i) {
    gsa += ",";
    // Unused slots stay empty but keep their comma, so the fields behind them do not move.
    if (i < used) gsa += (kSky[i].prn < 10 ? "0" : "") + std::to_string(kSky[i].prn);
  }
  gsa += ",1.8,0.9,1.5";
  group.sentences.push_back(NmeaSentence(gsa));

  for (int m = 0; m < 3; ++m) {
    std::string gsv = "GPGSV,3," + std::to_string(m + 1) + ",12";
    for (int k = 0; k < 4; ++k) {
      const Satellite& s = kSky[m * 4 + k];
      // The remainder keeps the angle below 360: 345 with a drift of 20 becomes 5.
      int azimuth = static_cast<int>(std::fmod(s.azimuth + drift, 360.0));
      char block[40];
      if (m * 4 + k < used)
        std::snprintf(block, sizeof block, ",%02d,%02d,%03d,%02d", s.prn, static_cast<int>(s.elevation), azimuth,
                      30 + (s.prn * 7) % 19);
      else
        std::snprintf(block, sizeof block, ",%02d,%02d,%03d,", s.prn, static_cast<int>(s.elevation), azimuth);
      gsv += block;
    }
    group.sentences.push_back(NmeaSentence(gsv));
  }

  std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,%.2f,%.2f,%s,,,A", time, lat.c_str(), lon.c_str(),
                speedKmh / kKmhPerKnot, course, date);
  group.sentences.push_back(NmeaSentence(body));

  // Counted up only after time and drift were taken from it, so the first group carries startUtc
  // itself.
  ++second_;
  group.seconds = 1.0;
  return group;
}

// ---------------------------------------------------------------------------

std::optional<ReplayFeed> ReplayFeed::Load(const std::string& path, ReplayTiming timing, bool loop,
                                           std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  ReplayFeed feed;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) continue;
    feed.lines_.push_back(line + "\r\n");
  }
  // Next relies on at least one line: with loop set, an empty log would give empty groups without
  // end.
  if (feed.lines_.empty()) {
    *error = "nothing to replay in " + path;
    return std::nullopt;
  }
  feed.timing_ = timing;
  feed.loop_ = loop;
  return feed;
}

std::optional<Group> ReplayFeed::Next() {
  if (next_ >= lines_.size()) {
    if (!loop_) return std::nullopt;
    next_ = 0;
  }
  Group group;
  std::optional<double> stamp;
  while (next_ < lines_.size()) {
    std::optional<double> t = SentenceTime(lines_[next_]);
    // The line with the new stamp is left for the next call. Sentences without a stamp stay in the
    // current group, and the first line is always taken, so each call moves on.
    if (t && stamp && *t != *stamp) break;
    if (t) stamp = t;
    group.sentences.push_back(lines_[next_++]);
  }
  group.seconds = 1.0;
  if (timing_ == ReplayTiming::Stamps && stamp) {
    for (std::size_t i = next_; i < lines_.size(); ++i) {
      if (std::optional<double> t = SentenceTime(lines_[i])) {
        // From 23:59:59 to 00:00:00 the difference is -86399, which the added day turns into 1
        // second.
        double d = *t - *stamp;
        if (d < 0) d += 86400.0;  // past midnight
        // A gap in the log (or a jump back) is not waited for in full.
        if (d > 0 && d <= 60.0) group.seconds = d;
        break;
      }
    }
  }
  return group;
}

}  // namespace qf::gpssim
