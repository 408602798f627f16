#pragma once
// NMEA 0183 sentence parsing into a port's working fix: the four handlers
// (GSV, GSA, GGA, RMC of any two-letter talker: $GP..., $GN..., $GL...,
// $GA..., $GB...), checksums, moving-average smoothing,
// the posted fix and satellite messages and the clock set from GPS time.
//
// GpsPort embeds one NmeaReceiverState (its per-port parser state and lock);
// the reader thread hands every cut sentence to ParseSentence. The
// user-interface thread reads the result with CopyFix.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "gps/GpsFix.h"
#include "gps/MovingAverage.h"
#include "platform/DeviceClock.h"
#include "settings/OptionWords.h"

namespace qf {

class MessagePoster;

// Messages posted to the main window (parameters 0, 0).
inline constexpr std::uint32_t WM_GPS_FIX = 0x500;   // after every accepted GGA
inline constexpr std::uint32_t WM_GPS_SATS = 0x501;  // the satellite picture changed

// ---------------------------------------------------------------------------
// Settings the parser reads while parsing: the averaging words (held by the
// application frame) and the GPS clock offset (held by the settings store).

// The defaults of cfg5 and cfg6 are the option words' (kDefaultCfg5,
// kDefaultCfg6).
// GPSSyncTime meaning "do not set the clock from GPS".
inline constexpr float kGpsSyncOff = 255.0f;

struct NmeaSettings {
  std::uint32_t cfg5 = kDefaultCfg5;
  std::uint32_t cfg6 = kDefaultCfg6;
  float gpsSyncHours = kGpsSyncOff;  // hours added to GPS time for the local clock

  int Samples() const { return static_cast<int>(cfg5 & 0x7F); }                   // N
  bool Averaging() const { return (cfg5 & 0x80) != 0; }                           // E
  int RawSpeedKmh() const { return static_cast<int>((cfg5 >> 8) & 0x7F); }        // T
  int CourseSamples() const { return static_cast<int>(cfg6 & 0x7F); }             // NC
  bool CourseAveraging() const { return (cfg6 & 0x80) != 0; }                     // EC
  int CourseSpeedKmh() const { return static_cast<int>((cfg6 >> 8) & 0x7F); }     // TC
  int CourseRestartKmh() const { return static_cast<int>((cfg6 >> 25) & 0x7F); }  // RC
};

// Where the parser takes its settings from. The application frame installs
// itself; the call comes from the GPS reader thread, so an implementation
// must read its words without tearing (plain 32-bit loads are enough).
class NmeaSettingsSource {
 public:
  virtual ~NmeaSettingsSource() = default;
  virtual NmeaSettings GetNmeaSettings() const = 0;
};

// Installs the source (null: the built-in defaults above). The source must
// outlive its installation.
void SetNmeaSettingsSource(const NmeaSettingsSource* source);
// The settings now in force.
NmeaSettings CurrentNmeaSettings();

// A fixed set of settings installed for the lifetime of the object (tests,
// the command-line tool); restores the previous source afterwards.
class ScopedNmeaSettings : public NmeaSettingsSource {
 public:
  explicit ScopedNmeaSettings(const NmeaSettings& settings);
  ~ScopedNmeaSettings() override;
  ScopedNmeaSettings(const ScopedNmeaSettings&) = delete;
  ScopedNmeaSettings& operator=(const ScopedNmeaSettings&) = delete;
  NmeaSettings GetNmeaSettings() const override { return settings_; }

 private:
  NmeaSettings settings_;
  const NmeaSettingsSource* previous_;
};

// ---------------------------------------------------------------------------
// The reception watchdog of the current port (process-wide). Creating a port
// and every accepted sentence re-arm it; the main window's 500 ms tick
// counts it up and reopens a silent port.

// 500 ms ticks without an accepted sentence after which the receiver is
// silent (16 s): the views stop showing its last satellites and speed.
inline constexpr std::uint32_t kSilentReceiverTicks = 32;

struct GpsReceptionWatchdog {
  std::atomic<std::uint32_t> count{0};
  std::atomic<bool> armed{false};
  // Ticks since the last accepted sentence (or the port's creation),
  // counted whatever the option says, up to kSilentReceiverTicks.
  std::atomic<std::uint32_t> silentTicks{0};

  void Rearm() {
    count.store(0, std::memory_order_relaxed);
    armed.store(true, std::memory_order_relaxed);
    silentTicks.store(0, std::memory_order_relaxed);
  }
  // One tick of the main window's timer; true when the receiver is silent.
  bool CountSilence() {
    if (silentTicks.load(std::memory_order_relaxed) < kSilentReceiverTicks)
      silentTicks.fetch_add(1, std::memory_order_relaxed);
    return Silent();
  }
  bool Silent() const { return silentTicks.load(std::memory_order_relaxed) >= kSilentReceiverTicks; }
};

GpsReceptionWatchdog& ReceptionWatchdog();

// ---------------------------------------------------------------------------
// Per-port parser state. Owned by GpsPort; the reader thread writes the
// working fix only while holding lock.

class NmeaReceiverState {
 public:
  // A freshly opened port: ClearFix, the five averages created empty with
  // their capacities from the settings in force, resetPending set.
  NmeaReceiverState();
  NmeaReceiverState(const NmeaReceiverState&) = delete;
  NmeaReceiverState& operator=(const NmeaReceiverState&) = delete;

  // Back to the state of a freshly opened port (capacities re-read).
  void Restart();

  // Posts a message to the main window through poster, or through
  // PostToMainWindow when poster is null.
  void Post(std::uint32_t message) const;

  // Guards fix and the averages: held by the reader around the parsers of
  // one sentence and by CopyFix. Re-entrant, as the platform's locks are.
  mutable std::recursive_mutex lock;

  GpsFix fix;  // the working fix

  std::atomic<bool> hasData{false};      // set by every accepted sentence
  std::atomic<bool> gsaSeen{false};      // set by every accepted GSA
  std::atomic<Seconds1980> gpsTime{0};   // time of the last trusted RMC, or 0
  std::atomic<bool> resetPending{true};  // restart the averages at the next GGA

  MovingAverage64 longitudeAverage;
  MovingAverage64 latitudeAverage;
  MovingAverage altitudeAverage;
  MovingAverage speedAverage;
  MovingAverage courseAverage;

  MessagePoster* poster = nullptr;  // the main window; null: PostToMainWindow
};

// ---------------------------------------------------------------------------
// Process-wide parser state, touched only by the reader thread (one port at
// a time) and kept across port reopenings.

// One talker's GSV group (and signal, for receivers that send one group per
// signal band): the satellites gathered so far and those of its last
// complete group.
struct GsvGroupState {
  SatSystem talker = 0;     // 0: unused entry
  std::uint8_t signal = 0;  // the NMEA 4.10 signal id, 0 when none was sent
  int gathered = 0;         // satellites gathered in the running group
  SatInfo gathering[kMaxSatellites] = {};
  int shown = 0;  // satellites of the last complete group
  SatInfo shownSats[kMaxSatellites] = {};
  std::uint32_t completedAt = 0;  // completion serial of the last complete group
};

inline constexpr int kMaxGsvGroups = 12;

struct NmeaGlobalState {
  int rmcValidCount = 0;  // consecutive 'A' RMC sentences, up to 10
  GsvGroupState gsvGroups[kMaxGsvGroups] = {};
  std::uint32_t gsvCompletions = 0;  // complete GSV groups so far
  std::uint16_t previousCount = 0;   // last satellite picture reported
  SatInfo previousSats[kMaxSatellites] = {};
  std::int32_t lastCourse = 0;  // last course taken into the course average
};

NmeaGlobalState& NmeaGlobals();
// Back to the start-of-run state, including the once-per-run clock setting.
void ResetNmeaGlobals();

// ---------------------------------------------------------------------------
// Checksums: XOR of the characters after a leading '$' up to NUL, '*' or CR
// (or the end of the view); 0 for an empty text. The wide form takes each
// character's low 8 bits.

std::uint8_t NmeaChecksum(std::string_view text);
std::uint8_t NmeaChecksumWide(std::u16string_view text);

// ---------------------------------------------------------------------------
// Sentence handlers. sentence: NUL-terminated 8-bit text without CR/LF. The
// caller holds state.lock (ParseSentence takes it). Parsing reads in place
// and never allocates.

enum class NmeaOutcome : std::uint8_t {
  Ignored,      // not this handler's tag
  BadChecksum,  // right tag, wrong checksum: nothing changed, nothing posted
  Accepted,
};

NmeaOutcome ParseGsv(NmeaReceiverState& state, const char* sentence);
NmeaOutcome ParseGsa(NmeaReceiverState& state, const char* sentence);
NmeaOutcome ParseGga(NmeaReceiverState& state, const char* sentence);
NmeaOutcome ParseRmc(NmeaReceiverState& state, const char* sentence);

enum class NmeaType : std::uint8_t { Other, Gsv, Gsa, Gga, Rmc };

struct NmeaParseResult {
  NmeaType type = NmeaType::Other;  // Other: none of the four tags
  NmeaOutcome outcome = NmeaOutcome::Ignored;
};

// What the reader thread does with every cut sentence, under state.lock:
// the tag picks the handler among ParseGsv, ParseGsa, ParseGga and
// ParseRmc (the checksum is checked and the fields cut in one pass).
NmeaParseResult ParseSentence(NmeaReceiverState& state, const char* sentence);
// The same for a caller that already holds state.lock: a reader that reads
// the result under the same lock, or holds it across a whole log (the
// command-line tool's file mode, where no other thread sees the state).
NmeaParseResult ParseSentenceUnderLock(NmeaReceiverState& state, const char* sentence);

// ---------------------------------------------------------------------------
// The fix as the user-interface thread sees it.

// Copies the working fix into destination under the port's lock.
void CopyFix(const NmeaReceiverState& state, GpsFix& destination);
// Zero-fills the working fix (position, satellites, usage, smoothed values).
void ClearFix(NmeaReceiverState& state);
// Mean of the course average in mrad; may lie outside 0 ... 6283 (reduce
// after converting to degrees); 0 when the average is empty.
std::int32_t SmoothedCourse(const NmeaReceiverState& state);

// Sets the device's local time from the port's GPS time shifted by the
// configured hours, once per run. True when it set the clock now.
bool SyncClockFromGps(const NmeaReceiverState& state);
// Whether the clock has been set from GPS in this run.
bool ClockSetFromGps();

}  // namespace qf
