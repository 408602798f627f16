#pragma once
// quillfer-tool nmea: the fix printer shared by the file mode (a log through
// the parsers) and the live mode (a receiver through GpsPort).

#include <cstdint>
#include <cstdio>
#include <string>

#include "gps/GpsFix.h"
#include "gps/Nmea.h"

namespace qf::tool {

struct NmeaPrintOptions {
  bool smoothed = false;  // position, altitude, speed and course from the averages
  bool raw = false;       // stored units instead of degrees, metres, km/h
  bool header = false;    // a first line naming the columns
};

// Counts for the summary line.
struct NmeaTally {
  std::uint64_t sentences = 0;                       // cut sentences of any type
  std::uint64_t gga = 0, rmc = 0, gsa = 0, gsv = 0;  // accepted per type
  std::uint64_t rejected = 0;                        // right tag, wrong checksum
  std::uint64_t fixes = 0;                           // fix lines printed (WM_GPS_FIX)

  void Count(const NmeaParseResult& result);
};

class NmeaFixPrinter {
 public:
  NmeaFixPrinter(const NmeaPrintOptions& options, std::FILE* out) : options_(options), out_(out) {}

  void PrintHeader();
  // One line for a fix just completed by a GGA sentence. smoothedCourse:
  // SmoothedCourse of the port.
  void PrintFix(const GpsFix& fix, std::int32_t smoothedCourse);
  // "sentences=N GGA=N RMC=N GSA=N GSV=N rejected=N fixes=N"
  static std::string Summary(const NmeaTally& tally);

 private:
  NmeaPrintOptions options_;
  std::FILE* out_;
};

// Live mode (--port NAME --baud N --seconds N): reads a receiver through the
// real GpsPort for the given time, printing a line for every WM_GPS_FIX and
// counting into the tally. Implemented beside the port driver, which
// installs itself with SetNmeaLiveRunner from a static initialiser; without
// one the live options are reported as unavailable.
struct NmeaLiveOptions {
  std::string port;
  std::uint32_t baud = 4800;
  int seconds = 10;
};

using NmeaLiveRunner = int (*)(const NmeaLiveOptions& options, NmeaFixPrinter& printer, NmeaTally& tally);
bool SetNmeaLiveRunner(NmeaLiveRunner runner);

}  // namespace qf::tool
