// Auto-configuration: the order of candidate ports and rates, what the
// dialog shows meanwhile, the messages and the saved port, against fake
// ports on a fake clock; and once for real against the virtual receiver.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gps/GpsPort.h"
#include "gps/PortList.h"
#include "platform/ActiveDrivers.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/SerialDevice.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tests/gps/PortPeers.h"

namespace qf {
namespace {

// Drives AutoConfigure with a fake dialog and fake ports that append their calls as text to one
// shared event list, so the order across both sides can be compared as a single sequence. The
// fixture's registry supplies the driver keys that PortList scans and receives the port and rate
// that a successful search saves. Time in the fake ports passes in Sleep alone, so the long waits
// cost no real time. The last test keeps the fake dialog but lets real ports read from a child
// process behind a pseudo-terminal.
constexpr RegRoot kLM = RegRoot::LocalMachine;
using Events = std::vector<std::string>;

// The dialog's port list as a sorted drop-down fills it from its PortList.
class FakeDialog : public PortDialogLists {
 public:
  // Reads the list once, here, so it has to be enumerated before the dialog is built. Sorting
  // separates an item's position from its list index, which is kept as data: with COM1:, GPD0:,
  // GPD1:, COM3:, COM6:, COM7: in the list, COM3: has index 3 but becomes item 1.
  FakeDialog(const PortList& list, Events& events) : events_(events) {
    for (int i = 0; i < static_cast<int>(list.Count()); ++i) items_.push_back({list.Name(i), i});
    std::sort(items_.begin(), items_.end(),
              [](const Item& a, const Item& b) { return CompareNoCase(a.text, b.text) < 0; });
  }

  bool PortText(int item, WString* text) const override {
    if (item < 0 || item >= static_cast<int>(items_.size())) return false;
    *text = items_[item].text;
    return true;
  }
  int FindPort(WStringView text) const override {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (EqualsNoCase(items_[i].text, text)) return static_cast<int>(i);
    return -1;
  }
  // Takes a position in the sorted list and returns the PortList index stored with it, or -1. An
  // invalid position is logged as "select none", which is what the trace shows when the configured
  // port is not listed.
  int SelectPort(int item) override {
    bool valid = item >= 0 && item < static_cast<int>(items_.size());
    events_.push_back("select " + (valid ? ToUtf8(items_[item].text) : std::string("none")));
    return valid ? items_[item].data : -1;
  }
  void ShowDriverKey(WStringView key) override { events_.push_back("key " + ToUtf8(key)); }
  void SelectRate(WStringView text) override { events_.push_back("rate " + ToUtf8(text)); }

 private:
  struct Item {
    WString text;
    int data;
  };
  std::vector<Item> items_;
  Events& events_;
};

// A receiver behind a port name: whether the port opens, and the rate at
// which it sends; its first sentence is accepted delayMs after the port was
// set to that rate (bytes in flight are not lost by a later switch).
struct FakeReceiver {
  bool opens = true;
  std::uint32_t rate = 0;  // 0: never sends
  unsigned delayMs = 0;
};

class FakePorts : public ProbePorts {
 public:
  FakePorts(std::map<WString, FakeReceiver> receivers, Events& events)
      : receivers_(std::move(receivers)), events_(events) {}

  void CloseCurrent() override {
    events_.push_back("close");
    current_.clear();
  }
  // Logs before it looks the port up, so failed attempts appear in the trace too. The name becomes
  // current even on failure, which means the search has to close after a failed open for current()
  // to end up empty.
  bool OpenCurrent(WStringView name, std::uint32_t baud) override {
    events_.push_back("open " + ToUtf8(name) + " " + std::to_string(baud));
    current_ = name;
    // Drops the due time of the port opened before; otherwise its data would seem to come from
    // this one.
    dataDue_ = kNever;
    auto it = receivers_.find(current_);
    if (it == receivers_.end() || !it->second.opens) return false;
    // Opening already counts as setting the rate, so a receiver with no delay has data before the
    // first SetBaudRate.
    Switch(baud);
    return true;
  }
  void SetBaudRate(std::uint32_t baud) override {
    events_.push_back("baud " + std::to_string(baud));
    Switch(baud);
  }
  bool HasData() const override { return !current_.empty() && nowMs_ >= dataDue_; }
  // Merging keeps the expected traces independent of how finely the search polls; any other event
  // in between starts a new wait.
  void Sleep(unsigned ms) override {
    // Consecutive pauses are one wait.
    if (!events_.empty() && events_.back().rfind("wait ", 0) == 0)
      events_.back() = "wait " + std::to_string(std::stoul(events_.back().substr(5)) + ms);
    else
      events_.push_back("wait " + std::to_string(ms));
    nowMs_ += ms;
  }

  const WString& current() const { return current_; }

 private:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  // The due time is set by the first switch to the receiver's own rate and kept by later ones.
  // With rate 4800 and delay 2300, opening at 0 makes data due at 2300; the change to 9600 at 2000
  // leaves that alone, so data shows up 300 ms into 9600. The name must be in the map, as at()
  // throws otherwise.
  void Switch(std::uint32_t baud) {
    const FakeReceiver& r = receivers_.at(current_);
    if (r.rate == baud && dataDue_ == kNever) dataDue_ = nowMs_ + r.delayMs;
  }

  std::map<WString, FakeReceiver> receivers_;
  Events& events_;
  WString current_;
  std::uint64_t nowMs_ = 0;
  std::uint64_t dataDue_ = kNever;
};

class AutoConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.EnsureDeviceRoot();
    platform.Install(&files, &registry);
    SettingsEnvironment environment;
    environment.readOnly = true;
    settings = std::make_unique<Settings>(registry, files, words, environment);
  }

  // Removes the keys of the previous case first, then numbers the new ones from 01 without gaps,
  // because the scan stops at the first missing number. An empty vector leaves no key at all.
  void SetActive(const std::vector<const char16_t*>& names) {
    registry.DeleteKey(kLM, kActiveDriversKey);
    int n = 0;
    for (const char16_t* name : names) {
      WString key = WFormat("Drivers\\Active\\%02d", ++n);
      registry.SetString(kLM, key, u"Name", name);
      registry.SetString(kLM, key, u"Key", WString(u"Drivers\\Test\\") + name);
    }
  }

  std::optional<WString> SavedPort() const {
    WString text;
    if (registry.GetString(kLM, kSettingsKey, u"COM Port", &text) != RegStatus::Ok) return std::nullopt;
    return text;
  }
  std::optional<std::uint32_t> SavedRate() const {
    std::uint32_t v = 0;
    if (registry.GetDword(kLM, kSettingsKey, u"Baudrate", &v) != RegStatus::Ok) return std::nullopt;
    return v;
  }

  testing::TempDir dir;
  DeviceFileSystem files{dir / "device", kDefaultProgramFolder, dir / "program", dir / "host"};
  testing::FakePlatform platform;
  Registry registry;
  OptionWords words;
  std::unique_ptr<Settings> settings;
};

// An empty prefix matches every event. An event is added once per matching prefix, so prefixes
// given together must not overlap.
Events Only(const Events& events, std::initializer_list<const char*> prefixes) {
  Events out;
  for (const std::string& e : events)
    for (const char* p : prefixes)
      if (e.rfind(p, 0) == 0) out.push_back(e);
  return out;
}

TEST_F(AutoConfigTest, CandidatesAndRatesInOrder) {
  struct Case {
    const char* what;
    const char16_t* configuredName;
    std::int32_t configuredRate;
    std::vector<const char16_t*> active;
    std::map<WString, FakeReceiver> receivers;
    std::initializer_list<const char*> shown;  // the kinds of event compared
    Events expected;
    const char16_t* foundName;  // null: nothing found
    std::uint32_t foundRate;
  };
  // The configured port comes first, even if it is unlisted or belongs to gpsd; the others follow
  // in the dialog's sorted order, so COM3: is tried before GPD0: is reached. Other gpsd entries
  // are selected but not opened. Each rate gets 2000 ms, and a configured rate that is also in the
  // fixed list is tried once: 9600 gives 9600, 4800, 19200, 38400, 2400, 57600. COM6: and COM7:
  // are added by the scan.
  const Case cases[] = {
      {"the configured port answers at once",
       u"COM5:",
       4800,
       {u"COM1:", u"COM5:"},
       {{u"COM5:", {true, 4800, 0}}},
       {""},
       {"close", "select COM5:", "key Drivers\\Test\\COM5:", "open COM5: 4800", "rate 4800 baud", "baud 4800"},
       u"COM5:",
       4800},
      {"an empty list tries only the configured port, at every rate, the configured one first",
       u"COM5:",
       9600,
       {},
       {{u"COM5:", {true, 0, 0}}},
       {""},
       {"close",     "select none",     "key ",       "open COM5: 9600", "rate 9600 baud",  "baud 9600",
        "wait 2000", "rate 4800 baud",  "baud 4800",  "wait 2000",       "rate 19200 baud", "baud 19200",
        "wait 2000", "rate 38400 baud", "baud 38400", "wait 2000",       "rate 2400 baud",  "baud 2400",
        "wait 2000", "rate 57600 baud", "baud 57600", "wait 2000",       "close",           "wait 200"},
       nullptr,
       0},
      {"every listed port in the list's order except the configured one and gpsd's",
       u"GPD1:",
       4800,
       {u"COM1:", u"GPD0:", u"GPD1:", u"COM3:"},
       {{u"GPD1:", {true, 0, 0}}, {u"COM1:", {true, 0, 0}}, {u"COM3:", {false, 0, 0}}},
       {"select", "open", "close"},
       {"close", "select GPD1:", "open GPD1: 4800", "close", "select COM1:", "open COM1: 4800", "close",
        "select COM3:", "open COM3: 4800", "close", "select COM6:", "open COM6: 4800", "close",
        "select COM7:", "open COM7: 4800", "close", "select GPD0:", "select GPD1:"},
       nullptr,
       0},
      {"a port that answers at another rate after the ones that do not open",
       u"COM9:",
       4800,
       {u"BTC1:", u"COM2:"},
       {{u"COM2:", {true, 38400, 1500}}},
       {"select", "open", "baud", "wait", "close"},
       {"close", "select none", "open COM9: 4800", "close", "select BTC1:", "open BTC1: 4800", "close",
        "select COM2:", "open COM2: 4800", "baud 4800", "wait 2000", "baud 9600", "wait 2000", "baud 19200",
        "wait 2000", "baud 38400", "wait 1500"},
       u"COM2:",
       38400},
      {"a sentence that arrives just after the switch counts for the new rate",
       u"COM5:",
       4800,
       {},
       {{u"COM5:", {true, 4800, 2300}}},
       {"baud", "wait"},
       {"baud 4800", "wait 2000", "baud 9600", "wait 300"},
       u"COM5:",
       9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a port saved by the case before would upset the checks on SavedPort.
    registry.DeleteKey(kLM, kSettingsKey);
    settings->portName = c.configuredName;
    settings->baudRate = c.configuredRate;
    SetActive(c.active);
    Events events;
    PortList dialogList(registry);
    dialogList.Enumerate(false);
    FakeDialog dialog(dialogList, events);
    FakePorts ports(c.receivers, events);
    PortList list(registry);
    // The platform's counters run on across the cases, so this case is judged by the difference.
    const int shows = platform.waitCursor.shows;
    const std::size_t messages = platform.messageBoxes.shown().size();

    bool found = AutoConfigure(dialog, *settings, list, ports);

    EXPECT_EQ(Only(events, c.shown), c.expected);
    EXPECT_EQ(found, c.foundName != nullptr);
    EXPECT_EQ(platform.waitCursor.shows, shows + 1);
    EXPECT_EQ(platform.waitCursor.depth, 0);
    std::vector<MessageBoxRequest> shown = platform.messageBoxes.shown();
    shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(messages));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Auto Config GPS");
    EXPECT_TRUE(shown[0].topMost);
    if (c.foundName) {
      EXPECT_EQ(shown[0].text,
                WFormat("Found GPS at Port %s\r\nBaudrate is %u", ToUtf8(c.foundName).c_str(), c.foundRate));
      EXPECT_EQ(settings->portName, c.foundName);
      // The rate is the one set when data was seen, which in the last case is 9600 although the
      // receiver sends at 4800.
      EXPECT_EQ(settings->baudRate, static_cast<std::int32_t>(c.foundRate));
      EXPECT_EQ(SavedPort(), WString(c.foundName));
      EXPECT_EQ(SavedRate(), c.foundRate);
      EXPECT_EQ(ports.current(), c.foundName);  // stays the current port
      EXPECT_NE(events.back(), "close");
    } else {
      EXPECT_EQ(shown[0].text, u"No GPS found\r\nPlease check the device and try maunally");
      EXPECT_EQ(settings->portName, c.configuredName);
      EXPECT_EQ(SavedPort(), std::nullopt);
      EXPECT_EQ(SavedRate(), std::nullopt);
      EXPECT_EQ(ports.current(), u"");
    }
  }
}

// Seven entries: the configured rate in front of a fixed six, with a duplicate left in. 9600
// therefore stands at positions 0 and 2, and the search itself has to pass over the second.
TEST(AutoConfigRatesTest, ConfiguredRateFirst) {
  EXPECT_EQ(AutoConfigRates(9600), (std::array<std::uint32_t, 7>{9600, 4800, 9600, 19200, 38400, 2400, 57600}));
  EXPECT_EQ(AutoConfigRates(115200), (std::array<std::uint32_t, 7>{115200, 4800, 9600, 19200, 38400, 2400, 57600}));
}

// ---------------------------------------------------------------------------
// The real search: a configured port that does not exist, the virtual
// receiver on a port of the device table, real GpsPorts.

TEST_F(AutoConfigTest, FindsTheVirtualReceiver) {
#ifndef QUILLFER_GPSSIM_PATH
  GTEST_SKIP() << "quillfer-gpssim is not built";
#else
  testing::ChildProcess sim({QUILLFER_GPSSIM_PATH, "--rate", "20"});
  ASSERT_TRUE(sim.running());
  std::string pty = sim.ReadLine();
  ASSERT_FALSE(pty.empty());
  ScopedNmeaSettings nmea{NmeaSettings{}};
  SetGpsEnvironment({});
  // A path in the temporary folder that is not created, so opening COM3: fails. COM6: and COM7:
  // point there too, as the scan adds them to the list.
  const std::string missing = (dir / "gone").string();
  SerialDevices().Set(u"COM3:", missing);
  SerialDevices().Set(u"COM6:", missing);
  SerialDevices().Set(u"COM7:", missing);
  SerialDevices().Set(u"COM20:", pty);
  // An empty class folder, so that the view finds no tty of the machine running the test.
  std::filesystem::create_directories(dir / "tty");
  ActiveDrivers view({dir / "tty", dir / "dev", true}, SerialDevices());
  settings->portName = u"COM3:";
  settings->baudRate = 4800;

  Events events;
  PortList dialogList(view);
  dialogList.Enumerate(false);
  FakeDialog dialog(dialogList, events);
  PortList list(view);
  bool found = false;
  {
    // The probe is gone before the checks, which shows that the found port stays current without
    // it.
    CurrentPortProbe ports;
    found = AutoConfigure(dialog, *settings, list, ports);
  }
  EXPECT_TRUE(found);
  // Names are compared as text, so COM20: sorts ahead of COM6: and COM7:, which are not reached.
  EXPECT_EQ(Only(events, {"select"}), (Events{"select COM3:", "select COM20:"}));
  EXPECT_EQ(Only(events, {"key"}),
            (Events{"key Drivers\\Configured\\gone",
                    "key Drivers\\Configured\\" + std::filesystem::path(pty).filename().string()}));
  ASSERT_NE(CurrentGpsPort(), nullptr);
  EXPECT_EQ(CurrentGpsPort()->PortName(), u"COM20:");
  EXPECT_TRUE(CurrentGpsPort()->HasData());
  EXPECT_EQ(SavedPort(), WString(u"COM20:"));
  // A pseudo-terminal passes bytes at whatever rate is set, so the first rate tried succeeds.
  EXPECT_EQ(SavedRate(), 4800u);
  std::vector<MessageBoxRequest> shown = platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"Found GPS at Port COM20:\r\nBaudrate is 4800");

  // Port and device table are shared by the whole process and would carry over into later tests.
  CloseCurrentGpsPort();
  SerialDevices().Clear();
#endif
}

}  // namespace
}  // namespace qf
