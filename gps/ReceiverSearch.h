#pragma once
// The search for the receiver at start-up. A fresh device names the
// handheld's port (COM5:), which a PC rarely has: when the configured port
// has no device, the program looks once for a receiver on the ports a PC
// receiver uses (USB serial adapters, modem-class receivers, Bluetooth
// links, gpsd), in the order and at the rates of the "Auto Config" search,
// but on a thread of its own and for a limited time, so that the window
// keeps working meanwhile. What it finds becomes the configured port.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "gps/PortList.h"
#include "platform/Text.h"

namespace qf {

class GpsPort;
class MessagePoster;
class Settings;

// The whole search takes at most this long.
inline constexpr unsigned kStartupSearchBudgetMs = 30000;

// Whether the start-up search tries a listed port, by its driver key: a
// device "ttyUSBn", "ttyACMn" or "rfcommn", or gpsd.
bool IsStartupSearchPort(WStringView driverKey);

// The ports to try: those of the list that IsStartupSearchPort accepts, in
// the order of the GPS settings dialog's sorted list, without the
// configured port (it has no device: that is why the search runs).
std::vector<WString> StartupSearchCandidates(const PortList& list, WStringView configuredName);

// The port the search tries, one at a time; its own, not the current port.
class ReceiverProbe {
 public:
  virtual ~ReceiverProbe() = default;
  // Opens a port on name at rate, waiting at most waitMs for the attempt.
  // False when it did not open in that time (it stays until Close).
  virtual bool Open(WStringView name, std::uint32_t baudRate, unsigned waitMs) = 0;
  virtual void SetBaudRate(std::uint32_t baudRate) = 0;
  // The port has accepted a sentence.
  virtual bool HasData() const = 0;
  virtual void Close() = 0;
  // Waits ms; false when the search is to stop.
  virtual bool Wait(unsigned ms) = 0;
  // Milliseconds on a monotonic clock.
  virtual std::uint64_t NowMs() const = 0;
  // Ends the search: Wait answers false from now on. Any thread.
  virtual void Stop() = 0;
  // The open port, handed over; null when there is none.
  virtual std::unique_ptr<GpsPort> TakePort() = 0;
};

struct FoundGpsPort {
  WString portName;
  std::uint32_t baudRate = 0;
  bool operator==(const FoundGpsPort&) const = default;
};

// Tries the candidates in turn: each at the rates of AutoConfigRates
// (gpsd, which has no line speed, at the configured rate only), waiting
// for a first sentence up to kAutoConfigDataWaitMs per rate, until one
// delivers, budgetMs have passed or the probe says stop. The port that
// delivered stays open in the probe.
std::optional<FoundGpsPort> SearchReceiver(const std::vector<WString>& candidates, std::uint32_t configuredRate,
                                           ReceiverProbe& probe, unsigned budgetMs = kStartupSearchBudgetMs);

// The real probe: a GpsPort of its own, the host's monotonic clock, waits
// that Stop ends at once. Thread-safe Stop; everything else on one thread.
class GpsPortProbe final : public ReceiverProbe {
 public:
  // poster receives the port's messages (null: the main window).
  explicit GpsPortProbe(MessagePoster* poster = nullptr);
  ~GpsPortProbe() override;
  bool Open(WStringView name, std::uint32_t baudRate, unsigned waitMs) override;
  void SetBaudRate(std::uint32_t baudRate) override;
  bool HasData() const override;
  void Close() override;
  bool Wait(unsigned ms) override;
  std::uint64_t NowMs() const override;
  void Stop() override;
  std::unique_ptr<GpsPort> TakePort() override;

 private:
  MessagePoster* poster_;
  std::unique_ptr<GpsPort> port_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
};

// The search at start-up on its thread. Created on the user-interface
// thread; the finished callback runs on the search thread when the search
// has ended by itself (not when it was stopped), and the user-interface
// thread then calls Adopt.
class StartupReceiverSearch {
 public:
  struct Options {
    std::unique_ptr<PortList> ports;  // null: the host's active drivers
    WString configuredName;           // the port without a device
    std::uint32_t configuredRate = 4800;
    unsigned budgetMs = kStartupSearchBudgetMs;
    MessagePoster* poster = nullptr;  // for the ports' messages
    std::function<void()> finished;
    // Readies a found port before it is handed over (receiver commands,
    // which take seconds); called on the search thread.
    std::function<void(GpsPort&)> prepare;
    // The probe to search with (tests); null: a GpsPortProbe on poster.
    std::unique_ptr<ReceiverProbe> probe;
  };

  // Whether a start searches: the configured port's device is missing
  // (openError ENOENT), no port was named for this run and it is not the
  // first start after installation (which sets the port up with the user).
  static bool Due(bool firstRun, bool portGiven, int openError);

  explicit StartupReceiverSearch(Options options);
  // Stops a search still running and waits for its thread.
  ~StartupReceiverSearch();
  StartupReceiverSearch(const StartupReceiverSearch&) = delete;
  StartupReceiverSearch& operator=(const StartupReceiverSearch&) = delete;

  bool Finished() const { return finished_.load(); }

  enum class Outcome {
    Found,       // stored as the configured port and made the current port
    NotFound,    // nothing answered in time
    Superseded,  // the user chose a port meanwhile: the find is dropped
    Running,     // the search has not ended
  };
  // After finished, on the user-interface thread: a receiver that was
  // found becomes the configured port (StoreFoundGpsPort) and the current
  // port, unless the user has opened a port or changed the configured one
  // since the search began.
  Outcome Adopt(Settings& settings);
  // The port found, once Finished.
  std::optional<FoundGpsPort> Found() const;
  // What to tell the user of an outcome, in the current language.
  WString Notice(Outcome outcome) const;
  // What to tell the user while it runs.
  static WString SearchingNotice(WStringView configuredName);

 private:
  void Run(std::unique_ptr<PortList> ports);

  WString configuredName_;
  std::uint32_t configuredRate_;
  unsigned budgetMs_;
  std::function<void()> finishedCallback_;
  std::function<void(GpsPort&)> prepare_;
  std::unique_ptr<ReceiverProbe> probe_;
  std::optional<FoundGpsPort> found_;
  std::unique_ptr<GpsPort> port_;  // the found port until it is adopted
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// The receiver commands a port gets at start-up take seconds: they run on
// a thread of their own, so that the window paints and answers meanwhile,
// and the port is handed back when they are done.
class PortPreparation {
 public:
  // finished runs on the preparing thread when prepare has returned.
  PortPreparation(std::unique_ptr<GpsPort> port, std::function<void(GpsPort&)> prepare, std::function<void()> finished);
  // Waits for the commands still being sent; the port goes with it unless
  // it was taken.
  ~PortPreparation();
  PortPreparation(const PortPreparation&) = delete;
  PortPreparation& operator=(const PortPreparation&) = delete;

  bool Finished() const { return finished_.load(); }
  // The prepared port, once Finished; null before and after it was taken.
  std::unique_ptr<GpsPort> TakePort();

 private:
  std::unique_ptr<GpsPort> port_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace qf
