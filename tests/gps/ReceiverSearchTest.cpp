// The search for the receiver at start-up: which listed ports it tries and
// in what order, the rates, the time limit (on a fake clock), stopping; and
// once for real against the virtual receiver on a USB-named device.

#include "gps/ReceiverSearch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gps/GpsPort.h"
#include "gps/PortList.h"
#include "platform/ActiveDrivers.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/SerialDevice.h"
#include "platform/StringTable.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tests/gps/PortPeers.h"

namespace qf {
namespace {

constexpr RegRoot kLM = RegRoot::LocalMachine;
using Events = std::vector<std::string>;

TEST(ReceiverSearchPortsTest, OnlyUsbAcmBluetoothAndGpsdInTheDialogsOrder) {
  Registry registry;
  const std::pair<const char16_t*, const char16_t*> active[] = {
      {u"COM5:", u"Drivers\\Configured\\ttyUSB4"},  // the configured port
      {u"COM52:", u"Drivers\\cdc_acm\\ttyACM1"},
      {u"COM101:", u"Drivers\\serial8250\\ttyS0"},  // a built-in UART: no receiver there on a PC
      {u"COM2:", u"Drivers\\pl2303\\ttyUSB1"},
      {u"BTC1:", u"Drivers\\Bluetooth\\rfcomm0"},
      {u"COM20:", u"Drivers\\Configured\\3"},  // a pseudo-terminal
      {u"COM151:", u"Drivers\\ftdi_sio\\ttyUSB70"},
      {u"COM152:", u"Drivers\\uart\\ttyUSBx"},  // not a numbered device
      {u"GPD0:", u"Drivers\\BuiltIn\\GPS Intermediate Driver"},
  };
  int n = 0;
  for (auto [name, key] : active) {
    const WString k = WFormat("Drivers\\Active\\%02d", ++n);
    registry.SetString(kLM, k, u"Name", name);
    registry.SetString(kLM, k, u"Key", key);
  }
  PortList list(registry);
  list.Enumerate(false);
  // COM6: and COM7: are added without a driver key: not tried.
  EXPECT_EQ(StartupSearchCandidates(list, u"com5:"),
            (std::vector<WString>{u"BTC1:", u"COM151:", u"COM2:", u"COM52:", u"GPD0:"}));
}

// Ports behind names as the fake clock sees them: whether a port opens, the
// rate at which it sends and how long after the switch its first sentence
// is accepted.
struct FakeReceiver {
  bool opens = true;
  std::uint32_t rate = 0;  // 0: never sends
  unsigned delayMs = 0;
  unsigned openMs = 0;  // how long the open attempt takes
};

class FakeProbe : public ReceiverProbe {
 public:
  FakeProbe(testing::FakeClock& clock, std::map<WString, FakeReceiver> receivers, Events& events)
      : clock_(clock), receivers_(std::move(receivers)), events_(events) {}

  bool Open(WStringView name, std::uint32_t baud, unsigned waitMs) override {
    events_.push_back("open " + ToUtf8(name) + " " + std::to_string(baud));
    current_ = name;
    dataDue_ = kNever;
    auto it = receivers_.find(current_);
    if (it == receivers_.end()) return false;
    const unsigned spent = std::min(it->second.openMs, waitMs);
    clock_.AdvanceMs(spent);
    if (!it->second.opens || spent < it->second.openMs) return false;
    Switch(baud);
    return true;
  }
  void SetBaudRate(std::uint32_t baud) override {
    events_.push_back("baud " + std::to_string(baud));
    Switch(baud);
  }
  bool HasData() const override { return !current_.empty() && clock_.TickCountMs() >= dataDue_; }
  void Close() override {
    if (!current_.empty()) events_.push_back("close");
    current_.clear();
  }
  bool Wait(unsigned ms) override {
    if (stopAfterWaits_ >= 0 && waits_++ >= stopAfterWaits_) stop_ = true;
    if (stop_) return false;
    clock_.AdvanceMs(ms);
    return true;
  }
  std::uint64_t NowMs() const override { return clock_.TickCountMs(); }
  void Stop() override { stop_ = true; }
  std::unique_ptr<GpsPort> TakePort() override { return nullptr; }

  const WString& current() const { return current_; }
  int stopAfterWaits_ = -1;  // >= 0: Stop after that many waits

 private:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  void Switch(std::uint32_t baud) {
    const FakeReceiver& r = receivers_.at(current_);
    if (r.rate == baud && dataDue_ == kNever) dataDue_ = clock_.TickCountMs() + r.delayMs;
  }

  testing::FakeClock& clock_;
  std::map<WString, FakeReceiver> receivers_;
  Events& events_;
  WString current_;
  std::uint64_t dataDue_ = kNever;
  int waits_ = 0;
  bool stop_ = false;
};

TEST(ReceiverSearchTest, PortsAndRatesInOrderWithinTheTimeLimit) {
  struct Case {
    const char* what;
    std::vector<WString> candidates;
    std::map<WString, FakeReceiver> receivers;
    Events expected;  // opens, rates and closes
    std::optional<FoundGpsPort> found;
    std::uint64_t tookMs;
  };
  const Case cases[] = {
      {"a port that answers at a later rate, after one that does not open",
       {u"BTC1:", u"COM2:"},
       {{u"BTC1:", {false}}, {u"COM2:", {true, 9600, 700}}},
       {"open BTC1: 4800", "close", "open COM2: 4800", "baud 4800", "baud 9600"},
       FoundGpsPort{u"COM2:", 9600},
       2000 + 700},
      {"every rate of a silent port, then a pause, then gpsd at one rate only",
       {u"COM2:", u"GPD0:"},
       {{u"COM2:", {true, 0}}, {u"GPD0:", {true, 0}}},
       {"open COM2: 4800", "baud 4800", "baud 9600", "baud 19200", "baud 38400", "baud 2400", "baud 57600", "close",
        "open GPD0: 4800", "baud 4800", "close"},
       std::nullopt,
       6 * 2000 + 200 + 2000 + 200},
      {"the time limit cuts the search in the middle of a port's rates",
       {u"COM1:", u"COM2:", u"COM3:", u"COM4:"},
       {{u"COM1:", {true, 0}}, {u"COM2:", {true, 0}}, {u"COM3:", {true, 0}}, {u"COM4:", {true, 4800, 0}}},
       {"open COM1: 4800", "baud 4800",       "baud 9600",       "baud 19200", "baud 38400", "baud 2400",  "baud 57600",
        "close",           "open COM2: 4800", "baud 4800",       "baud 9600",  "baud 19200", "baud 38400", "baud 2400",
        "baud 57600",      "close",           "open COM3: 4800", "baud 4800",  "baud 9600",  "baud 19200", "close"},
       std::nullopt,
       30000},
      {"a slow open counts against the limit and is given up at it",
       {u"BTC1:", u"COM3:"},
       {{u"BTC1:", {true, 0, 0, 45000}}, {u"COM3:", {true, 4800, 0}}},
       {"open BTC1: 4800", "close"},
       std::nullopt,
       30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeClock clock;
    Events events;
    FakeProbe probe(clock, c.receivers, events);
    const std::uint64_t start = clock.TickCountMs();
    EXPECT_EQ(SearchReceiver(c.candidates, 4800, probe), c.found);
    EXPECT_EQ(events, c.expected);
    EXPECT_EQ(clock.TickCountMs() - start, c.tookMs);
    // The port that delivered stays open; every other one is closed.
    EXPECT_EQ(probe.current(), c.found ? c.found->portName : WString());
  }
}

TEST(ReceiverSearchTest, StopEndsTheSearchAndClosesThePort) {
  testing::FakeClock clock;
  Events events;
  FakeProbe probe(clock, {{u"COM1:", {true, 0}}, {u"COM2:", {true, 4800, 0}}}, events);
  probe.stopAfterWaits_ = 3;
  EXPECT_EQ(SearchReceiver({u"COM1:", u"COM2:"}, 4800, probe), std::nullopt);
  EXPECT_EQ(events, (Events{"open COM1: 4800", "baud 4800", "close"}));
}

TEST(ReceiverSearchTest, DueOnlyWhenTheConfiguredDeviceIsMissing) {
  struct Case {
    bool firstRun, portGiven;
    int error;
    bool due;
  };
  const Case cases[] = {{false, false, ENOENT, true},  {true, false, ENOENT, false}, {false, true, ENOENT, false},
                        {false, false, EACCES, false}, {false, false, EBUSY, false}, {false, false, EIO, false}};
  for (const Case& c : cases)
    EXPECT_EQ(StartupReceiverSearch::Due(c.firstRun, c.portGiven, c.error), c.due)
        << c.firstRun << c.portGiven << " " << c.error;
}

// ---------------------------------------------------------------------------
// The real search on its own thread: the configured port has no device,
// the virtual receiver sits behind a USB serial device of the tty class.

class StartupSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.EnsureDeviceRoot();
    platform.Install(&files, &registry);
    SettingsEnvironment environment;
    environment.readOnly = true;
    settings = std::make_unique<Settings>(registry, files, words, environment);
    settings->portName = u"COM5:";
    settings->baudRate = 4800;
    SetGpsEnvironment({});
  }
  void TearDown() override {
    CloseCurrentGpsPort();
    SerialDevices().Clear();
  }

  // A USB serial device whose node leads to path.
  void AddUsbDevice(const char* name, const std::string& path) {
    std::filesystem::create_directories(dir / "tty" / name / "device");
    std::filesystem::create_directories(dir / "drivers" / "pl2303");
    std::filesystem::create_directory_symlink(dir / "drivers" / "pl2303", dir / "tty" / name / "device" / "driver");
    std::filesystem::create_directories(dir / "dev");
    std::filesystem::create_symlink(path, dir / "dev" / name);
  }

  StartupReceiverSearch::Options Search(ActiveDrivers& view, std::atomic<bool>* finished) {
    StartupReceiverSearch::Options o;
    o.ports = std::make_unique<PortList>(view);
    o.configuredName = settings->portName;
    o.configuredRate = 4800;
    o.poster = &platform.poster;
    o.finished = [finished] { *finished = true; };
    return o;
  }

  std::optional<WString> SavedPort() const {
    WString text;
    if (registry.GetString(kLM, kSettingsKey, u"COM Port", &text) != RegStatus::Ok) return std::nullopt;
    return text;
  }

  testing::TempDir dir;
  DeviceFileSystem files{dir / "device", kDefaultProgramFolder, dir / "program", dir / "host"};
  testing::FakePlatform platform;
  Registry registry;
  OptionWords words;
  std::unique_ptr<Settings> settings;
};

TEST_F(StartupSearchTest, FindsTheVirtualReceiverAndMakesItTheGpsPort) {
#ifndef QUILLFER_GPSSIM_PATH
  GTEST_SKIP() << "quillfer-gpssim is not built";
#else
  testing::ChildProcess sim({QUILLFER_GPSSIM_PATH, "--rate", "20"});
  ASSERT_TRUE(sim.running());
  const std::string pty = sim.ReadLine();
  ASSERT_FALSE(pty.empty());
  ScopedNmeaSettings nmea{NmeaSettings{}};
  // The receiver on the first USB adapter, a silent one on the third.
  testing::PtyPeer silent;
  ASSERT_TRUE(silent.ok());
  AddUsbDevice("ttyUSB0", pty);
  AddUsbDevice("ttyUSB2", silent.path());
  ActiveDrivers view({dir / "tty", dir / "dev", false}, SerialDevices());
  std::atomic<bool> finished{false};
  StartupReceiverSearch::Options options = Search(view, &finished);
  // The receiver commands go out before the port is handed over.
  std::atomic<int> prepared{0};
  options.prepare = [&](GpsPort& port) {
    EXPECT_EQ(port.PortName(), u"COM1:");
    EXPECT_NE(CurrentGpsPort(), &port);
    ++prepared;
  };
  StartupReceiverSearch search(std::move(options));
  ASSERT_TRUE(testing::WaitUntil([&] { return search.Finished(); }, 20000));
  EXPECT_TRUE(finished);
  EXPECT_EQ(search.Found(), (FoundGpsPort{u"COM1:", 4800}));
  // Nothing changes before the user-interface thread adopts it.
  EXPECT_EQ(CurrentGpsPort(), nullptr);
  EXPECT_EQ(SavedPort(), std::nullopt);

  EXPECT_EQ(prepared.load(), 1);
  EXPECT_EQ(search.Adopt(*settings), StartupReceiverSearch::Outcome::Found);
  ASSERT_NE(CurrentGpsPort(), nullptr);
  EXPECT_EQ(CurrentGpsPort()->PortName(), u"COM1:");
  EXPECT_TRUE(CurrentGpsPort()->HasData());
  EXPECT_EQ(settings->portName, u"COM1:");
  EXPECT_EQ(SavedPort(), WString(u"COM1:"));
  EXPECT_EQ(search.Notice(StartupReceiverSearch::Outcome::Found),
            u"GPS receiver found at port COM1: (4800 baud); it is now the GPS port.");
  // No box to close: the user is told in the window.
  EXPECT_TRUE(platform.messageBoxes.shown().empty());
#endif
}

TEST_F(StartupSearchTest, APortChosenMeanwhileWinsAndNothingFoundIsSaid) {
#ifndef QUILLFER_GPSSIM_PATH
  GTEST_SKIP() << "quillfer-gpssim is not built";
#else
  testing::ChildProcess sim({QUILLFER_GPSSIM_PATH, "--rate", "20"});
  ASSERT_TRUE(sim.running());
  const std::string pty = sim.ReadLine();
  ASSERT_FALSE(pty.empty());
  ScopedNmeaSettings nmea{NmeaSettings{}};
  AddUsbDevice("ttyUSB2", pty);
  ActiveDrivers view({dir / "tty", dir / "dev", false}, SerialDevices());
  {
    std::atomic<bool> finished{false};
    StartupReceiverSearch search(Search(view, &finished));
    ASSERT_TRUE(testing::WaitUntil([&] { return search.Finished(); }, 20000));
    settings->portName = u"GPD0:";  // the user's choice in the GPS settings
    EXPECT_EQ(search.Adopt(*settings), StartupReceiverSearch::Outcome::Superseded);
    EXPECT_EQ(search.Notice(StartupReceiverSearch::Outcome::Superseded), u"");
    EXPECT_EQ(CurrentGpsPort(), nullptr);
    EXPECT_EQ(SavedPort(), std::nullopt);
  }
  // No listed port: the search ends at once with the remedy.
  std::filesystem::remove_all(dir / "tty");
  settings->portName = u"COM5:";
  std::atomic<bool> finished{false};
  StartupReceiverSearch empty(Search(view, &finished));
  ASSERT_TRUE(testing::WaitUntil([&] { return empty.Finished(); }, 20000));
  EXPECT_EQ(empty.Adopt(*settings), StartupReceiverSearch::Outcome::NotFound);
  EXPECT_EQ(empty.Notice(StartupReceiverSearch::Outcome::NotFound),
            u"No GPS receiver found: connect the receiver or choose its port in the GPS settings.");
#endif
}

TEST_F(StartupSearchTest, EndingTheProgramStopsASearchStillRunning) {
  // A port that opens and never sends: the search would wait for it for
  // twelve seconds; destroying it must end it and adopt nothing.
  testing::PtyPeer silent;
  ASSERT_TRUE(silent.ok());
  AddUsbDevice("ttyUSB0", silent.path());
  ActiveDrivers view({dir / "tty", dir / "dev", false}, SerialDevices());
  std::atomic<bool> finished{false};
  {
    StartupReceiverSearch search(Search(view, &finished));
    EXPECT_EQ(search.Adopt(*settings), StartupReceiverSearch::Outcome::Running);
  }
  EXPECT_FALSE(finished);
  EXPECT_EQ(CurrentGpsPort(), nullptr);
}

}  // namespace
}  // namespace qf
