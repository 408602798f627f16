// quillfer-tool nmea: decodes an NMEA log through the navigator's own
// sentence handlers and prints the fix after every accepted GGA, so that
// a log can be checked against what the navigator would show.

#include "tools/quillfer-tool/NmeaCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "geo/Geo.h"
#include "platform/FixedText.h"
#include "platform/Services.h"
#include "tools/quillfer-tool/Commands.h"

namespace qf::tool {

namespace {

constexpr const char* kHelp =
    "Usage: quillfer-tool nmea [options] [FILE]\n"
    "       quillfer-tool nmea [options] --port NAME [--baud N] [--seconds N]\n"
    "\n"
    "Decodes NMEA 0183 sentences (GGA, RMC, GSA and GSV of any talker: $GPGGA,\n"
    "$GNRMC, $GLGSV, ...) with the navigator's parser and prints one line per\n"
    "accepted GGA. The log is read from FILE or, without one (or with '-'),\n"
    "from standard input; each line is a sentence from its '$' on (a CR before\n"
    "the LF is dropped, text before the '$' ignored, at most 4095 bytes are\n"
    "kept). Sentences with a wrong checksum are rejected, other types are\n"
    "ignored.\n"
    "\n"
    "Output columns, separated by tabs:\n"
    "  1  UTC date and time of the last RMC, 2009-03-23T12:35:19Z, or '-'\n"
    "     while no date has been received\n"
    "  2  latitude, decimal degrees with 7 decimals, north positive\n"
    "  3  longitude, decimal degrees with 7 decimals, east positive\n"
    "  4  altitude above mean sea level, metres\n"
    "  5  satellites used (GGA)\n"
    "  6  satellites in view with a signal (last complete GSV group of each\n"
    "     system)\n"
    "  7  speed over ground, km/h (one knot counted as 50 cm/s, as the\n"
    "     navigator does)\n"
    "  8  course over ground, degrees from true north\n"
    "  9  fix mode: 0 unknown, 1 no fix, 2 2-D, 3 3-D (GSA; from the GGA fix\n"
    "     quality while no GSA came), 100 GGA without fix quality\n"
    " 10  HDOP (GSA)\n"
    "Position, altitude, speed and course are the sentence's own values.\n"
    "\n"
    "Options:\n"
    "  --smoothed     columns 2-4, 7 and 8 from the moving averages instead\n"
    "                 (5 samples, raw values at 2 km/h and more)\n"
    "  --raw          the fix fields in their stored units: column 1 as the\n"
    "                 stored year, month, day, hour, minute, second (zero when\n"
    "                 unset), latitude and longitude in 1e-8 radian, altitude in\n"
    "                 cm, speed in knots x 50, course in milliradian, HDOP x 10\n"
    "  --header       a first line naming the columns, starting with '#'\n"
    "  --port NAME    read a live receiver (a device path such as /dev/ttyUSB0,\n"
    "                 COMn:, GPDn: for gpsd) instead of a file\n"
    "  --baud N       bits per second of the live port (default 4800)\n"
    "  --seconds N    how long to read the live port (default 10)\n"
    "  --help         this text\n"
    "\n"
    "At the end a summary line goes to standard error:\n"
    "  sentences=N GGA=N RMC=N GSA=N GSV=N rejected=N fixes=N\n"
    "sentences counts every line with a '$', GGA ... GSV the accepted\n"
    "sentences of each type, rejected those with a wrong checksum, fixes the\n"
    "printed lines.\n"
    "\n"
    "Exit status: 0 done, 1 the input could not be read or FILE holds no\n"
    "NMEA sentence at all (it is no NMEA log), 2 wrong usage.\n";

constexpr std::size_t kSentenceMax = 4095;

// Null until a runner is registered, in which case NmeaMain refuses --port.
std::atomic<NmeaLiveRunner> g_liveRunner{nullptr};

double ToDegrees(std::int32_t units) { return GeoToDegrees(units); }

// Milliradian to degrees in 0 ... 360 (a smoothed course may lie outside
// 0 ... 6283).
double CourseDegrees(std::int32_t mrad) {
  // 3142 mrad gives 180.02 degrees, and 6500 mrad is 372.42 degrees, which fmod brings down to
  // 12.42.
  double degrees = std::fmod(mrad * (180.0 / 3141.592653589793), 360.0);
  // fmod keeps the sign of its first argument: -100 mrad gives -5.73, and adding 360 makes it
  // 354.27.
  if (degrees < 0) degrees += 360.0;
  return degrees;
}

// Counts WM_GPS_FIX as the main window would receive it.
class FixCounter : public MessagePoster {
 public:
  void Post(std::uint32_t message, std::uintptr_t, std::intptr_t) override {
    if (message == WM_GPS_FIX) ++fixes;
  }
  std::uint64_t fixes = 0;
};

// Accepts a decimal number only when it fills the whole text and lies within min and max; "10x"
// fails because end does not reach the terminator. A number too large for long is clamped by
// strtol and then fails the range check for the limits used here. value is left alone on failure.
bool ParseNumber(const char* text, long min, long max, long& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < min || v > max) return false;
  value = v;
  return true;
}

int Usage(const char* message, const char* argument = "") {
  std::fprintf(stderr, "quillfer-tool nmea: %s%s\nRun 'quillfer-tool nmea --help' for the options.\n", message,
               argument);
  return 2;
}

// The sentence of one line [begin, end) (its '\n' not included): from its
// first '$', a CR before the line end dropped, at most kSentenceMax bytes;
// terminated in place and handed to handle.
template <typename Handle>
void LineSentence(char* begin, char* end, Handle& handle) {
  if (end > begin && end[-1] == '\r') --end;
  char* dollar = static_cast<char*>(std::memchr(begin, '$', static_cast<std::size_t>(end - begin)));
  if (dollar == nullptr) return;
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(end - dollar), kSentenceMax);
  dollar[length] = '\0';
  handle(static_cast<const char*>(dollar));
}

// Cuts a log into sentences in place: it is read in blocks of 1 MiB and
// every line's sentence is terminated where it ends inside the block, so
// that no sentence is copied or allocated. A line that does not fit the
// block keeps only what can matter: nothing before its '$', and of a
// sentence longer than the block only its first kSentenceMax bytes. 1
// after a read error, else 0.
template <typename Handle>
int ForEachSentence(int fd, Handle handle) {
  constexpr std::size_t kBlock = 1u << 20;
  const std::unique_ptr<char[]> buffer(new char[kBlock + 1]);
  std::size_t have = 0;   // bytes in the buffer: the start of a line
  bool skipping = false;  // the rest of a line whose sentence went out
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get() + have, kBlock - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    have += static_cast<std::size_t>(got);
    char* p = buffer.get();
    char* const stop = buffer.get() + have;
    while (char* newline = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) {
      if (!skipping) LineSentence(p, newline, handle);
      skipping = false;
      p = newline + 1;
    }
    if (got == 0) {
      if (p < stop && !skipping) LineSentence(p, stop, handle);
      return 0;
    }
    std::size_t rest = static_cast<std::size_t>(stop - p);
    if (rest == kBlock) {
      // One line fills the block.
      char* dollar = skipping ? nullptr : static_cast<char*>(std::memchr(p, '$', rest));
      if (dollar == p) {
        dollar[kSentenceMax] = '\0';
        handle(static_cast<const char*>(dollar));
        skipping = true;
      }
      if (dollar == nullptr || dollar == p) {
        have = 0;
        continue;
      }
      p = dollar;
      rest = static_cast<std::size_t>(stop - p);
    }
    std::memmove(buffer.get(), p, rest);
    have = rest;
  }
}

int DecodeFile(int fd, NmeaFixPrinter& printer, NmeaTally& tally) {
  NmeaReceiverState state;
  FixCounter counter;
  state.poster = &counter;
  // No other thread sees this state: the lock is taken once for the whole
  // log, and each fix is printed from the working fix itself.
  const std::lock_guard guard(state.lock);
  const int rc = ForEachSentence(fd, [&](const char* sentence) {
    const NmeaParseResult result = ParseSentenceUnderLock(state, sentence);
    tally.Count(result);
    if (result.type == NmeaType::Gga && result.outcome == NmeaOutcome::Accepted)
      printer.PrintFix(state.fix, state.courseAverage.Mean());
  });
  tally.fixes = counter.fixes;
  return rc;
}

// printf's "%.<decimals>f" and "%0<width>u" without printf.
char* PutFixed(char* p, double value, int decimals) { return FormatFixed(p, value, decimals); }

// The fields are 16-bit values (at most 5 digits) and the line has room for
// every field at its longest: the digits go straight into it, last first.
char* PutUnsigned(char* p, std::uint16_t value, int width = 1) {
  int digits = 1;
  for (unsigned rest = value; rest >= 10; rest /= 10) ++digits;
  for (; width > digits; --width) *p++ = '0';
  for (int i = digits - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
  return p + digits;
}

}  // namespace

// Every sentence handed in raises sentences, but the type counters rise only for accepted ones. An
// accepted sentence of another type appears in sentences alone, so the counters need not add up to
// it.
void NmeaTally::Count(const NmeaParseResult& result) {
  ++sentences;
  if (result.outcome == NmeaOutcome::BadChecksum) ++rejected;
  if (result.outcome != NmeaOutcome::Accepted) return;
  switch (result.type) {
    case NmeaType::Gga: ++gga; break;
    case NmeaType::Rmc: ++rmc; break;
    case NmeaType::Gsa: ++gsa; break;
    case NmeaType::Gsv: ++gsv; break;
    case NmeaType::Other: break;
  }
}

// The names must stay in the order in which PrintFix writes its columns, separately for the raw
// and the converted form.
void NmeaFixPrinter::PrintHeader() {
  std::fprintf(out_,
               options_.raw
                   ? "#utc\tlat_1e-8rad\tlon_1e-8rad\talt_cm\tused\tview\tspeed_kn50\tcourse_mrad\tmode\thdop_x10\n"
                   : "#utc\tlat\tlon\talt_m\tused\tview\tspeed_kmh\tcourse_deg\tmode\thdop\n");
}

void NmeaFixPrinter::PrintFix(const GpsFix& fix, std::int32_t smoothedCourse) {
  const GpsPosition& p = fix.position;
  const bool smoothed = options_.smoothed;
  const std::int32_t lat = smoothed ? fix.smoothed.lat : p.latitude;
  const std::int32_t lon = smoothed ? fix.smoothed.lon : p.longitude;
  const std::int32_t alt = smoothed ? fix.smoothedAltitude : p.altitude;
  const std::int64_t speed = smoothed ? std::int64_t{fix.smoothedSpeed} : std::int64_t{p.speed};
  const std::int32_t course = smoothed ? smoothedCourse : std::int32_t{p.course};
  if (options_.raw) {
    std::fprintf(out_, "%u-%02u-%02uT%02u:%02u:%02u\t%d\t%d\t%d\t%u\t%u\t%lld\t%d\t%u\t%d\n", p.year, p.month, p.day,
                 p.hour, p.minute, p.second, lat, lon, alt, p.satsUsed, fix.satellites.count,
                 static_cast<long long>(speed), course, p.fixMode, fix.satellites.hdop);
    return;
  }
  // "%s\t%.7f\t%.7f\t%.2f\t%u\t%u\t%.1f\t%.1f\t%u\t%.1f\n", the first field
  // "%04u-%02u-%02uT%02u:%02u:%02uZ" or "-".
  // Room for every field at its longest.
  char line[16 * kFixedTextMax];
  char* q = line;
  if (p.year != 0) {
    q = PutUnsigned(q, p.year, 4);
    *q++ = '-';
    q = PutUnsigned(q, p.month, 2);
    *q++ = '-';
    q = PutUnsigned(q, p.day, 2);
    *q++ = 'T';
    q = PutUnsigned(q, p.hour, 2);
    *q++ = ':';
    q = PutUnsigned(q, p.minute, 2);
    *q++ = ':';
    q = PutUnsigned(q, p.second, 2);
    *q++ = 'Z';
  } else {
    *q++ = '-';
  }
  *q++ = '\t';
  q = PutFixed(q, ToDegrees(lat), 7);
  *q++ = '\t';
  q = PutFixed(q, ToDegrees(lon), 7);
  *q++ = '\t';
  q = PutFixed(q, alt / 100.0, 2);
  *q++ = '\t';
  q = PutUnsigned(q, p.satsUsed);
  *q++ = '\t';
  q = PutUnsigned(q, fix.satellites.count);
  *q++ = '\t';
  q = PutFixed(q, static_cast<double>(speed) * 0.036, 1);
  *q++ = '\t';
  q = PutFixed(q, CourseDegrees(course), 1);
  *q++ = '\t';
  q = PutUnsigned(q, p.fixMode);
  *q++ = '\t';
  q = PutFixed(q, fix.satellites.hdop / 10.0, 1);
  *q++ = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(q - line), out_);
}

std::string NmeaFixPrinter::Summary(const NmeaTally& t) {
  // Large enough for any counts: the labels take 47 characters and seven 64-bit numbers at most
  // 140, which with the terminator makes 188.
  char text[192];
  std::snprintf(text, sizeof text, "sentences=%llu GGA=%llu RMC=%llu GSA=%llu GSV=%llu rejected=%llu fixes=%llu",
                static_cast<unsigned long long>(t.sentences), static_cast<unsigned long long>(t.gga),
                static_cast<unsigned long long>(t.rmc), static_cast<unsigned long long>(t.gsa),
                static_cast<unsigned long long>(t.gsv), static_cast<unsigned long long>(t.rejected),
                static_cast<unsigned long long>(t.fixes));
  return text;
}

// Replaces any runner set before. The result is always true, which lets the call initialise a
// variable and so register a runner before main starts.
bool SetNmeaLiveRunner(NmeaLiveRunner runner) {
  g_liveRunner.store(runner);
  return true;
}

int NmeaMain(int argc, char** argv) {
  NmeaPrintOptions options;
  NmeaLiveOptions live;
  bool liveMode = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (std::strcmp(a, "--smoothed") == 0) {
      options.smoothed = true;
    } else if (std::strcmp(a, "--raw") == 0) {
      options.raw = true;
    } else if (std::strcmp(a, "--header") == 0) {
      options.header = true;
    } else if (std::strcmp(a, "--port") == 0) {
      const char* v = value();
      if (v == nullptr || *v == '\0') return Usage("--port needs a port name");
      live.port = v;
      liveMode = true;
    } else if (std::strcmp(a, "--baud") == 0 || std::strcmp(a, "--seconds") == 0) {
      const char* v = value();
      long n = 0;
      if (v == nullptr || !ParseNumber(v, 1, std::strcmp(a, "--baud") == 0 ? 4000000 : 86400, n))
        return Usage("not a valid number for ", a);
      if (std::strcmp(a, "--baud") == 0)
        live.baud = static_cast<std::uint32_t>(n);
      else
        live.seconds = static_cast<int>(n);
    } else if (a[0] == '-' && a[1] != '\0') {
      return Usage("unknown option ", a);
    } else if (file != nullptr) {
      return Usage("more than one input file: ", a);
    } else {
      file = a;
    }
  }
  if (liveMode && file != nullptr) return Usage("give either a file or --port, not both");

  ScopedNmeaSettings settings{NmeaSettings{}};
  ResetNmeaGlobals();
  NmeaFixPrinter printer(options, stdout);
  NmeaTally tally;
  // A log's fix lines go out in large blocks (a live port's as they come).
  // The buffer is given: without one the C library keeps its 4 KiB
  // whatever size is asked for. It must outlive every write to stdout.
  static char outputBuffer[1 << 16];
  if (!liveMode) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  if (options.header) printer.PrintHeader();

  int rc = 0;
  if (liveMode) {
    const NmeaLiveRunner runner = g_liveRunner.load();
    if (runner == nullptr) {
      std::fprintf(stderr, "quillfer-tool nmea: live ports are not available in this build\n");
      return 2;
    }
    rc = runner(live, printer, tally);
  } else {
    const bool standardInput = file == nullptr || std::strcmp(file, "-") == 0;
    const int fd = standardInput ? 0 : ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "quillfer-tool nmea: cannot open %s: %s\n", file, std::strerror(errno));
      return 1;
    }
    rc = DecodeFile(fd, printer, tally);
    const int readError = errno;
    if (!standardInput) ::close(fd);
    // A folder or an unreadable file, and a file of another kind, are named
    // on standard error: the summary alone does not say which input failed.
    if (rc != 0) {
      std::fprintf(stderr, "quillfer-tool nmea: cannot read %s: %s\n", standardInput ? "standard input" : file,
                   std::strerror(readError));
    } else if (!standardInput && tally.sentences == 0) {
      std::fprintf(stderr, "quillfer-tool nmea: %s: no NMEA sentence (no line with a '$')\n", file);
      rc = 1;
    }
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", NmeaFixPrinter::Summary(tally).c_str());
  return rc;
}

}  // namespace qf::tool
