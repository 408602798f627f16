#pragma once
// One GPS receiver on a port: a serial device, a Bluetooth link, a
// pseudo-terminal or gpsd ("GPDn:"). The reader thread opens the port,
// pulls bytes into the 4096-byte ring, cuts NMEA sentences, hands them to
// the parsers, keeps the raw NMEA log for the NMEA view and, after
// PollStaticNavigation, reads SiRF binary answers.
//
// At most one port exists at a time, the current port. Creating and
// replacing it always goes through the same steps: construct, wait for the
// open attempt, check IsOpen (OpenAndWait does all three).
//
// Stopping: Close (the destructor) sets the stop flag, signals the reader's
// wake-up event, which every wait of the reader watches, and joins the
// thread; the device is closed after the reader has left it, never under
// a blocked read.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gps/GpsRing.h"
#include "gps/Nmea.h"
#include "platform/PortStream.h"
#include "platform/Text.h"

namespace qf {

// Posted after a read round that refilled the raw NMEA log (parameters 0, 0).
inline constexpr std::uint32_t WM_GPS_NMEA = 0x507;

// The raw NMEA log: the sentences read since the NMEA view last took them
// (TakeNmeaLog), as NUL-terminated UTF-16 strings ended by an empty one.
// Rounds add to it until it is taken, so that rounds that follow each
// other faster than the view takes them lose nothing; a full log starts
// again with the newest sentence.
inline constexpr std::size_t kNmeaLogChars = 4096;
// The process-wide log buffer lent to every port.
char16_t* NmeaLogBuffer();

// The port name of a receiver on the handheld's own USB driver: no reader
// is started for it and it never opens.
inline constexpr char16_t kGarminUsbPort[] = u"GARMIN USB";

// What the port needs from the rest of the program. The application fills
// it at start-up; a port copies it when it is created. Every function may
// be empty (see the defaults) and is called from the reader thread or a
// reopening thread, so it must be safe to call from there.
struct GpsEnvironment {
  // The platform's OEM information text (receivers of some devices must not
  // get SiRF commands).
  WString oemInfo;
  // The Bluetooth/external option, bit 22 of cfg4, read live. Empty: off.
  std::function<bool()> bluetoothExternal;
  // The driver key of a port as port discovery lists it. Empty: "GPDn:"
  // ports are gpsd, whose key contains "GPS Intermediate Driver", other
  // ports have none.
  std::function<WString(WStringView portName)> driverKey;
  // The configured port name and rate (the settings), for ReopenGps. Empty
  // or false: no port configured.
  std::function<bool(WString* portName, std::uint32_t* baudRate)> configuredPort;
  // Whether the NMEA view is the view shown, for ReopenGps.
  std::function<bool()> nmeaViewShown;
  // The pauses between receiver commands. Empty: the calling thread sleeps.
  std::function<void(unsigned ms)> sleep;
  // Called on the reader thread after every cut sentence has been parsed
  // (diagnostics, the command-line tool). Empty: nothing.
  std::function<void(const char* sentence, const NmeaParseResult& result)> sentenceObserver;
};

void SetGpsEnvironment(const GpsEnvironment& environment);
GpsEnvironment CurrentGpsEnvironment();

// True when the OEM text names a device whose receiver must not get SiRF
// commands ("Mitac", "M800V02", "Centrality" at its start).
bool SirfCommandsSuppressed(WStringView oemInfo);

// The path the port name opens on the handheld: a name made of "COM" and a
// number above 9, with or without its colon, becomes "\\.\" + "COM" and
// the number ("COM12:" and "COM12" -> "\\.\COM12"); other names stay as
// they are.
WString PortPath(WStringView portName);

// A handheld port name typed without its colon ("COM12", "BTC1", "GPD0")
// as the port names it ("COM12:"); other names unchanged.
WString CanonicalPortName(WStringView portName);

enum class ReaderPriority { Normal, AboveNormal, BelowNormal };

class GpsPort {
 public:
  // Open: a new port; starts the reader thread, which opens the device.
  // mainWindow receives the posted messages (null: PostToMainWindow);
  // nmeaLog is a kNmeaLogChars buffer that must outlive the port.
  GpsPort(WStringView portName, std::uint32_t baudRate, char16_t* nmeaLog = NmeaLogBuffer(),
          MessagePoster* mainWindow = nullptr, const GpsEnvironment& environment = CurrentGpsEnvironment());
  // Close: stops the reader promptly, closes the device, frees everything.
  ~GpsPort();
  GpsPort(const GpsPort&) = delete;
  GpsPort& operator=(const GpsPort&) = delete;

  // The callers' pattern: create, wait for the open attempt, keep the port
  // only when it opened. Null otherwise (a "GARMIN USB" port counts as not
  // opened).
  // openError receives the reason of a failure (OpenError).
  static std::unique_ptr<GpsPort> OpenAndWait(WStringView portName, std::uint32_t baudRate,
                                              char16_t* nmeaLog = NmeaLogBuffer(), MessagePoster* mainWindow = nullptr,
                                              int* openError = nullptr);

  // Waits until the reader has tried to open the device (negative: no
  // limit). False on time-out and at once when no reader was started.
  bool WaitOpenAttempted(int timeoutMs = -1) const;
  bool OpenAttempted() const { return openAttempted_.load(); }
  bool IsOpen() const { return open_.load(); }
  // Why the open attempt failed (an errno value: ENOENT for a port without
  // a device, EACCES, EBUSY ...); 0 while it has not failed.
  int OpenError() const { return openError_.load(); }
  bool ReaderStarted() const { return readerStarted_; }
  // A number no other port of this run has (never 0).
  std::uint64_t Id() const { return id_; }
  // The device went away (unplugged, link lost, peer closed).
  bool HungUp() const;

  // Reconfigures the open port; shows "SetBaudrate=%d: Failed SetCommState"
  // when that fails.
  bool SetBaudRate(std::uint32_t baudRate);

  // Receiver commands, written from the calling thread. None writes
  // anything on devices whose OEM text suppresses SiRF commands.
  void SwitchToSirfBinary();
  void EnableGsa();
  void SendSirfMessage(std::uint8_t id, std::span<const std::uint8_t> payload);
  void SwitchToNmea();
  // Asks for the navigation parameters; the reader leaves SiRF mode with
  // the answer (StaticNavigation) or after more than 8 seconds.
  void PollStaticNavigation();
  // Remembers the static-navigation filter (StaticNavigation) and sets it
  // in the receiver. At start-up the program waits a little longer after
  // the switch to binary (and calls EnableGsa afterwards).
  void SetStaticNavigationFilter(bool on, bool atStartUp);

  // The parsed fix (Part of the parser): copies under the port's lock.
  void CopyFix(GpsFix& destination) const { qf::CopyFix(receiver_, destination); }
  std::int32_t SmoothedCourse() const { return qf::SmoothedCourse(receiver_); }
  NmeaReceiverState& Receiver() { return receiver_; }
  const NmeaReceiverState& Receiver() const { return receiver_; }
  bool HasData() const { return receiver_.hasData.load(); }

  // Raw NMEA log wanted (the NMEA view sets it). Turning it on starts an
  // empty log.
  void SetNmeaLogOn(bool on);
  bool NmeaLogOn() const { return nmeaLogOn_.load(); }
  // The log's strings, read under the port's lock so that a round being
  // written is never seen half-done.
  std::vector<WString> NmeaLogLines() const;
  // The same, and the next round starts a new log.
  std::vector<WString> TakeNmeaLog();

  bool SirfMode() const { return sirfMode_.load(); }
  const WString& PortName() const { return portName_; }
  std::uint32_t BaudRate() const { return baudRate_.load(); }
  bool UsesCommEvents() const { return useCommEvents_; }
  ReaderPriority Priority() const { return priority_; }

  // Read rounds the reader has finished; WaitForRounds waits until at least
  // count have (false on time-out or when the reader ended).
  std::uint32_t Rounds() const { return rounds_.load(); }
  bool WaitForRounds(std::uint32_t count, int timeoutMs) const;

 private:
  void ReaderMain();
  std::unique_ptr<PortStream> OpenStream();
  void ReadSirf();
  void CutAndParse();
  void Write(const std::uint8_t* data, std::size_t size);
  void Write(const std::string& text);
  void Sleep(unsigned ms) const;
  bool SirfAllowed() const;

  // Fields of the port, in the order of the handheld's structure where
  // they have a counterpart.
  std::uint64_t id_;
  MessagePoster* mainWindow_;
  std::unique_ptr<PortStream> stream_;  // the open port; null until opened
  mutable std::mutex streamMutex_;      // writers against the reader's close
  std::thread readerThread_;
  bool readerStarted_ = false;
  std::atomic<bool> stopRequested_{false};
  WString portName_;
  std::atomic<std::uint32_t> baudRate_;
  std::atomic<bool> openAttempted_{false};
  std::atomic<bool> open_{false};
  std::atomic<int> openError_{0};
  GpsRing ring_;
  std::atomic<bool> nmeaLogOn_{false};
  char16_t* nmeaLog_;
  // Under the receiver's lock: where the next sentence goes, and whether
  // the log was taken since (the next sentence then starts it anew).
  std::size_t nmeaLogEnd_ = 0;
  bool nmeaLogTaken_ = true;
  void AppendToNmeaLog(const char* sentence, int length);
  std::atomic<bool> sirfMode_{false};
  bool useCommEvents_ = true;
  ReaderPriority priority_ = ReaderPriority::Normal;
  NmeaReceiverState receiver_;  // working fix, flags, averages, lock
  GpsEnvironment environment_;
  WakeEvent wake_;
  char sentence_[kSentenceBufferSize] = {};

  mutable std::mutex stateMutex_;
  mutable std::condition_variable stateChanged_;
  std::atomic<std::uint32_t> rounds_{0};
  std::atomic<bool> readerEnded_{false};
};

// ---------------------------------------------------------------------------
// Process-wide GPS state.

// The receiver's static-navigation filter as last read from or written to
// it (start-up loads it from bit 0 of cfg1).
bool StaticNavigation();
void SetStaticNavigation(bool on);

// When the reader started waiting for a SiRF answer (0: not waiting).
Seconds1980 SirfWaitStart();

// The current port (null: no GPS). Use it on the user-interface thread, or
// under PortSwitchLock() on any other.
GpsPort* CurrentGpsPort();
// Held while the current port is replaced.
std::recursive_mutex& PortSwitchLock();
// Makes port the current one; the previous one is closed first. Under the
// port-switch lock.
void SetCurrentGpsPort(std::unique_ptr<GpsPort> port);
// Closes the current port; no current port afterwards.
void CloseCurrentGpsPort();

// Replaces the current port by a new one on the configured port name and
// rate; sets its NMEA log on when the NMEA view is shown. True when the new
// port opened.
bool ReopenGps();
// ReopenGps on a thread of its own (the watchdog, resume from suspend).
void StartReopenGps();
// Waits for every reopening thread started so far (program exit, tests).
void JoinReopenThreads();

// The reception watchdog, driven by the main window's 500 ms tick: counts
// while armed and the Bluetooth/external option is on; true when the count
// has passed 31 (about 16 s without an accepted sentence), which restarts
// the count.
bool WatchdogTick(bool bluetoothExternal);
// True while a reopening thread has not finished.
bool ReopenRunning();
// The watch for a receiver whose device went away, one 500 ms tick over
// the current port (its Id, 0: none), whether it hung up and whether the
// configured port's device exists: true when the device is back (present
// after it was seen missing, or after the port hung up) and an attempt to
// reopen it is due; a few attempts follow while it does not open. Nothing
// while the watchdog is disarmed ("Close Port") or the port works.
bool DeviceReturnTick(std::uint64_t portId, bool hungUp, bool devicePresent);
// The 500 ms tick of the reopening: WatchdogTick with the option from the
// environment, and DeviceReturnTick on the configured port's device
// whatever the option says; starts ReopenGps on a new thread when either
// is due.
void OnWatchdogTimer();
// The "Close Port" button: the watchdog no longer reopens anything.
void DisarmWatchdog();

// What to tell the user when a port cannot be opened: the reason of the
// error (an errno value) and what to do about it, in the current language.
WString PortOpenFailureText(WStringView portName, int error);

}  // namespace qf
