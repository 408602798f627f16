/*
 * Runs a GPS receiver's port: a reader thread opens the serial device or gpsd connection, collects
 * its bytes in a ring, cuts sentences and hands them to the NMEA parser, while callers send SiRF
 * commands through the same stream. The stream pointer is guarded by streamMutex_, the open and
 * round state by stateMutex_ with its condition variable, and the sentence log by the receiver's
 * lock. One port is the process's current one; the old one is destroyed, joining its reader,
 * before the next is published. A timer entry point decides when a silent or returned receiver is
 * reopened on a background thread.
 */
#include "gps/GpsPort.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "gps/Sirf.h"
#include "platform/Debug.h"
#include "platform/GpsdSource.h"
#include "platform/Installed.h"
#include "platform/SerialDevice.h"
#include "platform/Services.h"
#include "platform/StringTable.h"

namespace qf {

namespace {

// While a SiRF answer is awaited, a serial event wait gives up after this
// long, so that the reader sees the time for the answer run out even when
// the receiver has gone quiet. Otherwise it waits until bytes arrive or
// Close wakes it.
constexpr int kSirfEventWaitMs = 1000;
// Seconds the reader waits for the navigation parameters.
constexpr Seconds1980 kSirfGiveUpSeconds = 8;
// 500 ms ticks without an accepted sentence before the port is reopened.
constexpr std::uint32_t kWatchdogTicks = 31;

InstalledValue<GpsEnvironment>& Environment() {
  static InstalledValue<GpsEnvironment> environment;
  return environment;
}

std::atomic<bool> gStaticNavigation{false};
// 0 means that no wait is running: ReadSirf sets it in the first SiRF round, and ReaderMain puts
// it back to 0 in a round that starts in NMEA mode.
std::atomic<Seconds1980> gSirfWaitStart{0};
// Copy of the owner's pointer, so that CurrentGpsPort needs no lock. It does not own the port and
// holds only until the next SetCurrentGpsPort.
std::atomic<GpsPort*> gCurrentPort{nullptr};

// Ids start at 1, which leaves 0 free to stand for "no port" in DeviceReturnTick.
std::uint64_t NextPortId() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

std::unique_ptr<GpsPort>& CurrentPortOwner() {
  static std::unique_ptr<GpsPort> owner;
  return owner;
}

bool StartsWith(WStringView text, WStringView prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool ContainsNoCase(WStringView text, WStringView part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
    if (EqualsNoCase(text.substr(i, part.size()), part)) return true;
  return false;
}

// Thread priorities relative to the process, as nice values of the thread.
void ApplyPriority(ReaderPriority priority) {
  if (priority == ReaderPriority::Normal) return;
  // getpriority may return -1 as a real nice value, so only errno, cleared beforehand, tells a
  // failure from it.
  errno = 0;
  int base = getpriority(PRIO_PROCESS, 0);
  if (base == -1 && errno != 0) return;
  // A lower nice value is a higher priority: from a base of 0, AboveNormal asks for -1 and
  // BelowNormal for 1. Linux keeps the value per thread, so passing the thread id below leaves the
  // other threads as they are.
  int nice = priority == ReaderPriority::AboveNormal ? base - 1 : base + 1;
  // Raising it needs the right to do so; without it the thread stays normal.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

struct ReopenThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

struct ReopenThreads {
  std::mutex mutex;
  std::vector<ReopenThread> threads;
};

// A thread still joinable when this static is destroyed would end the process through
// std::terminate, so JoinReopenThreads has to run before exit once a reopen was started.
ReopenThreads& Reopeners() {
  static ReopenThreads reopeners;
  return reopeners;
}

}  // namespace

// The log used by a port that is given no buffer of its own. It holds zero-terminated sentences
// back to back, closed by an empty one.
char16_t* NmeaLogBuffer() {
  static char16_t buffer[kNmeaLogChars] = {};
  return buffer;
}

void SetGpsEnvironment(const GpsEnvironment& environment) { Environment().Set(environment); }

GpsEnvironment CurrentGpsEnvironment() { return Environment().Get(); }

bool SirfCommandsSuppressed(WStringView oemInfo) {
  return StartsWith(oemInfo, u"Mitac") || StartsWith(oemInfo, u"M800V02") || StartsWith(oemInfo, u"Centrality");
}

// Windows opens COM ports above 9 only through the device prefix, so "COM12:" becomes the prefix
// followed by "COM12", while "COM5:" and names of another shape come back unchanged.
WString PortPath(WStringView portName) {
  std::size_t letters = 0;
  while (letters < portName.size() && ((portName[letters] >= u'A' && portName[letters] <= u'Z') ||
                                       (portName[letters] >= u'a' && portName[letters] <= u'z')))
    ++letters;
  std::size_t digits = letters;
  long number = 0;
  // The bound on number keeps it from overflowing. With "COM1234567" the loop stops after six
  // digits, neither end condition below holds, and the name is returned as it came.
  while (digits < portName.size() && portName[digits] >= u'0' && portName[digits] <= u'9' && number < 100000) {
    number = number * 10 + (portName[digits] - u'0');
    ++digits;
  }
  // "COM12:" and "COM12" are the same port: the colon is dropped only
  // where there is one.
  const bool colon = digits + 1 == portName.size() && portName[digits] == u':';
  if (letters > 0 && digits > letters && EqualsNoCase(portName.substr(0, letters), u"COM") && number > 9 &&
      (colon || digits == portName.size())) {
    return WString(u"\\\\.\\") + WString(portName.substr(0, digits));
  }
  return WString(portName);
}

// Brings a name to the form with a colon, so that later comparisons see one spelling: "COM5"
// becomes "COM5:", and "com5" becomes "com5:" with its case kept. A name without digits, with
// other characters after the three letters or with another prefix is left alone.
WString CanonicalPortName(WStringView portName) {
  if (portName.size() < 4 || portName.back() == u':') return WString(portName);
  const WStringView letters = portName.substr(0, 3);
  if (!EqualsNoCase(letters, u"COM") && !EqualsNoCase(letters, u"BTC") && !EqualsNoCase(letters, u"GPD"))
    return WString(portName);
  for (char16_t c : portName.substr(3))
    if (c < u'0' || c > u'9') return WString(portName);
  return WString(portName) + u':';
}

// ---------------------------------------------------------------------------

GpsPort::GpsPort(WStringView portName, std::uint32_t baudRate, char16_t* nmeaLog, MessagePoster* mainWindow,
                 const GpsEnvironment& environment)
    : id_(NextPortId()),
      mainWindow_(mainWindow),
      portName_(CanonicalPortName(portName)),
      baudRate_(baudRate),
      nmeaLog_(nmeaLog ? nmeaLog : NmeaLogBuffer()),
      environment_(environment) {
  // Two terminators make the log an empty list, written before this port's reader can append to
  // it.
  nmeaLog_[0] = u'\0';
  nmeaLog_[1] = u'\0';
  receiver_.poster = mainWindow_;

  // Serial events suit an internal receiver; a Bluetooth or external one,
  // and gpsd, are read by polling with time-outs.
  bool external = environment_.bluetoothExternal && environment_.bluetoothExternal();
  useCommEvents_ = !external;
  WString key = environment_.driverKey
                    ? environment_.driverKey(portName_)
                    : (IsGpsdPortName(portName_) ? WString(kGpsIntermediateDriverKeyText) : WString());
  if (ContainsNoCase(key, kGpsIntermediateDriverKeyText)) useCommEvents_ = false;
  priority_ = useCommEvents_ ? ReaderPriority::AboveNormal : ReaderPriority::BelowNormal;

  ReceptionWatchdog().Rearm();

  // This port gets no reader, and readerStarted_ stays false so that WaitOpenAttempted returns
  // false at once instead of waiting for an attempt that never comes.
  if (portName_ == kGarminUsbPort) return;
  readerStarted_ = true;
  // Started last, because ReaderMain uses useCommEvents_ and priority_ without a lock.
  readerThread_ = std::thread([this] { ReaderMain(); });
}

// The stop flag is set before the signal, so that a reader woken from its wait finds it; the other
// way round it could go back to waiting. The join comes before the reset because the reader uses
// the stream through a plain pointer, without the lock.
GpsPort::~GpsPort() {
  stopRequested_.store(true);
  wake_.Signal();
  if (readerThread_.joinable()) readerThread_.join();
  std::lock_guard lock(streamMutex_);
  stream_.reset();
}

std::unique_ptr<GpsPort> GpsPort::OpenAndWait(WStringView portName, std::uint32_t baudRate, char16_t* nmeaLog,
                                              MessagePoster* mainWindow, int* openError) {
  auto port = std::make_unique<GpsPort>(portName, baudRate, nmeaLog, mainWindow);
  if (!port->WaitOpenAttempted() || !port->IsOpen()) {
    // 0 is kept for success, so a failure with no recorded error is reported as EIO. The failed
    // port is destroyed on return, which joins its reader.
    if (openError != nullptr) *openError = port->OpenError() != 0 ? port->OpenError() : EIO;
    return nullptr;
  }
  if (openError != nullptr) *openError = 0;
  return port;
}

// Groups the errno values that have a notice of their own; the others carry the system's error
// text. The English wording steps in when the string table yields an empty text.
WString PortOpenFailureText(WStringView portName, int error) {
  auto text = [](unsigned id, const char16_t* english) {
    WString t = LoadString(id);
    return t.empty() ? WString(english) : t;
  };
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return FormatText(text(kPortNotFoundNotice, u"GPS port %s not found."), {portName});
    case EACCES:
    case EPERM: return FormatText(text(kPortPermissionNotice, u"GPS port %s: permission denied."), {portName});
    case EBUSY: return FormatText(text(kPortBusyNotice, u"GPS port %s is in use by another program."), {portName});
    default:
      return FormatText(text(kPortFailedNotice, u"GPS port %s could not be opened: %s."),
                        {portName, FromUtf8(std::strerror(error))});
  }
}

// True means that the open was tried, not that it succeeded; IsOpen tells that. A negative timeout
// waits without limit.
bool GpsPort::WaitOpenAttempted(int timeoutMs) const {
  if (!readerStarted_) return false;
  std::unique_lock lock(stateMutex_);
  auto attempted = [this] { return openAttempted_.load(); };
  if (timeoutMs < 0) {
    stateChanged_.wait(lock, attempted);
    return true;
  }
  return stateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), attempted);
}

// count is compared with the rounds since the port was built, not since this call. The end of the
// reader also ends the wait, so the count is tested again: asked for 5 when the reader ended after
// 3, it returns false without using up the timeout.
bool GpsPort::WaitForRounds(std::uint32_t count, int timeoutMs) const {
  std::unique_lock lock(stateMutex_);
  return stateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return rounds_.load() >= count || readerEnded_.load();
  }) && rounds_.load() >= count;
}

bool GpsPort::HungUp() const {
  std::lock_guard lock(streamMutex_);
  return stream_ && stream_->HungUp();
}

std::vector<WString> GpsPort::NmeaLogLines() const {
  std::lock_guard lock(receiver_.lock);
  std::vector<WString> lines;
  std::size_t pos = 0;
  // An empty string ends the list. For "A", 0, "B", 0, 0 the walk takes a line at 0 and one at 2,
  // then stops at 4.
  while (pos < kNmeaLogChars && nmeaLog_[pos] != u'\0') {
    std::size_t end = pos;
    while (end < kNmeaLogChars && nmeaLog_[end] != u'\0') ++end;
    lines.emplace_back(nmeaLog_ + pos, end - pos);
    pos = end + 1;
  }
  return lines;
}

std::vector<WString> GpsPort::TakeNmeaLog() {
  std::lock_guard lock(receiver_.lock);
  // NmeaLogLines takes the same lock again, so it has to be a recursive one. Holding it across
  // both steps keeps a sentence from being appended between the copy and the clearing, where it
  // would be lost.
  std::vector<WString> lines = NmeaLogLines();
  // Clearing the first character alone makes the log read as empty. The flag then sends the next
  // append back to the start; at the old end it would lie unreachable behind the empty string.
  nmeaLog_[0] = u'\0';
  nmeaLogTaken_ = true;
  return lines;
}

void GpsPort::SetNmeaLogOn(bool on) {
  std::lock_guard lock(receiver_.lock);
  // Only the change from off to on empties the log; switching on a log that is already on keeps
  // its lines.
  if (on && !nmeaLogOn_.load()) {
    nmeaLog_[0] = u'\0';
    nmeaLogTaken_ = true;
  }
  nmeaLogOn_.store(on);
}

// A sentence needs room for its text, its own terminator and the one that closes the list.
// nmeaLogEnd_ is left on the closing one, which the next sentence overwrites: three characters
// written at 0 put terminators at 3 and 4 and leave the end at 4. When the rest of the buffer is
// too short, writing restarts at 0 and the earlier sentences are dropped.
void GpsPort::AppendToNmeaLog(const char* sentence, int length) {
  const std::size_t size = static_cast<std::size_t>(length);
  if (size + 2 > kNmeaLogChars) return;
  std::lock_guard lock(receiver_.lock);
  if (nmeaLogTaken_ || nmeaLogEnd_ + size + 2 > kNmeaLogChars) nmeaLogEnd_ = 0;
  nmeaLogTaken_ = false;
  // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended: 0xE9
  // becomes U+00E9, not U+FFE9.
  for (std::size_t i = 0; i < size; ++i) nmeaLog_[nmeaLogEnd_ + i] = static_cast<unsigned char>(sentence[i]);
  nmeaLogEnd_ += size;
  nmeaLog_[nmeaLogEnd_] = u'\0';
  nmeaLog_[nmeaLogEnd_ + 1] = u'\0';
  ++nmeaLogEnd_;
}

// Runs on the reader thread. A null result leaves its reason in openError_ before ReaderMain
// announces the attempt, so a waiter that sees the attempt also sees the reason.
std::unique_ptr<PortStream> GpsPort::OpenStream() {
  if (IsGpsdPortName(portName_)) {
    // Cleared so that an errno left by an earlier call is not reported as the cause of this
    // failure.
    errno = 0;
    auto gpsd = GpsdSource::Connect(CurrentGpsdEndpoint(), wake_);
    if (!gpsd) openError_.store(errno != 0 ? errno : ECONNREFUSED);
    return gpsd;
  }
  std::string device = SerialDevices().Resolve(PortPath(portName_));
  if (device.empty()) {
    DebugPrint("GpsPort: no device for port %s", ToUtf8(portName_).c_str());
    openError_.store(ENOENT);
    return nullptr;
  }
  errno = 0;
  auto serial = SerialDevice::Open(device, baudRate_.load(), wake_);
  if (!serial) {
    const int error = errno != 0 ? errno : EIO;
    openError_.store(error);
    DebugPrint("GpsPort: cannot open %s (%s)", device.c_str(), std::strerror(error));
  }
  return serial;
}

void GpsPort::ReaderMain() {
  ApplyPriority(priority_);
  std::unique_ptr<PortStream> stream = OpenStream();
  // The reader works through this plain pointer without streamMutex_, so a read that blocks does
  // not hold up the writers. That holds because stream_ is reset only by this thread, or by the
  // destructor after the join.
  PortStream* s = stream.get();
  {
    std::lock_guard lock(streamMutex_);
    stream_ = std::move(stream);
  }
  {
    // The flags are atomic, yet they are set under the mutex: otherwise a waiter could test them,
    // miss the notification and then sleep on. open_ goes first, so that it is valid once
    // openAttempted_ is seen.
    std::lock_guard lock(stateMutex_);
    open_.store(s != nullptr);
    openAttempted_.store(true);
  }
  stateChanged_.notify_all();
  if (!s) {
    std::lock_guard lock(stateMutex_);
    // Releases WaitForRounds, which would otherwise sit out its timeout for a reader that never
    // reads.
    readerEnded_.store(true);
    stateChanged_.notify_all();
    return;
  }

  auto read = [s](std::uint8_t* buffer, std::size_t max) {
    // 4 ms per requested byte, as the port's read time-out.
    return s->Read(buffer, max, static_cast<int>(4 * max));
  };
  while (!stopRequested_.load()) {
    if (useCommEvents_) s->WaitEvent(sirfMode_.load() ? kSirfEventWaitMs : -1);
    if (stopRequested_.load()) break;
    // Asked again in each round, so a changed option reaches ReadRound without a reopen;
    // useCommEvents_ keeps the choice made in the constructor.
    bool external = environment_.bluetoothExternal && environment_.bluetoothExternal();
    ring_.ReadRound(read, external, &stopRequested_);

    if (sirfMode_.load()) {
      ReadSirf();
    } else {
      gSirfWaitStart.store(0);
    }
    // Tested again rather than joined to the branch above, because ReadSirf may just have ended
    // SiRF mode; sentences already in the ring are then parsed in this same round.
    if (!sirfMode_.load()) CutAndParse();

    {
      std::lock_guard lock(stateMutex_);
      rounds_.fetch_add(1);
    }
    stateChanged_.notify_all();
  }
  // The reader is the only one that reads the device, so it is the one that
  // closes it; writers are kept out by the stream lock.
  {
    std::lock_guard lock(streamMutex_);
    stream_.reset();
  }
  std::lock_guard lock(stateMutex_);
  readerEnded_.store(true);
  stopRequested_.store(false);
  stateChanged_.notify_all();
}

// Takes messages from the ring until the navigation parameters turn up or no message is left;
// others are passed over. An answer, or the end of the waiting time, sends the receiver back to
// NMEA and ends SiRF mode.
void GpsPort::ReadSirf() {
  bool answered = false;
  std::uint8_t value = 0;
  for (;;) {
    GpsRing::SirfResult r = ring_.ReadSirfMessage(&value);
    if (r == GpsRing::SirfResult::NavigationParameters) {
      SetStaticNavigation(value != 0);
      answered = true;
      break;
    }
    if (r == GpsRing::SirfResult::None || stopRequested_.load()) break;
  }
  Seconds1980 now = NowSeconds1980();
  if (gSirfWaitStart.load() == 0) gSirfWaitStart.store(now);
  // The comparison is strict: with a start at 100, a round at 108 still waits and one at 109 gives
  // up.
  if (answered || now - gSirfWaitStart.load() > kSirfGiveUpSeconds) {
    SwitchToNmea();
    sirfMode_.store(false);
  }
}

void GpsPort::CutAndParse() {
  const bool logOn = nmeaLogOn_.load();
  bool cut = false;
  // The mode is tested before each sentence because PollStaticNavigation may switch it from
  // another thread, and from then on the bytes in the ring belong to ReadSirf.
  while (!stopRequested_.load() && !sirfMode_.load()) {
    int length = ring_.CutSentence(sentence_);
    if (length < 0) break;
    cut = true;
    if (logOn) AppendToNmeaLog(sentence_, length);
    NmeaParseResult result = ParseSentence(receiver_, sentence_);
    if (environment_.sentenceObserver) environment_.sentenceObserver(sentence_, result);
  }
  // Posted once for the whole batch, however many sentences it held, and after they are all in the
  // log.
  if (logOn && cut) receiver_.Post(WM_GPS_NMEA);
}

// ---------------------------------------------------------------------------
// Commands.

void GpsPort::Sleep(unsigned ms) const {
  if (environment_.sleep)
    environment_.sleep(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool GpsPort::SirfAllowed() const { return !SirfCommandsSuppressed(environment_.oemInfo); }

void GpsPort::Write(const std::uint8_t* data, std::size_t size) {
  std::lock_guard lock(streamMutex_);
  // Without an open stream the data is dropped silently. The lock keeps the reader from closing
  // the stream during the write.
  if (stream_) stream_->Write(data, size);
}

void GpsPort::Write(const std::string& text) { Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

bool GpsPort::SetBaudRate(std::uint32_t baudRate) {
  // Stored whether or not a stream is open, since OpenStream and the SiRF mode commands read the
  // rate from here.
  baudRate_.store(baudRate);
  bool ok = false;
  {
    std::lock_guard lock(streamMutex_);
    ok = stream_ && stream_->SetBaudRate(baudRate);
  }
  if (!ok) {
    // Shown after the stream lock has been released, so an open message box does not block writers
    // or the reader's closing of the stream.
    MessageBoxRequest box;
    box.text = WFormat("SetBaudrate=%d: Failed SetCommState", static_cast<int>(baudRate));
    box.caption = portName_;
    box.topMost = true;
    ShowMessage(box);
  }
  return ok;
}

void GpsPort::SwitchToSirfBinary() {
  if (!SirfAllowed()) return;
  const std::string command = SirfBinaryCommand(baudRate_.load());
  // No reply is checked; the command is simply repeated. The calling thread is held for three
  // pauses, 1500 ms in all.
  for (int i = 0; i < 3; ++i) {
    Write(command);
    Sleep(500);
  }
}

void GpsPort::EnableGsa() {
  if (!SirfAllowed()) return;
  const std::string command = SirfEnableGsaCommand();
  for (int i = 0; i < 2; ++i) {
    Write(command);
    Sleep(500);
  }
}

void GpsPort::SendSirfMessage(std::uint8_t id, std::span<const std::uint8_t> payload) {
  if (!SirfAllowed()) return;
  std::vector<std::uint8_t> frame = SirfFrame(id, payload);
  Write(frame.data(), frame.size());
  Sleep(100);
}

void GpsPort::SwitchToNmea() {
  if (!SirfAllowed()) return;
  SendSirfMessage(kSirfSwitchToNmea, SirfNmeaModePayload(baudRate_.load()));
}

// Only asks; the answer comes later on the reader thread, where ReadSirf stores it and switches
// back to NMEA. The pauses add up to 1900 ms on the calling thread: 1500 for the switch, 100 after
// it and 150 for each of the two polls.
void GpsPort::PollStaticNavigation() {
  if (!SirfAllowed()) return;
  SwitchToSirfBinary();
  // Set only after the switch commands have gone out, so the reader goes on parsing NMEA until
  // then.
  sirfMode_.store(true);
  Sleep(100);
  const std::uint8_t zero[1] = {0};
  SendSirfMessage(kSirfPollNavigationParameters, zero);
  Sleep(50);
  SendSirfMessage(kSirfPollNavigationParameters, zero);
  Sleep(50);
}

void GpsPort::SetStaticNavigationFilter(bool on, bool atStartUp) {
  // The choice is kept even where the commands are not sent.
  SetStaticNavigation(on);
  if (!SirfAllowed()) return;
  // sirfMode_ stays off here: no answer is awaited, and the receiver is sent back to NMEA at the
  // end of this method.
  SwitchToSirfBinary();
  if (atStartUp) Sleep(50);
  const std::uint8_t value[1] = {static_cast<std::uint8_t>(on ? 1 : 0)};
  SendSirfMessage(kSirfSetStaticNavigation, value);
  Sleep(50);
  SwitchToNmea();
}

// ---------------------------------------------------------------------------
// Process-wide state.

bool StaticNavigation() { return gStaticNavigation.load(); }
void SetStaticNavigation(bool on) { gStaticNavigation.store(on); }
Seconds1980 SirfWaitStart() { return gSirfWaitStart.load(); }

GpsPort* CurrentGpsPort() { return gCurrentPort.load(); }

// Recursive because ReopenGps holds it while calling CloseCurrentGpsPort and SetCurrentGpsPort,
// which take it again.
std::recursive_mutex& PortSwitchLock() {
  static std::recursive_mutex lock;
  return lock;
}

void SetCurrentGpsPort(std::unique_ptr<GpsPort> port) {
  std::lock_guard lock(PortSwitchLock());
  std::unique_ptr<GpsPort>& owner = CurrentPortOwner();
  // The published pointer goes first, so that CurrentGpsPort no longer hands out the port about to
  // be destroyed. The reset then joins the old reader before the new port takes its place.
  gCurrentPort.store(nullptr);
  owner.reset();
  owner = std::move(port);
  gCurrentPort.store(owner.get());
}

void CloseCurrentGpsPort() { SetCurrentGpsPort(nullptr); }

bool ReopenGps() {
  std::lock_guard lock(PortSwitchLock());
  // Closed before the new port is opened, as both may name the same device. If the open fails, the
  // process is left without a current port.
  CloseCurrentGpsPort();
  GpsEnvironment environment = CurrentGpsEnvironment();
  WString name;
  std::uint32_t baud = 0;
  if (!environment.configuredPort || !environment.configuredPort(&name, &baud)) return false;
  std::unique_ptr<GpsPort> port = GpsPort::OpenAndWait(name, baud);
  if (!port) return false;
  if (environment.nmeaViewShown && environment.nmeaViewShown()) port->SetNmeaLogOn(true);
  SetCurrentGpsPort(std::move(port));
  return true;
}

// Returns at once while the reopen, which may take long, runs on its own thread. Reopens that
// overlap follow one another through PortSwitchLock.
void StartReopenGps() {
  ReopenThreads& r = Reopeners();
  std::lock_guard lock(r.mutex);
  // Reap the threads that have finished, so that a receiver that stays
  // away for hours does not pile them up.
  std::erase_if(r.threads, [](ReopenThread& t) {
    if (!t.done->load()) return false;
    // done is set as the thread's last step, so this join hardly waits although the list's mutex
    // is held.
    t.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  r.threads.push_back({std::thread([done] {
                         ReopenGps();
                         done->store(true);
                       }),
                       done});
}

void JoinReopenThreads() {
  ReopenThreads& r = Reopeners();
  std::vector<ReopenThread> threads;
  {
    std::lock_guard lock(r.mutex);
    // The threads are moved out so that the joins run without the mutex; otherwise StartReopenGps
    // and ReopenRunning would block until the last reopen had ended.
    threads.swap(r.threads);
  }
  for (ReopenThread& t : threads) t.thread.join();
}

bool WatchdogTick(bool bluetoothExternal) {
  GpsReceptionWatchdog& w = ReceptionWatchdog();
  if (!w.armed.load() || !bluetoothExternal) return false;
  // fetch_add returns the old count, so the sum is the new one: ticks 1 to 31 return false and the
  // 32nd, after 16 s of 500 ms ticks, asks for a reopen. The count then starts over, which spaces
  // further attempts by the same time.
  if (w.count.fetch_add(1) + 1 <= kWatchdogTicks) return false;
  w.count.store(0);
  return true;
}

bool ReopenRunning() {
  ReopenThreads& r = Reopeners();
  std::lock_guard lock(r.mutex);
  for (const ReopenThread& t : r.threads)
    if (!t.done->load()) return true;
  return false;
}

namespace {

// Attempts at a device that has come back, two ticks apart: its node can
// appear a moment before it may be opened.
constexpr int kReturnAttempts = 10;
constexpr int kReturnAttemptTicks = 2;

struct ReturnWatch {
  std::mutex mutex;
  bool gone = false;             // the configured device was seen missing
  std::uint64_t hungUpPort = 0;  // the last port seen hung up
  int attemptsLeft = 0;
  int ticksToAttempt = 0;
};

ReturnWatch& Returns() {
  static ReturnWatch watch;
  return watch;
}

}  // namespace

// Called once per timer tick; true asks the caller to start a reopen now. port is 0 when there is
// no current port. The test for a working port comes first, so a successful reopen cancels the
// attempts still left.
bool DeviceReturnTick(std::uint64_t port, bool hungUp, bool devicePresent) {
  ReturnWatch& w = Returns();
  std::lock_guard lock(w.mutex);
  if (!ReceptionWatchdog().armed.load() || (port != 0 && !hungUp)) {
    // "Close Port", or a port that works: nothing to reopen.
    w.gone = false;
    w.attemptsLeft = 0;
    return false;
  }
  // A port that hung up counts as gone even when its path is there at once
  // again (a terminal replaced under the same link); once per port.
  if (port != 0 && port != w.hungUpPort) {
    // Remembering the id stops the same dead port from setting gone on each tick, which would
    // refill the attempts without end.
    w.hungUpPort = port;
    w.gone = true;
  }
  if (!devicePresent) {
    w.gone = true;
    // A device that vanishes again ends the running series; its next return gets a full one.
    w.attemptsLeft = 0;
    return false;
  }
  if (w.gone) {
    // Back: try at once, then a few more times.
    w.gone = false;
    w.attemptsLeft = kReturnAttempts;
    w.ticksToAttempt = 0;
  }
  if (w.attemptsLeft == 0) return false;
  if (w.ticksToAttempt > 0) {
    --w.ticksToAttempt;
    return false;
  }
  // A failed reopen leaves no current port, so port is 0 on later ticks and the count runs on.
  // With ticksToAttempt set to 1 below, one tick is skipped between attempts: they fall on ticks
  // 1, 3, 5 and so on up to 19.
  --w.attemptsLeft;
  w.ticksToAttempt = kReturnAttemptTicks - 1;
  return true;
}

void OnWatchdogTimer() {
  GpsEnvironment environment = CurrentGpsEnvironment();
  bool external = environment.bluetoothExternal && environment.bluetoothExternal();
  if (WatchdogTick(external)) {
    StartReopenGps();
    return;
  }
  // A receiver on a device that went away (an unplugged USB receiver, a
  // hung-up terminal) is reopened when the device is back, whatever the
  // option says: on Linux a USB receiver comes and goes as a Bluetooth one.
  WString name;
  std::uint32_t baud = 0;
  if (!environment.configuredPort || !environment.configuredPort(&name, &baud)) return;
  // These two are not reached through a serial device path, so there is nothing whose return could
  // be watched.
  if (IsGpsdPortName(name) || name == kGarminUsbPort) return;
  const std::string device = SerialDevices().Resolve(PortPath(name));
  // While a reopen is running the tick is left out altogether, so it uses up none of the attempts.
  if (device.empty() || ReopenRunning()) return;
  const GpsPort* port = CurrentGpsPort();
  // F_OK asks only whether the path exists, not whether it may be opened; the repeated attempts
  // cover the time between the two.
  if (DeviceReturnTick(port ? port->Id() : 0, port != nullptr && port->HungUp(), access(device.c_str(), F_OK) == 0))
    StartReopenGps();
}

// Stops both ways of reopening, since WatchdogTick and DeviceReturnTick each test this flag.
void DisarmWatchdog() { ReceptionWatchdog().armed.store(false); }

}  // namespace qf
