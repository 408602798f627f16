/*
 * Looks for a receiver on a second thread and hands the open port to the caller's thread. Run
 * lists the ports, filters and sorts them, and lets SearchReceiver drive a probe through open,
 * rate change, wait and close until sentences arrive or time runs out. The port that answered
 * leaves the probe through TakePort, is prepared on the search thread and rests in port_ until
 * Adopt moves it on. found_ and port_ are plain members: the atomic finished_ is set after them
 * and must be read before them. PortPreparation hands its port over by the same rule.
 */
#include "gps/ReceiverSearch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "gps/GpsPort.h"
#include "gps/PortList.h"
#include "platform/Debug.h"
#include "platform/GpsdSource.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "settings/Settings.h"

namespace qf {

namespace {

bool StartsWithNoCase(WStringView text, WStringView prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool ContainsNoCase(WStringView text, WStringView part) {
  // Adding to i rather than subtracting sizes keeps a part longer than the text from wrapping
  // around: the loop then does not run at all.
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
    if (EqualsNoCase(text.substr(i, part.size()), part)) return true;
  return false;
}

// A device name made of one of the kinds and a number.
bool IsNumberedDevice(WStringView leaf) {
  for (const char16_t* kind : {u"ttyUSB", u"ttyACM", u"rfcomm"}) {
    const WStringView prefix(kind);
    // The name must go on after the kind, so "ttyUSB" alone is no device; without this test all_of
    // would accept the empty rest. "ttyUSB0" passes, "ttyUSB0a" does not.
    if (leaf.size() <= prefix.size() || !StartsWithNoCase(leaf, prefix)) continue;
    return std::all_of(leaf.begin() + static_cast<std::ptrdiff_t>(prefix.size()), leaf.end(),
                       [](char16_t c) { return c >= u'0' && c <= u'9'; });
  }
  return false;
}

// The English text stands in when the string table has nothing for the id, so a notice is not
// blank.
WString Text(unsigned id, const char16_t* english) {
  WString t = LoadString(id);
  return t.empty() ? WString(english) : t;
}

}  // namespace

bool IsStartupSearchPort(WStringView driverKey) {
  if (ContainsNoCase(driverKey, kGpsIntermediateDriverKeyText)) return true;
  const std::size_t slash = driverKey.rfind(u'\\');
  // A key without a backslash is taken whole as the device name.
  return IsNumberedDevice(slash == WStringView::npos ? driverKey : driverKey.substr(slash + 1));
}

std::vector<WString> StartupSearchCandidates(const PortList& list, WStringView configuredName) {
  std::vector<WString> names;
  for (int i = 0; i < static_cast<int>(list.Count()); ++i)
    if (IsStartupSearchPort(list.Key(i)) && !EqualsNoCase(list.Name(i), configuredName)) names.push_back(list.Name(i));
  std::stable_sort(names.begin(), names.end(),
                   [](const WString& a, const WString& b) { return CompareNoCase(a, b) < 0; });
  return names;
}

std::optional<FoundGpsPort> SearchReceiver(const std::vector<WString>& candidates, std::uint32_t configuredRate,
                                           ReceiverProbe& probe, unsigned budgetMs) {
  const std::uint64_t start = probe.NowMs();
  // Milliseconds left of the budget, held at 0 once it is spent: with 30000 allowed and 30010
  // gone, a plain subtraction would wrap to a huge unsigned wait.
  auto left = [&]() -> unsigned {
    const std::uint64_t spent = probe.NowMs() - start;
    return spent >= budgetMs ? 0u : static_cast<unsigned>(budgetMs - spent);
  };
  for (const WString& name : candidates) {
    if (left() == 0) break;
    if (!probe.Open(name, configuredRate, left())) {
      // A port that failed to open stays in the probe until it is closed, so it is released before
      // the next candidate.
      probe.Close();
      continue;
    }
    // gpsd has no line speed: one rate tells whether it delivers.
    const auto rates = AutoConfigRates(configuredRate);
    const std::size_t rateCount = IsGpsdPortName(name) ? 1 : rates.size();
    for (std::size_t r = 0; r < rateCount && left() > 0; ++r) {
      if (r > 0 && rates[r] == configuredRate) continue;
      probe.SetBaudRate(rates[r]);
      const std::uint64_t switched = probe.NowMs();
      // Data is tested before each wait, so a port that already delivers costs no delay. Each step
      // is cut to the time left, so the last wait does not overrun the budget.
      while (!probe.HasData() && probe.NowMs() - switched < kAutoConfigDataWaitMs && left() > 0) {
        // A false answer means the search was stopped, not that time ran out: the port is closed
        // and the remaining candidates are dropped.
        if (!probe.Wait(std::min(kAutoConfigStepMs, left()))) {
          probe.Close();
          return std::nullopt;
        }
      }
      // Returns without Close on purpose: the caller fetches the still open port with TakePort.
      if (probe.HasData()) return FoundGpsPort{name, rates[r]};
    }
    probe.Close();
    if (left() > 0 && !probe.Wait(std::min(kAutoConfigPortGapMs, left()))) return std::nullopt;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------

GpsPortProbe::GpsPortProbe(MessagePoster* poster) : poster_(poster) {}
GpsPortProbe::~GpsPortProbe() = default;

bool GpsPortProbe::Open(WStringView name, std::uint32_t baudRate, unsigned waitMs) {
  port_ = std::make_unique<GpsPort>(name, baudRate, NmeaLogBuffer(), poster_);
  // In steps, so that Stop does not wait for a slow open.
  const std::uint64_t start = NowMs();
  while (!port_->WaitOpenAttempted(static_cast<int>(std::min(kAutoConfigStepMs, waitMs)))) {
    // Gives up when there is no reader to make the attempt or the time is over. port_ is kept, and
    // Close disposes of it.
    if (!port_->ReaderStarted() || NowMs() - start >= waitMs) return false;
    std::lock_guard lock(mutex_);
    if (stop_) return false;
  }
  return port_->IsOpen();
}

void GpsPortProbe::SetBaudRate(std::uint32_t baudRate) {
  if (port_) port_->SetBaudRate(baudRate);
}

bool GpsPortProbe::HasData() const { return port_ && port_->HasData(); }

void GpsPortProbe::Close() { port_.reset(); }

bool GpsPortProbe::Wait(unsigned ms) {
  std::unique_lock lock(mutex_);
  // wait_for answers the value of stop_, so the result is true after a full wait and false after
  // Stop. Wait(0) therefore just asks whether the search was stopped.
  return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

std::uint64_t GpsPortProbe::NowMs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void GpsPortProbe::Stop() {
  {
    // The flag changes under the mutex, so a waiter cannot test it, miss the notification and then
    // sleep its whole time.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
}

std::unique_ptr<GpsPort> GpsPortProbe::TakePort() { return std::move(port_); }

// ---------------------------------------------------------------------------

bool StartupReceiverSearch::Due(bool firstRun, bool portGiven, int openError) {
  return !firstRun && !portGiven && openError == ENOENT;
}

StartupReceiverSearch::StartupReceiverSearch(Options options)
    : configuredName_(std::move(options.configuredName)),
      configuredRate_(options.configuredRate),
      budgetMs_(options.budgetMs),
      finishedCallback_(std::move(options.finished)),
      prepare_(std::move(options.prepare)),
      probe_(options.probe ? std::move(options.probe) : std::make_unique<GpsPortProbe>(options.poster)) {
  // Started in the constructor's body, when the members Run uses are initialised; thread_ is also
  // declared last.
  thread_ = std::thread([this, ports = std::move(options.ports)]() mutable { Run(std::move(ports)); });
}

StartupReceiverSearch::~StartupReceiverSearch() {
  // Stop comes first, or the join could last for the rest of the budget. Close waits for the join
  // because the search thread uses the probe's port without a lock. A prepare call already running
  // is still waited for.
  probe_->Stop();
  if (thread_.joinable()) thread_.join();
  probe_->Close();
}

void StartupReceiverSearch::Run(std::unique_ptr<PortList> ports) {
  if (!ports) ports = std::make_unique<PortList>();
  ports->Enumerate(false);
  const std::vector<WString> candidates = StartupSearchCandidates(*ports, configuredName_);
  DebugPrint("receiver search: %zu ports to try", candidates.size());
  found_ = SearchReceiver(candidates, configuredRate_, *probe_, budgetMs_);
  if (found_) {
    DebugPrint("receiver search: found at %s, %u baud", ToUtf8(found_->portName).c_str(), found_->baudRate);
    if (std::unique_ptr<GpsPort> port = probe_->TakePort()) {
      // Runs before finished_ is set, so the other thread cannot see the port while commands are
      // being sent to it.
      if (prepare_) prepare_(*port);
      port_ = std::move(port);
    }
  } else {
    DebugPrint("receiver search: no receiver found");
  }
  if (!probe_->Wait(0)) return;  // stopped: nobody adopts
  // Set after found_ and port_ and before the callback, so whoever the callback wakes can call
  // Adopt at once.
  finished_.store(true);
  if (finishedCallback_) finishedCallback_();
}

StartupReceiverSearch::Outcome StartupReceiverSearch::Adopt(Settings& settings) {
  if (!finished_.load()) return Outcome::Running;
  // Moved out first: a port that is not taken closes on return, and a second Adopt answers
  // NotFound.
  std::unique_ptr<GpsPort> port = std::move(port_);
  if (!port) return Outcome::NotFound;
  if (CurrentGpsPort() != nullptr || !EqualsNoCase(settings.portName, configuredName_)) {
    DebugPrint("receiver search: a port was chosen meanwhile; %s not taken", ToUtf8(found_->portName).c_str());
    return Outcome::Superseded;
  }
  StoreFoundGpsPort(settings, found_->portName, found_->baudRate);
  SetCurrentGpsPort(std::move(port));
  return Outcome::Found;
}

std::optional<FoundGpsPort> StartupReceiverSearch::Found() const { return finished_.load() ? found_ : std::nullopt; }

WString StartupReceiverSearch::SearchingNotice(WStringView configuredName) {
  return FormatText(Text(kReceiverSearchNotice,
                         u"GPS port %s not found: looking for the receiver on the USB and "
                         u"Bluetooth ports and gpsd."),
                    {configuredName});
}

WString StartupReceiverSearch::Notice(Outcome outcome) const {
  switch (outcome) {
    // Reads found_ unchecked, so pass Found only when Adopt returned it. Superseded and Running
    // give an empty text.
    case Outcome::Found:
      return FormatText(Text(kReceiverFoundNotice, u"GPS receiver found at port %s (%d baud); it is now the GPS port."),
                        {found_->portName, FromUtf8(std::to_string(found_->baudRate))});
    case Outcome::NotFound:
      return Text(kReceiverNotFoundNotice,
                  u"No GPS receiver found: connect the receiver or choose its port in the GPS settings.");
    default: return {};
  }
}

// ---------------------------------------------------------------------------

PortPreparation::PortPreparation(std::unique_ptr<GpsPort> port, std::function<void(GpsPort&)> prepare,
                                 std::function<void()> finished)
    : port_(std::move(port)) {
  thread_ = std::thread([this, prepare = std::move(prepare), finished = std::move(finished)] {
    if (port_ && prepare) prepare(*port_);
    // Set before the callback, so that TakePort already yields the port when finished runs.
    finished_.store(true);
    if (finished) finished();
  });
}

PortPreparation::~PortPreparation() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<GpsPort> PortPreparation::TakePort() { return finished_.load() ? std::move(port_) : nullptr; }

}  // namespace qf
