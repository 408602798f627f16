// quillfer-gpssim: a virtual GPS receiver on a pseudo-terminal. It replays
// an NMEA log or walks a route, answers the SiRF commands Quillfer sends and
// can misbehave on request, so that the port driver can be shown and tested
// without hardware.

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gps/Nmea.h"
#include "gps/Sirf.h"
#include "tools/gpssim/SirfNavigation.h"
#include "tools/gpssim/SimFeed.h"

namespace qf::gpssim {
namespace {

using Clock = std::chrono::steady_clock;

// Printed to standard output with exit status 0 for -h, and to standard error with status 2 for an
// option getopt does not know. The defaults quoted here are written by hand, so a change to an
// initial value in Options or WalkOptions has to be repeated in this text.
const char kUsage[] = R"(Usage: quillfer-gpssim [OPTION]...
A virtual GPS receiver. Opens a pseudo-terminal, prints the path of its
slave side as the first line on standard output and sends NMEA sentences
to it, from a log file (--replay) or from a walk through waypoints (the
default). Open the printed path (or --link) as the GPS port.

Source:
  --replay FILE         replay an NMEA log
  --timing stamps|groups  replay at the pace of the sentences' UTC time
                        stamps (default) or one sentence group a second; a
                        group is the sentences sharing one time stamp
  --start LAT,LON       start of the walk, decimal degrees (default
                        48.1173,11.5167)
  --to LAT,LON          next waypoint of the walk; may be repeated
  --waypoints FILE      waypoints from a GPX (wpt, rtept, trkpt), LOC
                        (coord) or text file (latitude and longitude as the
                        first two numbers of a line)
  --speed KMH           walking speed (default 5); at the last waypoint
                        the walk stands still
  --altitude M          altitude above sea level (default 545.4)
  --satellites N        satellites used in the solution, 3..12 (default 8)
  --utc YYYY-MM-DDTHH:MM:SS  simulated UTC at the start (default now)
  --loop                replay again from the start / walk back to the
                        start and round again

The walk sends $GPGGA, $GPGSA, three $GPGSV and $GPRMC every simulated
second, with twelve satellites in view.

Timing:
  --rate N              N times faster than real time (default 1)
  --fast                as fast as the reader takes the data
  --groups N            stop after N sentence groups
  --duration S          stop after S simulated seconds

Terminal:
  --link PATH           also make PATH a symbolic link to the slave side
                        (replaced atomically, removed at exit)
  --baud N              the receiver sends at N baud: while the terminal is
                        set to another speed (by the program that opened
                        it) every group arrives as line noise of the same
                        length (never '$' or LF), as on a real serial line

Receiver commands understood (as a SiRF receiver does):
  $PSRF100,0,...        switch to SiRF binary (instead of NMEA each fix
                        as message 4, Measured Tracker Data, and message 2,
                        Measured Navigation Data)
  $PSRF103,...          accepted
  binary message 129    switch back to NMEA
  binary message 143    set the static-navigation filter (payload byte 1)
  binary message 152    poll navigation parameters: answered with message
                        19 carrying the filter at payload offset 13
  --static-nav 0|1      the filter's state at start (default 1)
  --no-sirf             ignore all commands, like a receiver of another make

Faults:
  --bad-checksum N      every Nth sentence carries a wrong checksum
  --garbage N           24 bytes of line noise (never '$' or LF) before
                        every Nth group
  --silence S:N         send nothing for N simulated seconds after S
  --hangup-after S      hang up after S simulated seconds (close the
                        pseudo-terminal: the reader sees EIO, then POLLHUP)
  --reopen              after a hang-up open a new pseudo-terminal, print
                        its path as a new line and move --link to it;
                        without it the program ends after a hang-up
  --reopen-delay S      real seconds between hang-up and reopening (default 1)
  SIGUSR1               hang up now (then as --reopen says)

Other:
  --seed N              seed of the noise generator (default 1)
  -v, --verbose         report commands and events on standard error
  -h, --help            this text
  -V, --version         the program's name and version

Ends cleanly on SIGINT and SIGTERM (exit status 0).
)";

// Negative values of groups, duration, silenceAt and hangupAfter mean "not requested", because 0
// is a real value there: --groups 0 ends before the first group. For the two "every Nth" counts 0
// means off, and the tests for > 0 also keep the modulo in SendGroup from dividing by zero.
struct Options {
  std::string replay;
  ReplayTiming timing = ReplayTiming::Stamps;
  WalkOptions walk;
  std::string waypointFile;
  double rate = 1.0;
  bool fast = false;
  long groups = -1;
  double duration = -1;
  std::string link;
  bool staticNav = true;
  bool noSirf = false;
  long badChecksumEvery = 0;
  long garbageEvery = 0;
  double silenceAt = -1;
  double silenceFor = 0;
  double hangupAfter = -1;
  bool reopen = false;
  double reopenDelay = 1.0;
  unsigned seed = 1;
  bool verbose = false;
  unsigned baud = 0;  // 0: any terminal speed gets the sentences
};

// Signals reach the loop through a pipe.
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, so it does no more than write one byte: 'h' for SIGUSR1, 'q' for the
// ending signals. Run does the real work when poll reports the pipe readable.
void OnSignal(int signal) {
  char c = signal == SIGUSR1 ? 'h' : 'q';
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &c, 1);
}

// Accepts the text only if strtod consumes all of it: "5" passes, "5km" and "" do not. strtod also
// understands "inf" and "nan", which the isfinite test refuses. *out stays untouched on failure.
bool ParseNumber(const char* text, double* out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Takes zero as well as positive decimal numbers; callers with a narrower range, such as
// --satellites and --baud, test it themselves.
bool ParseCount(const char* text, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

// Fills a tm, whose year counts from 1900 and whose month counts from 0: 2024-03-05 is stored as
// 124, 2, 5.
bool ParseUtc(const char* text, std::int64_t* out) {
  std::tm tm{};
  int y, mo, d, h, mi, s;
  if (std::sscanf(text, "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC; mktime would shift the result by the time zone of the machine.
  std::time_t t = timegm(&tm);
  // The error value -1 is also the second before 1970 began, so that one moment is refused too.
  if (t == static_cast<std::time_t>(-1)) return false;
  *out = static_cast<std::int64_t>(t);
  return true;
}

// Returns the exit status 2, so that Main and Run can report and leave in one statement: return
// Fail(...).
int Fail(const std::string& message) {
  std::fprintf(stderr, "quillfer-gpssim: %s\n", message.c_str());
  return 2;
}

// One pseudo-terminal. The simulator keeps a descriptor of the slave side
// open itself, so that the master never reads a hang-up while no program has
// the port open, and so that stale input can be flushed.
class Pty {
 public:
  // Covers the ways out of Run that return through Fail without closing the terminal themselves.
  ~Pty() { Close(); }

  // Opens the master, unlocks and names the slave, then opens the slave too. A failed step closes
  // what was opened so far. A pair that is already open is not closed here, so Close must come
  // before a second Open; Run does that through HangUp.
  bool Open(std::string* error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave cannot be opened before unlockpt. The || chain stops at the first failing call, so
    // errno still belongs to that call when the message is built.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
      Close();
      return false;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
      *error = "cannot name the pseudo-terminal";
      Close();
      return false;
    }
    path_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
      *error = std::string("cannot open ") + name + ": " + std::strerror(errno);
      Close();
      return false;
    }
    termios tio;
    // Raw mode matters: with the usual settings the terminal would echo the sentences back to the
    // master, where ReadCommands would take them for commands, and would turn CR into LF. 4800
    // baud is what LineSpeed reports until another program sets a speed, so --baud 4800 sends
    // readable sentences from the start.
    if (tcgetattr(slave_, &tio) == 0) {
      cfmakeraw(&tio);
      cfsetispeed(&tio, B4800);
      cfsetospeed(&tio, B4800);
      tcsetattr(slave_, TCSANOW, &tio);
    }
    // Send relies on EAGAIN to notice a full buffer, and the read loop in ReadCommands relies on
    // it to stop once the input is drained. A blocking master would hang the whole loop in either
    // place.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  // Resetting both descriptors to -1 makes a second call harmless and tells Run, Send and
  // LineSpeed that no terminal is open. path_ keeps the old name.
  void Close() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    slave_ = master_ = -1;
  }

  // Writes everything or drops it: a receiver goes on sending whether or not
  // anybody listens. When the terminal's buffer is full the stale input
  // nobody read is thrown away first.
  void Send(const std::string& bytes, bool patient) {
    // Partial writes are normal here, so done tracks how far the bytes got, and each retry
    // continues from there.
    std::size_t done = 0;
    bool flushed = false;
    // The patient form waits up to a second for the reader to make room, which lets the reader set
    // the pace with --fast. The other form gives up after 50 ms, so that an unread port hardly
    // delays the simulated clock.
    auto deadline = Clock::now() + std::chrono::milliseconds(patient ? 1000 : 50);
    while (done < bytes.size() && master_ >= 0) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // An error other than a full buffer will not pass by waiting, so the rest of the bytes is
      // dropped.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Time is up. The first time, the unread input is flushed and the write is tried again; the
      // deadline is not renewed, so if the buffer is still full after that, the remainder is
      // dropped.
      if (left <= 0) {
        if (flushed) return;
        // What the master writes is the input of the slave, hence TCIFLUSH on the slave's
        // descriptor.
        tcflush(slave_, TCIFLUSH);
        flushed = true;
        continue;
      }
      // The result of poll needs no check: the loop tries the write again and looks at the
      // deadline itself.
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, static_cast<int>(left));
    }
  }

  int master() const { return master_; }
  const std::string& path() const { return path_; }

  // The line speed the terminal is set to now (by whoever set it last), 0
  // when it cannot be read.
  unsigned LineSpeed() const {
    // The settings belong to the terminal and not to a descriptor, so the simulator's own slave
    // descriptor shows the speed another program has set.
    termios tio;
    if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) return 0;
    switch (cfgetospeed(&tio)) {
      case B1200: return 1200;
      case B2400: return 2400;
      case B4800: return 4800;
      case B9600: return 9600;
      case B19200: return 19200;
      case B38400: return 38400;
      case B57600: return 57600;
      case B115200: return 115200;
      case B230400: return 230400;
      // A speed outside this list counts as 0. Main refuses --baud 0, so 0 can never equal the
      // requested speed and SendGroup treats it as a mismatch.
      default: return 0;
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// One thread does everything: Run waits, takes signals and commands, and hands one group at a time
// from the feed to SendGroup. Commands change binary_ and staticNav_, which decide the form of
// later output. Simulated time advances only by the seconds of the groups taken from the feed, so
// it stands still during a hang-up.
class Simulator {
 public:
  Simulator(const Options& options, std::unique_ptr<Feed> feed)
      : options_(options), feed_(std::move(feed)), staticNav_(options.staticNav), noise_(options.seed) {}

  // Each round polls, then handles a signal byte, then commands, then a pending reopening, and
  // sends at most one group if it is due. Returns 0 when the feed ends, a limit is reached, a quit
  // signal arrives or a hang-up is final, and 2 through Fail when the terminal or poll fails.
  int Run() {
    std::string error;
    if (!OpenTerminal(&error)) return Fail(error);
    Clock::time_point due = Clock::now();
    bool hungUp = false;
    Clock::time_point reopenAt{};
    for (;;) {
      int wait = 0;
      // Sleeps until the next group or the reopening, at most a second at a time. Waking early
      // does no harm because the times are tested again below: with 2500 ms to go the polls last
      // about 1000, 1000 and 500 ms. With --fast the wait stays 0 unless the line is hung up.
      if (!options_.fast || hungUp) {
        auto until = hungUp ? reopenAt : due;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        wait = ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1000));
      } else if (binary_) {
        wait = 50;  // nothing to send as fast as possible: do not spin
      }
      pollfd p[2] = {{gSignalPipe[0], POLLIN, 0}, {pty_.master(), POLLIN, 0}};
      // After a hang-up there is no master to watch, and only the signal pipe stays in the set.
      int count = pty_.master() >= 0 ? 2 : 1;
      int r = poll(p, static_cast<nfds_t>(count), wait);
      // A signal can interrupt poll. The round then goes on with r negative, which skips the
      // revents tests, and the byte in the pipe wakes the next poll at once.
      if (r < 0 && errno != EINTR) return Fail(std::string("poll: ") + std::strerror(errno));
      if (r > 0 && (p[0].revents & POLLIN)) {
        char c = 0;
        // One byte a round is enough, since further bytes stay in the pipe and make the next poll
        // return immediately.
        if (read(gSignalPipe[0], &c, 1) == 1) {
          if (c == 'q') break;
          // SIGUSR1 during a hang-up is read and dropped, so it does not push reopenAt further
          // away.
          if (c == 'h' && !hungUp) {
            HangUp();
            if (!options_.reopen) break;
            hungUp = true;
            reopenAt = Clock::now() + Seconds(options_.reopenDelay);
          }
        }
      }
      // Commands come before the group of the same round, so a switch of mode already applies to
      // that group.
      if (count == 2 && r > 0 && (p[1].revents & POLLIN)) ReadCommands();

      if (hungUp) {
        if (Clock::now() < reopenAt) continue;
        if (!OpenTerminal(&error)) return Fail(error);
        hungUp = false;
        // Starts the schedule afresh. Otherwise the time spent hung up would count as delay, and
        // groups would go out in a burst to catch up.
        due = Clock::now();
      }

      if (Clock::now() < due && !options_.fast) continue;
      // Both limits are tested before the feed is asked. With one-second groups, --duration 3
      // sends the groups at 0, 1 and 2 and stops when simSeconds_ reaches 3.
      if (options_.groups >= 0 && groupsSent_ >= options_.groups) break;
      if (options_.duration >= 0 && simSeconds_ >= options_.duration) break;
      // simSeconds_ stays beyond the limit after the hang-up, so without hangupDone_ each reopened
      // terminal would be closed again at once.
      if (options_.hangupAfter >= 0 && !hangupDone_ && simSeconds_ >= options_.hangupAfter) {
        hangupDone_ = true;
        HangUp();
        if (!options_.reopen) break;
        hungUp = true;
        reopenAt = Clock::now() + Seconds(options_.reopenDelay);
        continue;
      }
      std::optional<Group> group = feed_->Next();
      if (!group) break;
      SendGroup(*group);
      // Advanced after SendGroup, so that Silent judges a group by the second it starts in. The
      // rate does not enter here: it shortens the real wait only.
      simSeconds_ += group->seconds;
      // Counts on from the previous due time and not from now, so small delays do not add up. At
      // --rate 10 a one-second group moves due by 100 ms.
      due += Seconds(group->seconds / options_.rate);
      // More than two seconds late, for example after the machine was suspended, the backlog is
      // given up and the schedule restarts from now.
      if (Clock::now() > due + std::chrono::seconds(2)) due = Clock::now();  // fell behind
    }
    pty_.Close();
    if (!options_.link.empty()) unlink(options_.link.c_str());
    return 0;
  }

 private:
  // The clock counts in whole ticks, so fractions of a second pass through a double duration
  // before the cast.
  static Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  }

  // The format may hold one %s at most. Received text belongs in detail, where percent signs in it
  // are not interpreted as conversions.
  void Log(const char* format, const std::string& detail = {}) {
    if (!options_.verbose) return;
    std::fprintf(stderr, "quillfer-gpssim: ");
    std::fprintf(stderr, format, detail.c_str());
    std::fprintf(stderr, "\n");
  }

  // Used for the first terminal and for each reopening. The link is in place before the path is
  // printed, so a script that waits for the line can open the link straight away.
  bool OpenTerminal(std::string* error) {
    if (!pty_.Open(error)) return false;
    if (!options_.link.empty()) {
      // symlink refuses an existing name, so the link is made under a temporary name and renamed
      // over the old one; a reader finds either the old target or the new one. A temporary link
      // left from an earlier run is removed first.
      std::string temp = options_.link + ".new";
      unlink(temp.c_str());
      if (symlink(pty_.path().c_str(), temp.c_str()) != 0 || rename(temp.c_str(), options_.link.c_str()) != 0) {
        *error = "cannot link " + options_.link + ": " + std::strerror(errno);
        return false;
      }
    }
    std::printf("%s\n", pty_.path().c_str());
    // Standard output is buffered in blocks when it goes to a pipe; without the flush a program
    // waiting for the path would not see it.
    std::fflush(stdout);
    // Half a command from the old terminal must not join bytes from the new one, and a newly
    // opened receiver starts in NMEA mode. The static-navigation filter keeps its state.
    input_.clear();
    binary_ = false;
    return true;
  }

  // Only closes the pair; the caller decides between ending and reopening. Until OpenTerminal runs
  // again, --link still points to the closed terminal.
  void HangUp() {
    Log("hanging up %s", pty_.path());
    pty_.Close();
  }

  // The start is included and the end is not: with --silence 10:5 the one-second groups at 10 to
  // 14 are dropped and the one at 15 is sent.
  bool Silent() const {
    return options_.silenceAt >= 0 && simSeconds_ >= options_.silenceAt &&
           simSeconds_ < options_.silenceAt + options_.silenceFor;
  }

  void SendGroup(const Group& group) {
    // Silent groups are counted as well, so they use up --groups and move the --garbage rhythm on.
    ++groupsSent_;
    // Silent: time goes on all the same, so the walk and the clock are
    // where they should be afterwards.
    if (Silent()) return;
    // This branch returns before the faults below, so --garbage, --bad-checksum and --baud affect
    // NMEA output only.
    if (binary_) {
      // No NMEA in binary mode: the satellites and the fix as SiRF messages.
      std::string out;
      // Either frame can be missing, for instance when the group lacks the sentences it is built
      // from; the other one is still sent.
      if (std::optional<std::vector<std::uint8_t>> frame = SirfTrackerFrame(group.sentences))
        out.append(frame->begin(), frame->end());
      if (std::optional<std::vector<std::uint8_t>> frame = SirfNavigationFrame(group.sentences))
        out.append(frame->begin(), frame->end());
      if (!out.empty()) pty_.Send(out, options_.fast);
      return;
    }
    std::string out;
    if (options_.garbageEvery > 0 && groupsSent_ % options_.garbageEvery == 0) AppendNoise(&out, 24);
    // Each sentence is copied because Spoil changes it in place and the group is const.
    for (std::string sentence : group.sentences) {
      ++sentencesSent_;
      // The count runs on across groups. With six sentences a group and N = 4, the first group has
      // its 4th sentence spoiled, and the second its 2nd and 6th (numbers 8 and 12).
      if (options_.badChecksumEvery > 0 && sentencesSent_ % options_.badChecksumEvery == 0) Spoil(&sentence);
      out += sentence;
    }
    if (options_.baud != 0) {
      const unsigned speed = pty_.LineSpeed();
      // The terminal is asked anew for each group, so the sentences return as soon as the reader
      // sets the right speed.
      if (speed != options_.baud) {
        // Reports a change of speed only, not each group of noise. lastNoiseSpeed_ goes back to 0
        // when sentences flow again.
        if (speed != lastNoiseSpeed_) Log("terminal at %s baud: sending line noise", std::to_string(speed));
        lastNoiseSpeed_ = speed;
        // The size is taken after any --garbage bytes were added, so the noise replaces those too
        // and the reader gets the same number of bytes.
        const std::size_t size = out.size();
        out.clear();
        AppendNoise(&out, size);
      } else if (lastNoiseSpeed_ != 0) {
        Log("terminal at %s baud: sending sentences", std::to_string(speed));
        lastNoiseSpeed_ = 0;
      }
    }
    pty_.Send(out, options_.fast);
  }

  // Bytes of line noise: never '$' or LF, so that no sentence starts or
  // ends in it.
  void AppendNoise(std::string* out, std::size_t count) {
    // Excluded values are drawn again, so the loop runs on the size reached and not on the number
    // of draws. The same seed gives the same sequence of noise.
    std::uniform_int_distribution<int> byte(0, 255);
    const std::size_t end = out->size() + count;
    while (out->size() < end) {
      int c = byte(noise_);
      if (c != '$' && c != '\n') out->push_back(static_cast<char>(c));
    }
  }

  // Changes the checksum digits so that they no longer match.
  static void Spoil(std::string* sentence) {
    // Alters the second checksum digit and leaves the length alone: "*4A" becomes "*40", and "*40"
    // becomes "*41". A line without '*' or without two characters after it, such as noise in a
    // replayed log, stays as it is.
    std::size_t star = sentence->rfind('*');
    if (star == std::string::npos || star + 2 >= sentence->size()) return;
    char& digit = (*sentence)[star + 2];
    digit = digit == '0' ? '1' : '0';
  }

  // Empties the master before parsing, since a command may arrive in pieces or several at once.
  // Whatever HandleInput cannot finish yet stays in input_ for the next call.
  void ReadCommands() {
    std::uint8_t buffer[512];
    for (;;) {
      ssize_t n = read(pty_.master(), buffer, sizeof buffer);
      if (n <= 0) break;
      input_.insert(input_.end(), buffer, buffer + n);
    }
    // Bounds the buffer when a '$' is never followed by LF or a frame never completes: beyond 8192
    // bytes only the newest 4096 are kept.
    if (input_.size() > 8192) input_.erase(input_.begin(), input_.end() - 4096);
    HandleInput();
  }

  // Text commands and binary frames share one stream. Each pass takes whichever begins first,
  // removes it and looks again, until the rest is incomplete or holds neither.
  void HandleInput() {
    for (;;) {
      // Equals input_.size() when there is no '$'. The positions have to be compared because the
      // byte of '$' may also occur inside a binary payload.
      std::size_t dollar = std::find(input_.begin(), input_.end(), '$') - input_.begin();
      SirfScan scan = ScanSirfFrame(input_);
      bool frameFirst = scan.status != SirfScan::None && scan.start < dollar;
      if (frameFirst) {
        // Nothing is erased, so the frame is scanned again from its start when more bytes have
        // arrived.
        if (scan.status == SirfScan::Incomplete) return;
        // The payload begins four bytes into the frame, after two start bytes and a two-byte
        // length.
        if (scan.status == SirfScan::Frame)
          HandleFrame(std::span<const std::uint8_t>(input_.data() + scan.start + 4, scan.payloadLength));
        else
          Log("bad SiRF frame%s", "");
        // consumed counts from the start of the buffer, so stray bytes before the frame go with
        // it. Erasing follows HandleFrame because the span points into input_.
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(scan.consumed));
        continue;
      }
      if (dollar == input_.size()) {
        // Keep a possible start of a frame, drop the rest.
        if (!input_.empty() && input_.back() == kSirfStart1)
          input_.erase(input_.begin(), input_.end() - 1);
        else if (scan.status == SirfScan::None)
          input_.clear();
        return;
      }
      auto lf = std::find(input_.begin() + static_cast<long>(dollar), input_.end(), '\n');
      // The line is not complete yet; it waits in the buffer for its LF.
      if (lf == input_.end()) return;
      std::string line(input_.begin() + static_cast<long>(dollar), lf);
      // Also removes whatever stood before the '$'. The line has been copied out first, as erasing
      // invalidates both iterators.
      input_.erase(input_.begin(), lf + 1);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      HandleLine(line);
    }
  }

  // Compares the hexadecimal number after '*' with the checksum computed over the line. A command
  // without '*' is treated like one with a wrong checksum, and neither has an effect.
  void HandleLine(const std::string& line) {
    std::size_t star = line.find('*');
    bool checked =
        star != std::string::npos && std::strtoul(line.c_str() + star + 1, nullptr, 16) == NmeaChecksum(line);
    if (!checked) {
      Log("command with a wrong checksum: %s", line);
      return;
    }
    if (options_.noSirf) {
      Log("ignored: %s", line);
      return;
    }
    // rfind with position 0 is a prefix test. Only the mode field is acted on; the remaining
    // fields, such as the baud rate, merely appear in the log. Other commands with a right
    // checksum are logged as accepted and change nothing.
    if (line.rfind("$PSRF100,0,", 0) == 0) {
      binary_ = true;
      Log("SiRF binary mode (%s)", line);
    } else if (line.rfind("$PSRF100,1,", 0) == 0) {
      binary_ = false;
      Log("NMEA mode (%s)", line);
    } else {
      Log("accepted: %s", line);
    }
  }

  // The first payload byte is the message number. Frames are obeyed in binary mode only, so
  // $PSRF100,0 has to come first.
  void HandleFrame(std::span<const std::uint8_t> payload) {
    if (options_.noSirf || payload.empty()) return;
    if (!binary_) {
      Log("binary message %s outside binary mode ignored", std::to_string(payload[0]));
      return;
    }
    switch (payload[0]) {
      case kSirfSwitchToNmea: {
        binary_ = false;
        // The baud rate is the big-endian pair at offsets 22 and 23: 0x12 0xC0 gives 4800. It is
        // only logged, and a payload under 24 bytes logs 0.
        unsigned baud = payload.size() >= 24 ? (payload[22] << 8) | payload[23] : 0;
        Log("message 129: NMEA mode at %s baud", std::to_string(baud));
        break;
      }
      case kSirfSetStaticNavigation:
        // A message without the flag byte leaves the filter as it was.
        if (payload.size() >= 2) staticNav_ = payload[1] != 0;
        Log("message 143: static navigation %s", staticNav_ ? "on" : "off");
        break;
      case kSirfPollNavigationParameters: {
        std::vector<std::uint8_t> answer(64, 0);
        // SirfFrame gets the message number separately, so positions in answer are one lower than
        // payload offsets: offset 13 of the usage text is index 12 here.
        answer[kSirfStaticNavigationOffset - 1] = staticNav_ ? 1 : 0;
        std::vector<std::uint8_t> frame = SirfFrame(kSirfNavigationParameters, answer);
        // Sent patiently because the reply goes out once, unlike the fixes, which keep coming.
        pty_.Send(std::string(frame.begin(), frame.end()), true);
        Log("message 152: answered, static navigation %s", staticNav_ ? "on" : "off");
        break;
      }
      default: Log("binary message %s ignored", std::to_string(payload[0])); break;
    }
  }

  Options options_;
  std::unique_ptr<Feed> feed_;
  Pty pty_;
  // Bytes received but not yet consumed, possibly ending in half a command.
  std::vector<std::uint8_t> input_;
  bool binary_ = false;
  // Set by --static-nav and message 143, reported by message 152. Unlike binary_ it survives a
  // reopening.
  bool staticNav_;
  bool hangupDone_ = false;
  long groupsSent_ = 0;
  long sentencesSent_ = 0;
  // Seconds of feed time, independent of --rate; --duration, --silence and --hangup-after are
  // measured against it.
  double simSeconds_ = 0;
  std::mt19937 noise_;
  unsigned lastNoiseSpeed_ = 0;
};

// Parses the options, builds the feed, installs the signal handling and then runs the simulator.
// Bad options and unreadable files end with status 2 before a terminal is opened.
int Main(int argc, char** argv) {
  enum {
    // getopt_long returns these values for the long options. Starting at 1000 keeps them clear of
    // the character codes 'v', 'h' and 'V'.
    kReplay = 1000,
    kTiming,
    kStart,
    kTo,
    kWaypoints,
    kSpeed,
    kAltitude,
    kSatellites,
    kUtc,
    kLoop,
    kRate,
    kFast,
    kGroups,
    kDuration,
    kLink,
    kStaticNav,
    kNoSirf,
    kBadChecksum,
    kGarbage,
    kSilence,
    kHangupAfter,
    kReopen,
    kReopenDelay,
    kSeed,
    kBaud,
  };
  static const option kOptions[] = {
      {"replay", required_argument, nullptr, kReplay},
      {"timing", required_argument, nullptr, kTiming},
      {"start", required_argument, nullptr, kStart},
      {"to", required_argument, nullptr, kTo},
      {"waypoints", required_argument, nullptr, kWaypoints},
      {"speed", required_argument, nullptr, kSpeed},
      {"altitude", required_argument, nullptr, kAltitude},
      {"satellites", required_argument, nullptr, kSatellites},
      {"utc", required_argument, nullptr, kUtc},
      {"loop", no_argument, nullptr, kLoop},
      {"rate", required_argument, nullptr, kRate},
      {"fast", no_argument, nullptr, kFast},
      {"groups", required_argument, nullptr, kGroups},
      {"duration", required_argument, nullptr, kDuration},
      {"link", required_argument, nullptr, kLink},
      {"static-nav", required_argument, nullptr, kStaticNav},
      {"no-sirf", no_argument, nullptr, kNoSirf},
      {"bad-checksum", required_argument, nullptr, kBadChecksum},
      {"garbage", required_argument, nullptr, kGarbage},
      {"silence", required_argument, nullptr, kSilence},
      {"hangup-after", required_argument, nullptr, kHangupAfter},
      {"reopen", no_argument, nullptr, kReopen},
      {"reopen-delay", required_argument, nullptr, kReopenDelay},
      {"seed", required_argument, nullptr, kSeed},
      {"baud", required_argument, nullptr, kBaud},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  // Kept apart from Options because either feed may need it: ReplayFeed::Load takes it as an
  // argument, WalkFeed finds it in WalkOptions.
  bool loop = false;
  int c;
  while ((c = getopt_long(argc, argv, "vhV", kOptions, nullptr)) != -1) {
    double d = 0;
    long n = 0;
    switch (c) {
      case kReplay: o.replay = optarg; break;
      case kTiming:
        if (std::strcmp(optarg, "stamps") == 0)
          o.timing = ReplayTiming::Stamps;
        else if (std::strcmp(optarg, "groups") == 0)
          o.timing = ReplayTiming::Groups;
        else
          return Fail("--timing takes stamps or groups");
        break;
      case kStart: {
        auto p = ParseLatLon(optarg);
        if (!p) return Fail(std::string("not a position: ") + optarg);
        o.walk.start = *p;
        break;
      }
      case kTo: {
        auto p = ParseLatLon(optarg);
        if (!p) return Fail(std::string("not a position: ") + optarg);
        o.walk.waypoints.push_back(*p);
        break;
      }
      case kWaypoints: o.waypointFile = optarg; break;
      case kSpeed:
        if (!ParseNumber(optarg, &d) || d < 0) return Fail("--speed takes km/h");
        o.walk.speedKmh = d;
        break;
      case kAltitude:
        if (!ParseNumber(optarg, &d)) return Fail("--altitude takes metres");
        o.walk.altitude = d;
        break;
      case kSatellites:
        if (!ParseCount(optarg, &n) || n < 3 || n > 12) return Fail("--satellites takes 3 to 12");
        o.walk.satellitesUsed = static_cast<int>(n);
        break;
      case kUtc:
        if (!ParseUtc(optarg, &o.walk.startUtc)) return Fail("--utc takes YYYY-MM-DDTHH:MM:SS");
        break;
      case kLoop: loop = true; break;
      case kRate:
        if (!ParseNumber(optarg, &d) || d <= 0) return Fail("--rate takes a positive factor");
        o.rate = d;
        break;
      case kFast: o.fast = true; break;
      case kGroups:
        if (!ParseCount(optarg, &n)) return Fail("--groups takes a count");
        o.groups = n;
        break;
      case kDuration:
        if (!ParseNumber(optarg, &d) || d < 0) return Fail("--duration takes seconds");
        o.duration = d;
        break;
      case kLink: o.link = optarg; break;
      case kStaticNav:
        if (std::strcmp(optarg, "0") != 0 && std::strcmp(optarg, "1") != 0) return Fail("--static-nav takes 0 or 1");
        o.staticNav = optarg[0] == '1';
        break;
      case kNoSirf: o.noSirf = true; break;
      case kBadChecksum:
        if (!ParseCount(optarg, &n)) return Fail("--bad-checksum takes a count");
        o.badChecksumEvery = n;
        break;
      case kGarbage:
        if (!ParseCount(optarg, &n)) return Fail("--garbage takes a count");
        o.garbageEvery = n;
        break;
      case kSilence: {
        double at = 0, len = 0;
        if (std::sscanf(optarg, "%lf:%lf", &at, &len) != 2 || at < 0 || len < 0)
          return Fail("--silence takes START:SECONDS");
        o.silenceAt = at;
        o.silenceFor = len;
        break;
      }
      case kHangupAfter:
        if (!ParseNumber(optarg, &d) || d < 0) return Fail("--hangup-after takes seconds");
        o.hangupAfter = d;
        break;
      case kReopen: o.reopen = true; break;
      case kReopenDelay:
        if (!ParseNumber(optarg, &d) || d < 0) return Fail("--reopen-delay takes seconds");
        o.reopenDelay = d;
        break;
      case kBaud:
        // 0 is refused because in Options it means that the terminal speed does not matter.
        if (!ParseCount(optarg, &n) || n <= 0 || n > 4000000) return Fail("--baud takes a rate");
        o.baud = static_cast<unsigned>(n);
        break;
      case kSeed:
        if (!ParseCount(optarg, &n)) return Fail("--seed takes a number");
        o.seed = static_cast<unsigned>(n);
        break;
      case 'v': o.verbose = true; break;
      case 'h': std::fputs(kUsage, stdout); return 0;
      case 'V': std::printf("quillfer-gpssim %s\n", QUILLFER_VERSION); return 0;
      // getopt_long has already printed its own message about the option.
      default: std::fputs(kUsage, stderr); return 2;
    }
  }
  if (optind < argc) return Fail(std::string("unexpected argument: ") + argv[optind]);

  std::unique_ptr<Feed> feed;
  std::string error;
  // A replay takes precedence: with --replay the walk options are parsed but not used, and the
  // waypoint file is not read.
  if (!o.replay.empty()) {
    auto replay = ReplayFeed::Load(o.replay, o.timing, loop, &error);
    if (!replay) return Fail(error);
    feed = std::make_unique<ReplayFeed>(std::move(*replay));
  } else {
    if (!o.waypointFile.empty()) {
      std::vector<LatLon> points;
      if (!ReadWaypointFile(o.waypointFile, &points, &error)) return Fail(error);
      // Points from the file follow those given with --to, whatever the order on the command line.
      o.walk.waypoints.insert(o.walk.waypoints.end(), points.begin(), points.end());
    }
    o.walk.loop = loop;
    feed = std::make_unique<WalkFeed>(o.walk);
  }

  // The pipe must exist before the handlers that write to it. It is non-blocking so that a full
  // pipe cannot stall the program inside a handler.
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return Fail("cannot create a pipe");
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);
  // If whoever read the printed paths has gone, printing the next path after a reopening fails
  // quietly and does not kill the program.
  signal(SIGPIPE, SIG_IGN);

  Simulator simulator(o, std::move(feed));
  return simulator.Run();
}

}  // namespace
}  // namespace qf::gpssim

int main(int argc, char** argv) { return qf::gpssim::Main(argc, argv); }
