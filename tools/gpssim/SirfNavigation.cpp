/*
 * Turns one group of NMEA sentences into the SiRF binary messages a receiver would send for the
 * same second: the navigation message with position, velocity and satellites used, and the tracker
 * message with the satellites in view. Both builders split the sentences into fields, pick them by
 * type, take the time from GpsTimeOf and append big-endian values to a payload that SirfFrame
 * wraps. They keep no state between calls, and return nullopt when the group lacks what the
 * message needs.
 */
#include "tools/gpssim/SirfNavigation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "gps/Sirf.h"

namespace qf {

namespace {

// The comma-separated fields of a sentence without '$', checksum and line end.
std::vector<std::string> Fields(const std::string& sentence) {
  // Empty fields are kept, so that an index matches the position in the sentence: "$GPGGA,,1*00"
  // gives "GPGGA", "" and "1". The type is always field 0.
  std::string body = sentence.substr(sentence.empty() || sentence[0] != '$' ? 0 : 1);
  body = body.substr(0, body.find_first_of("*\r\n"));
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = body.find(',', start);
    fields.push_back(body.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// Skips the two-letter talker, so GPGGA and GNGGA both count as GGA.
bool IsType(const std::vector<std::string>& f, const char* type) {
  return !f.empty() && f[0].size() == 5 && f[0].compare(2, 3, type) == 0;
}

// "ddmm.mmmm" or "dddmm.mmmm" with its hemisphere, in degrees.
std::optional<double> Degrees(const std::string& value, const std::string& hemisphere, int degreeDigits) {
  // The first two or three digits are whole degrees, the rest minutes: "4807.038" gives 48 + 7.038
  // / 60 = 48.1173. An empty or too short value yields nullopt and not a position at zero.
  if (value.size() <= static_cast<std::size_t>(degreeDigits)) return std::nullopt;
  const double degrees = std::atof(value.substr(0, static_cast<std::size_t>(degreeDigits)).c_str());
  const double minutes = std::atof(value.substr(static_cast<std::size_t>(degreeDigits)).c_str());
  const double d = degrees + minutes / 60;
  return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

// High byte first. The cast to unsigned keeps the two's complement pattern, so -2 becomes FF FE.
void Put16(std::vector<std::uint8_t>& out, std::int64_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  out.push_back(static_cast<std::uint8_t>(u >> 8));
  out.push_back(static_cast<std::uint8_t>(u));
}

void Put32(std::vector<std::uint8_t>& out, std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(u >> shift));
}

// Limits a value to the range of a signed 16-bit field, where it would otherwise wrap round to the
// opposite sign.
std::int64_t Clamp16(double v) { return static_cast<std::int64_t>(std::lround(std::fmax(-32768, std::fmin(32767, v)))); }

struct GpsTime {
  std::int64_t week = 0;
  std::int64_t towHundredths = 0;  // time of week, 1/100 s
};

// The GGA's UTC time on the RMC's date as GPS week and time of week.
std::optional<GpsTime> GpsTimeOf(const std::vector<std::string>& gga, const std::vector<std::string>& rmc) {
  // Also handles a group without GGA or RMC, for which the vectors are empty. The date must be
  // exactly ddmmyy.
  if (gga.size() < 2 || rmc.size() < 10 || rmc[9].size() != 6 || gga[1].size() < 6) return std::nullopt;
  std::tm utc{};
  utc.tm_mday = std::atoi(rmc[9].substr(0, 2).c_str());
  utc.tm_mon = std::atoi(rmc[9].substr(2, 2).c_str()) - 1;
  // The two-digit year is taken as 20yy: "24" gives 124, which is 2024.
  utc.tm_year = std::atoi(rmc[9].substr(4, 2).c_str()) + 100;
  utc.tm_hour = std::atoi(gga[1].substr(0, 2).c_str());
  utc.tm_min = std::atoi(gga[1].substr(2, 2).c_str());
  utc.tm_sec = std::atoi(gga[1].substr(4, 2).c_str());
  const double fraction = gga[1].size() > 6 ? std::atof(gga[1].substr(6).c_str()) : 0.0;
  constexpr std::int64_t kGpsEpochUnix = 315964800;  // 1980-01-06
  // GPS time has no leap seconds and therefore runs ahead of UTC by kGpsLeapSeconds. Times before
  // the GPS epoch come out negative and are refused below.
  const std::int64_t gpsSeconds = static_cast<std::int64_t>(timegm(&utc)) - kGpsEpochUnix + kGpsLeapSeconds;
  if (gpsSeconds < 0) return std::nullopt;
  // A week has 604800 seconds. 604805 seconds and a fraction of .25 give week 1 and 525
  // hundredths.
  return GpsTime{gpsSeconds / 604800, (gpsSeconds % 604800) * 100 + std::lround(fraction * 100)};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> SirfNavigationFrame(const std::vector<std::string>& sentences) {
  // If a type occurs more than once in the group, the last sentence of that type counts.
  std::vector<std::string> gga, rmc, gsa;
  for (const std::string& s : sentences) {
    std::vector<std::string> f = Fields(s);
    if (IsType(f, "GGA")) gga = std::move(f);
    else if (IsType(f, "RMC")) rmc = std::move(f);
    else if (IsType(f, "GSA")) gsa = std::move(f);
  }
  // GGA is needed up to field 11, the height of the geoid, and RMC up to field 9, the date. GSA is
  // optional.
  if (gga.size() < 12 || rmc.size() < 10 || rmc[9].size() != 6 || gga[1].size() < 6) return std::nullopt;
  const std::optional<double> lat = Degrees(gga[2], gga[3], 2);
  const std::optional<double> lon = Degrees(gga[4], gga[5], 3);
  if (!lat || !lon) return std::nullopt;
  const bool fix = std::atoi(gga[6].c_str()) > 0;
  const double height = std::atof(gga[9].c_str()) + std::atof(gga[11].c_str());  // above the ellipsoid

  // WGS84 geodetic to earth-centred coordinates.
  constexpr double kPi = 3.14159265358979323846;
  // e2 is the squared eccentricity. n below is the radius of curvature in the prime vertical,
  // which equals a at the equator and grows towards the poles.
  constexpr double a = 6378137.0, flattening = 1 / 298.257223563;
  const double e2 = flattening * (2 - flattening);
  const double phi = *lat * kPi / 180, lambda = *lon * kPi / 180;
  const double n = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
  const double x = (n + height) * std::cos(phi) * std::cos(lambda);
  const double y = (n + height) * std::cos(phi) * std::sin(lambda);
  const double z = (n * (1 - e2) + height) * std::sin(phi);
  // Ground speed and course to an earth-centred velocity.
  const double speed = std::atof(rmc[7].c_str()) * 1852.0 / 3600.0;
  // Course runs clockwise from north, so the sine gives the east part: at 90 degrees the whole
  // speed is east and north is practically 0.
  const double course = std::atof(rmc[8].c_str()) * kPi / 180;
  const double east = speed * std::sin(course), north = speed * std::cos(course);
  // Rotates the local east and north parts into the earth-centred axes. There is no vertical speed
  // in these sentences, so the up part is left out.
  const double vx = -std::sin(lambda) * east - std::sin(phi) * std::cos(lambda) * north;
  const double vy = std::cos(lambda) * east - std::sin(phi) * std::sin(lambda) * north;
  const double vz = std::cos(phi) * north;

  // UTC of the fix to GPS week and time of week (hundredths of a second).
  const std::optional<GpsTime> time = GpsTimeOf(gga, rmc);
  if (!time) return std::nullopt;
  const std::int64_t week = time->week;
  const std::int64_t tow = time->towHundredths;

  std::vector<std::uint8_t> satellites;
  // Fields 3 to 14 of GSA are the twelve places for satellites in use; unused ones are empty.
  for (std::size_t i = 3; i < 15 && i < gsa.size(); ++i)
    if (!gsa[i].empty()) satellites.push_back(static_cast<std::uint8_t>(std::atoi(gsa[i].c_str())));
  // Without a usable GSA the numbers 1, 2, 3 and so on stand in, so that the count still agrees
  // with GGA, up to twelve.
  if (satellites.empty()) {
    const int used = std::atoi(gga[7].c_str());
    for (int i = 1; i <= used && i <= 12; ++i) satellites.push_back(static_cast<std::uint8_t>(i));
  }

  std::vector<std::uint8_t> payload;
  Put32(payload, std::llround(x));
  Put32(payload, std::llround(y));
  Put32(payload, std::llround(z));
  // Velocity travels in eighths of a metre per second: 1.5 m/s is sent as 12.
  Put16(payload, Clamp16(vx * 8));
  Put16(payload, Clamp16(vy * 8));
  Put16(payload, Clamp16(vz * 8));
  payload.push_back(fix ? 4 : 0);  // mode 1: 3-D fix from four or more satellites
  // The dilution of precision is sent in fifths, 1.2 as 6, and limited to what a byte holds.
  payload.push_back(static_cast<std::uint8_t>(std::lround(std::fmin(255, std::atof(gga[8].c_str()) * 5))));
  payload.push_back(0);  // mode 2
  Put16(payload, week);
  Put32(payload, tow);
  payload.push_back(static_cast<std::uint8_t>(satellites.size()));
  // The list has twelve places whatever the count, padded with 0, so the message has a fixed
  // length.
  for (std::size_t i = 0; i < 12; ++i) payload.push_back(i < satellites.size() ? satellites[i] : 0);
  return SirfFrame(kSirfMeasuredNavigation, payload);
}

// Collects the satellites in view from GSV and those in use from GSA, then fills one block per
// channel. Without a listed satellite or a valid time there is no message.
std::optional<std::vector<std::uint8_t>> SirfTrackerFrame(const std::vector<std::string>& sentences) {
  struct Channel {
    int prn = 0, azimuth = 0, elevation = 0, snr = -1;
  };
  std::vector<std::string> gga, rmc;
  std::vector<int> used;
  std::vector<Channel> channels;
  for (const std::string& s : sentences) {
    std::vector<std::string> f = Fields(s);
    if (IsType(f, "GGA")) {
      gga = std::move(f);
    } else if (IsType(f, "RMC")) {
      rmc = std::move(f);
    } else if (IsType(f, "GSA")) {
      for (std::size_t i = 3; i < 15 && i < f.size(); ++i)
        if (!f[i].empty()) used.push_back(std::atoi(f[i].c_str()));
    } else if (IsType(f, "GSV")) {
      // Blocks of satellite, elevation, azimuth and signal from field 4 on.
      for (std::size_t i = 4; i + 2 < f.size(); i += 4) {
        Channel c;
        c.prn = std::atoi(f[i].c_str());
        c.elevation = std::atoi(f[i + 1].c_str());
        c.azimuth = std::atoi(f[i + 2].c_str());
        // An empty or absent signal field leaves snr at -1, which means in view but not received.
        if (i + 3 < f.size() && !f[i + 3].empty()) c.snr = std::atoi(f[i + 3].c_str());
        // Empty blocks without a satellite number are skipped, and satellites beyond the number of
        // channels are dropped.
        if (c.prn > 0 && static_cast<int>(channels.size()) < kSirfTrackerChannels) channels.push_back(c);
      }
    }
  }
  const std::optional<GpsTime> time = GpsTimeOf(gga, rmc);
  if (channels.empty() || !time) return std::nullopt;

  std::vector<std::uint8_t> payload;
  Put16(payload, time->week);
  Put32(payload, time->towHundredths);
  payload.push_back(kSirfTrackerChannels);
  for (int i = 0; i < kSirfTrackerChannels; ++i) {
    // Channels without a satellite are sent as zeros, because the receiver reports a fixed number
    // of them.
    const Channel c = i < static_cast<int>(channels.size()) ? channels[static_cast<std::size_t>(i)] : Channel{};
    // When GSA names no satellites, those with a signal are taken to be in the solution.
    const bool inFix = used.empty() ? c.snr > 0 : std::find(used.begin(), used.end(), c.prn) != used.end();
    payload.push_back(static_cast<std::uint8_t>(c.prn));
    // Azimuth is sent in steps of 1.5 degrees so that a full circle fits a byte: 270 becomes 180.
    // Elevation below uses half degrees, 45 becoming 90.
    payload.push_back(static_cast<std::uint8_t>(std::lround(std::fmod(c.azimuth, 360.0) / 1.5)));
    payload.push_back(static_cast<std::uint8_t>(std::clamp(c.elevation, 0, 90) * 2));
    // Acquired, carrier phase valid, bit and subframe sync, carrier
    // pulling done, code locked, ephemeris: a satellite of the solution.
    Put16(payload, c.prn > 0 && inFix ? 0xBF : 0);
    const int cn0 = c.prn > 0 && c.snr > 0 ? std::min(c.snr, 99) : 0;
    // The message has room for ten signal readings per channel. GSV supplies one, so it is
    // repeated.
    for (int k = 0; k < 10; ++k) payload.push_back(static_cast<std::uint8_t>(cn0));
  }
  return SirfFrame(kSirfMeasuredTracker, payload);
}

}  // namespace qf
