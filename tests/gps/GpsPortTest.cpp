// The GPS port end to end on pseudo-terminals: a peer the test drives byte
// by byte, and the virtual receiver quillfer-gpssim.

#include "gps/GpsPort.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <csignal>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "gps/Sirf.h"
#include "platform/GpsdSource.h"
#include "platform/SerialDevice.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tests/gps/PortPeers.h"

namespace qf {
namespace {

using qf::testing::ChildProcess;
using qf::testing::PtyPeer;
using qf::testing::WaitUntil;

const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
// The characters between '$' and '*' XOR to 2F, not to the 00 given, so this sentence fails a
// checksum test. The tests still expect it in the NMEA log, which keeps what was received and not
// only what was accepted.
const std::string kTxt = "$GPTXT,01,01,02,hello*00";

// The iterator pair keeps the whole length; binary frames may hold zero bytes, which would end a C
// string early.
std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// One-byte payloads. Zero is both "off" for the static navigation message and the payload of the
// poll.
const std::uint8_t kZero[1] = {0};
const std::uint8_t kOne[1] = {1};

// Shared set-up for the port tests: a fake platform, and an environment whose callbacks read this
// object's members. Those callbacks capture this, so they must be gone before the fixture is.
class GpsPortTest : public ::testing::Test {
 protected:
  // Parser globals, watchdog and static navigation choice are shared by the whole process; without
  // the reset a test would start with what the one before it left behind.
  void SetUp() override {
    ResetNmeaGlobals();
    ReceptionWatchdog().count = 0;
    ReceptionWatchdog().armed = false;
    SetStaticNavigation(false);
    InstallEnvironment();
  }

  // The order matters. A reopen thread still running could install a port after the close, so the
  // threads are joined first. The port is closed while the callbacks still exist, and then the
  // environment that captures this is replaced.
  void TearDown() override {
    JoinReopenThreads();
    CloseCurrentGpsPort();
    SetGpsEnvironment({});
    SerialDevices().Clear();
  }

  // oemInfo is filled in once, here, while the callbacks look at the members when they are called.
  // A test that changes oem must therefore call this again before it opens a port; changing
  // external or configured is enough by itself.
  void InstallEnvironment() {
    GpsEnvironment env;
    env.oemInfo = oem;
    env.bluetoothExternal = [this] { return external.load(); };
    // Records the pause instead of waiting, so command sequences with seconds of pauses run at
    // once and their timing can be compared exactly. The lock allows calls from threads other than
    // the test's.
    env.sleep = [this](unsigned ms) {
      std::lock_guard lock(mutex);
      sleeps.push_back(ms);
    };
    env.configuredPort = [this](WString* name, std::uint32_t* baud) {
      std::lock_guard lock(mutex);
      *name = configured;
      *baud = 4800;
      // An empty name means that no port is configured; the outputs are written all the same, so
      // the caller has to go by the result.
      return !configured.empty();
    };
    // ReopenGps turns the NMEA log on for the port it opens when the view is shown; the watchdog
    // test relies on this.
    env.nmeaViewShown = [] { return true; };
    SetGpsEnvironment(env);
  }

  // Empties the list as it returns it, so each check sees just the pauses since the check before.
  std::vector<unsigned> TakeSleeps() {
    std::lock_guard lock(mutex);
    return std::exchange(sleeps, {});
  }

  // Gives null if the port does not open. The port writes into the fixture's log buffer, which
  // outlives it because the tests hold the port in a local variable.
  std::unique_ptr<GpsPort> OpenOn(const std::string& path) { return GpsPort::OpenAndWait(FromUtf8(path), 4800, log); }

  // Declared first and so destroyed last, after the other members.
  qf::testing::FakePlatform platform;
  ScopedNmeaSettings settings{NmeaSettings{}};
  WString oem = u"Linux";
  std::atomic<bool> external{false};
  std::mutex mutex;
  std::vector<unsigned> sleeps;
  WString configured;
  // Holds the log as NUL-terminated strings one after another, closed by an empty string.
  char16_t log[kNmeaLogChars] = {};
};

TEST_F(GpsPortTest, PortNamesOpenTheirDevices) {
  struct Case {
    const char16_t* name;
    const char16_t* path;  // as on the handheld
    const char* device;    // what it opens here
  };
  // Set before the names are resolved: by the numbering rule COM7: would be /dev/ttyUSB6.
  SerialDevices().Set(u"COM7:", "/dev/rfcomm3");
  const Case cases[] = {
      {u"COM12:", u"\\\\.\\COM12", "/dev/ttyUSB11"},
      {u"COM12", u"\\\\.\\COM12", "/dev/ttyUSB11"},  // without its colon: the same port
      {u"com10", u"\\\\.\\com10", "/dev/ttyUSB9"},
      {u"COM5", u"COM5", "/dev/ttyUSB4"},
      {u"COM12:x", u"COM12:x", ""},
      {u"com10:", u"\\\\.\\com10", "/dev/ttyUSB9"},
      {u"COM5:", u"COM5:", "/dev/ttyUSB4"},
      {u"COM9:", u"COM9:", "/dev/ttyUSB8"},
      {u"BTC1:", u"BTC1:", "/dev/rfcomm0"},
      {u"COM7:", u"COM7:", "/dev/rfcomm3"},  // the table wins
      {u"/dev/ttyACM0", u"/dev/ttyACM0", "/dev/ttyACM0"},
      {u"COM0:", u"COM0:", ""},
      {u"Bluetooth", u"Bluetooth", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    WString path = PortPath(c.name);
    EXPECT_EQ(path, c.path);
    // Resolve gets the path and not the name, so it must understand the prefixed form as well as
    // the plain one.
    EXPECT_EQ(SerialDevices().Resolve(path), c.device);
  }
  // Without the colon a handheld name is the same port.
  EXPECT_EQ(CanonicalPortName(u"COM12"), u"COM12:");
  // The prefix is matched without regard to case, but the letters are kept as typed; only the
  // colon is added.
  EXPECT_EQ(CanonicalPortName(u"btc1"), u"btc1:");
  EXPECT_EQ(CanonicalPortName(u"GPD0"), u"GPD0:");
  EXPECT_EQ(CanonicalPortName(u"COM12:"), u"COM12:");
  // Without a number after the prefix it is not a port name, and it comes back unchanged.
  EXPECT_EQ(CanonicalPortName(u"COM"), u"COM");
  EXPECT_EQ(CanonicalPortName(u"COMX"), u"COMX");
  EXPECT_EQ(CanonicalPortName(u"/dev/ttyUSB0"), u"/dev/ttyUSB0");
  // The constructor puts the name into its canonical form itself, so callers may leave out the
  // colon.
  EXPECT_EQ(GpsPort(u"COM99", 4800).PortName(), u"COM99:");
  EXPECT_TRUE(IsGpsdPortName(u"GPD0:"));
  EXPECT_TRUE(IsGpsdPortName(u"gpd12:"));
  // Both the number and the colon are needed here. A name typed without its colon has to go
  // through CanonicalPortName first.
  EXPECT_FALSE(IsGpsdPortName(u"GPD:"));
  EXPECT_FALSE(IsGpsdPortName(u"GPD1"));
}

TEST_F(GpsPortTest, SerialEventsAndPriorityFollowTheDriverAndTheOption) {
  struct Case {
    const char* name;
    WString key;
    bool external;
    bool commEvents;
    ReaderPriority priority;
  };
  // Serial events are used, with the higher priority, only if neither reason against them applies:
  // the external option, or a driver key naming the GPS Intermediate Driver in whatever case.
  const Case cases[] = {
      {"internal receiver", u"Drivers\\BuiltIn\\Serial", false, true, ReaderPriority::AboveNormal},
      {"Bluetooth/external option", u"Drivers\\BuiltIn\\Serial", true, false, ReaderPriority::BelowNormal},
      {"GPS Intermediate Driver", u"Drivers\\BuiltIn\\GPS Intermediate Driver", false, false,
       ReaderPriority::BelowNormal},
      {"driver key in other case", u"drivers\\gps intermediate driver", false, false, ReaderPriority::BelowNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of the installed environment, so bluetoothExternal still reads the fixture's flag and
    // only the driver lookup is replaced.
    GpsEnvironment env = CurrentGpsEnvironment();
    // Holds a reference to the loop's case; the port that uses it is gone before the next case
    // begins.
    env.driverKey = [&c](WStringView name) { return name == u"COM99:" ? c.key : WString(); };
    external = c.external;
    GpsPort port(u"COM99:", 4800, log, nullptr, env);
    EXPECT_EQ(port.UsesCommEvents(), c.commEvents);
    EXPECT_EQ(port.Priority(), c.priority);
  }
  // Without a port list gpsd's ports are recognised by name.
  external = false;
  // The external option is off again and no driver key is given, so the name alone must switch
  // serial events off. The endpoint is process-wide and is put back below.
  SetGpsdEndpoint({"127.0.0.1", 1});
  GpsPort gpd(u"GPD2:", 4800, log);
  EXPECT_FALSE(gpd.UsesCommEvents());
  SetGpsdEndpoint({});
}

TEST_F(GpsPortTest, PortsThatDoNotOpen) {
  // This port gets no reader thread, so no open attempt will ever be signalled. The wait has to
  // return false at once instead of blocking.
  GpsPort garmin(kGarminUsbPort, 4800, log);
  EXPECT_FALSE(garmin.ReaderStarted());
  EXPECT_FALSE(garmin.WaitOpenAttempted());  // returns at once
  EXPECT_FALSE(garmin.IsOpen());
  EXPECT_EQ(GpsPort::OpenAndWait(kGarminUsbPort, 4800, log), nullptr);

  qf::testing::TempDir dir;
  GpsPort missing(FromUtf8((dir / "no-such-tty").string()), 4800, log);
  // True says that the attempt was made, not that it succeeded; IsOpen and OpenError give the
  // result.
  EXPECT_TRUE(missing.WaitOpenAttempted(5000));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.OpenError(), ENOENT);
  // With OpenAndWait no port object is left to ask, so the errno value comes back through the
  // pointer.
  int error = 0;
  EXPECT_EQ(GpsPort::OpenAndWait(FromUtf8((dir / "no-such-tty").string()), 4800, log, nullptr, &error), nullptr);
  EXPECT_EQ(error, ENOENT);

  // A handheld name that the table maps to a missing device fails in the same way as a direct
  // path.
  SerialDevices().Set(u"COM3:", (dir / "gone").string());
  EXPECT_EQ(GpsPort::OpenAndWait(u"COM3:", 4800, log), nullptr);

  // A failed reopen leaves no current port at all, rather than one that is not open.
  configured = u"COM3:";
  EXPECT_FALSE(ReopenGps());
  EXPECT_EQ(CurrentGpsPort(), nullptr);
}

// What the user is told about a port that does not open: the reason and
// what to do.
TEST(PortOpenFailure, TextsGiveTheReasonAndTheRemedy) {
  struct Case {
    int error;
    const char* words[2];
  };
  // Each case names two fragments that must both appear, the reason and the remedy, so the wording
  // around them may change. EIO stands for errors without a text of their own: there the system's
  // description is expected.
  for (const Case& c :
       {Case{ENOENT, {"not found", "connect the receiver"}}, Case{ENXIO, {"not found", "GPS settings"}},
        Case{EACCES, {"permission denied", "dialout group"}}, Case{EPERM, {"permission denied", "dialout group"}},
        Case{EBUSY, {"in use", "close that program"}}, Case{EIO, {"could not be opened", "Input/output error"}}}) {
    const std::string text = ToUtf8(PortOpenFailureText(u"/dev/ttyUSB4", c.error));
    EXPECT_NE(text.find("/dev/ttyUSB4"), std::string::npos) << text;
    for (const char* word : c.words) EXPECT_NE(text.find(word), std::string::npos) << text;
  }
}

TEST_F(GpsPortTest, LogKeepsEveryRoundUntilTheViewTakesIt) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  auto port = OpenOn(peer.path());
  ASSERT_TRUE(port);
  // The log is off until asked for, so this comes before the first sentence is sent.
  port->SetNmeaLogOn(true);
  // Two rounds before anybody looks: both sentences are there.
  peer.Send(kGga + "\r\n");
  // Waiting for the post before sending again keeps the two sentences in separate rounds; sent
  // together they could be read in one.
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_NMEA) >= 1; }));
  peer.Send(kTxt + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_NMEA) >= 2; }));
  const std::vector<WString> both{FromUtf8(kGga), FromUtf8(kTxt)};
  EXPECT_EQ(port->NmeaLogLines(), both);
  // NmeaLogLines above only looked, so the same two lines are still there to take.
  EXPECT_EQ(port->TakeNmeaLog(), both);
  EXPECT_TRUE(port->TakeNmeaLog().empty()) << "taken";
  // The next round starts a new log.
  peer.Send(kTxt + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_NMEA) >= 3; }));
  EXPECT_EQ(port->NmeaLogLines(), (std::vector<WString>{FromUtf8(kTxt)}));
  // Switched off and on again, the log starts empty.
  port->SetNmeaLogOn(false);
  // One line was in the log before the switch, so an empty result shows that it was cleared.
  port->SetNmeaLogOn(true);
  EXPECT_TRUE(port->NmeaLogLines().empty());
}

TEST_F(GpsPortTest, SentencesOfOneRoundFillTheLogAndPostOnce) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  external = true;  // read until the port is empty, so one round takes both
  auto port = OpenOn(peer.path());
  ASSERT_TRUE(port);
  port->SetNmeaLogOn(true);
  // Sent in one write, so that both sentences are waiting when the reader empties the port.
  peer.Send(kGga + "\r\n" + kTxt + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_NMEA) >= 1; }));
  // A second post would come late. Three more rounds give it time to show up before the exact
  // counts below are checked.
  ASSERT_TRUE(port->WaitForRounds(port->Rounds() + 3, 5000));

  EXPECT_EQ(platform.poster.Count(WM_GPS_NMEA), 1);
  EXPECT_EQ(platform.poster.Count(WM_GPS_FIX), 1);
  EXPECT_EQ(port->NmeaLogLines(), (std::vector<WString>{FromUtf8(kGga), FromUtf8(kTxt)}));
  // Two NUL-terminated strings and an empty one.
  const std::size_t second = kGga.size() + 1;
  // The first sentence has 65 characters, so its NUL is at index 65 and the second begins at 66.
  // That one has 24, which puts its NUL at 90 and the empty closing string at 91.
  EXPECT_EQ(log[kGga.size()], u'\0');
  EXPECT_EQ(log[second], u'$');
  EXPECT_EQ(log[second + kTxt.size()], u'\0');
  EXPECT_EQ(log[second + kTxt.size() + 1], u'\0');

  GpsFix fix;
  port->CopyFix(fix);
  // 4807.038 is 48 degrees and 7.038 minutes, or 48.1173 degrees, which is 0.83980531 rad; angles
  // are stored in units of 1e-8 rad. Altitude is in centimetres: 545.4 m gives 54540.
  EXPECT_EQ(fix.position.latitude, 83980531);
  EXPECT_EQ(fix.position.longitude, 20100374);
  EXPECT_EQ(fix.position.satsUsed, 8);
  EXPECT_EQ(fix.position.altitude, 54540);
  EXPECT_TRUE(port->HasData());
  // SetUp disarmed the watchdog, so it was the accepted sentence that armed it.
  EXPECT_TRUE(ReceptionWatchdog().armed.load());
}

TEST_F(GpsPortTest, SentenceSplitAcrossReadsIsCutWhenItsLineEndArrives) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  auto port = OpenOn(peer.path());  // serial events: the reader sleeps until bytes come
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->UsesCommEvents());
  // The noise before '$' must be skipped, and the cut after 30 characters falls inside the
  // longitude, between 01131 and .000.
  peer.Send("\x01garbage" + kGga.substr(0, 30));
  ASSERT_TRUE(port->WaitForRounds(1, 5000));
  peer.Send(kGga.substr(30));
  ASSERT_TRUE(port->WaitForRounds(port->Rounds() + 1, 5000));
  // The sentence is complete by now, checksum included, but without a line end it is not yet
  // handed to the parser.
  EXPECT_EQ(platform.poster.Count(WM_GPS_FIX), 0);
  peer.Send("\r\n");
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_FIX) == 1; }));
  GpsFix fix;
  port->CopyFix(fix);
  EXPECT_EQ(fix.position.latitude, 83980531);
}

TEST_F(GpsPortTest, ReceiverCommandsByteForByte) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  auto port = OpenOn(peer.path());
  ASSERT_TRUE(port);
  // The text command for binary mode carries the line speed and is sent three times, with a 500 ms
  // pause for each.
  const std::string binary = "$PSRF100,0,4800,8,1,0*0F\r\n";
  const std::string nmea = Text(SirfFrame(kSirfSwitchToNmea, SirfNmeaModePayload(4800)));
  const std::string setOn = Text(SirfFrame(kSirfSetStaticNavigation, kOne));
  const std::string setOff = Text(SirfFrame(kSirfSetStaticNavigation, kZero));
  const std::string poll = Text(SirfFrame(kSirfPollNavigationParameters, kZero));

  port->SwitchToSirfBinary();
  EXPECT_EQ(peer.Drain(), Times(binary, 3));
  EXPECT_EQ(TakeSleeps(), (std::vector<unsigned>{500, 500, 500}));

  port->EnableGsa();
  EXPECT_EQ(peer.Drain(), Times("$PSRF103,02,00,01,01*27\r\n", 2));
  EXPECT_EQ(TakeSleeps(), (std::vector<unsigned>{500, 500}));

  port->SwitchToNmea();
  EXPECT_EQ(peer.Drain(), nmea);
  EXPECT_EQ(TakeSleeps(), (std::vector<unsigned>{100}));

  port->SetStaticNavigationFilter(true, true);
  // Setting the filter goes into binary mode, sends the message and returns to NMEA, so a single
  // call leaves the receiver sending sentences again.
  EXPECT_EQ(peer.Drain(), Times(binary, 3) + setOn + nmea);
  // After the three 500 ms pauses, the message accounts for 100 and 50 and the return to NMEA for
  // the last 100. The 50 in front of them comes with a true second argument; the call below passes
  // false and lacks it.
  EXPECT_EQ(TakeSleeps(), (std::vector<unsigned>{500, 500, 500, 50, 100, 50, 100}));
  EXPECT_TRUE(StaticNavigation());

  port->SetStaticNavigationFilter(false, false);
  EXPECT_EQ(peer.Drain(), Times(binary, 3) + setOff + nmea);
  EXPECT_EQ(TakeSleeps(), (std::vector<unsigned>{500, 500, 500, 100, 50, 100}));
  EXPECT_FALSE(StaticNavigation());

  port->PollStaticNavigation();
  // Unlike the setter, the poll stays in SiRF mode, because the answer arrives as a binary frame.
  // The reader goes back to NMEA once it has the answer or has waited too long.
  EXPECT_TRUE(port->SirfMode());
  EXPECT_EQ(peer.Drain(), Times(binary, 3) + poll + poll);
  // Both copies of the poll account for 100 and 50 each, after one further pause of 100.
  EXPECT_EQ(TakeSleeps(), (std::vector<unsigned>{500, 500, 500, 100, 100, 50, 100, 50}));

  // The rate in the commands follows SetBaudRate.
  EXPECT_TRUE(port->SetBaudRate(9600));
  port->SwitchToSirfBinary();
  // The checksum is computed for the new rate: changing 48 to 96 flips the bits of 03, and 0F
  // becomes 0C.
  EXPECT_EQ(peer.Drain(), Times("$PSRF100,0,9600,8,1,0*0C\r\n", 3));
}

TEST_F(GpsPortTest, SomeDevicesGetNoSirfCommands) {
  struct Case {
    const char16_t* oemInfo;
    bool suppressed;
  };
  // Case counts, and the name must be there in full: "mitac" and "Centralit" do not match. Text
  // after the name does no harm, as in "M800V02 rev 3".
  const Case cases[] = {
      {u"Mitac Mio A701", true}, {u"M800V02 rev 3", true}, {u"Centrality Atlas", true}, {u"Mitac", true},
      {u"M800V01", false},       {u"Centralit", false},    {u"mitac", false},           {u"HTC P3300", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.oemInfo));
    EXPECT_EQ(SirfCommandsSuppressed(c.oemInfo), c.suppressed);
  }

  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  // Set before the environment is installed again and before the port opens, as the installed
  // environment still holds the old text.
  oem = u"Mitac Mio A701";
  InstallEnvironment();
  auto port = OpenOn(peer.path());
  ASSERT_TRUE(port);
  port->SwitchToSirfBinary();
  port->EnableGsa();
  port->SendSirfMessage(kSirfSetStaticNavigation, kOne);
  port->SwitchToNmea();
  port->PollStaticNavigation();
  port->SetStaticNavigationFilter(true, true);
  EXPECT_EQ(peer.Drain(), "");
  // With no poll sent there is no answer to wait for, so the port must not enter SiRF mode.
  EXPECT_FALSE(port->SirfMode());
  EXPECT_TRUE(StaticNavigation());  // the choice is kept all the same
}

TEST_F(GpsPortTest, SilentReceiverLeavesSirfModeAfterMoreThanEightSeconds) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  external = true;  // reads with time-outs, so rounds go on without data
  auto port = OpenOn(peer.path());
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->WaitForRounds(1, 5000));  // an NMEA round cleared the wait start
  EXPECT_EQ(SirfWaitStart(), 0u);
  port->PollStaticNavigation();
  // Throws away the poll's own commands, so that the later checks see only what the reader sends
  // by itself.
  peer.Drain();
  ASSERT_TRUE(WaitUntil([] { return SirfWaitStart() != 0; }));
  // The fake clock stands still between the test's own steps, so the start noted by the reader
  // equals the current time exactly.
  EXPECT_EQ(SirfWaitStart(), platform.clock.Now());

  platform.clock.AdvanceMs(8000);  // exactly 8 s is not more than 8
  // Several rounds at the limit give the reader every chance to give up too early.
  ASSERT_TRUE(port->WaitForRounds(port->Rounds() + 3, 5000));
  EXPECT_TRUE(port->SirfMode());
  EXPECT_EQ(peer.Drain(), "");

  // Nine seconds in all, past the limit. The reader then sends the switch to NMEA once, and the
  // next NMEA round clears the wait start.
  platform.clock.AdvanceMs(1000);
  ASSERT_TRUE(WaitUntil([&] { return !port->SirfMode(); }));
  EXPECT_EQ(peer.Drain(), Text(SirfFrame(kSirfSwitchToNmea, SirfNmeaModePayload(4800))));
  ASSERT_TRUE(port->WaitForRounds(port->Rounds() + 1, 5000));
  EXPECT_EQ(SirfWaitStart(), 0u);
}

TEST_F(GpsPortTest, BaudRateChanges) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  auto port = OpenOn(peer.path());
  ASSERT_TRUE(port);
  EXPECT_TRUE(port->SetBaudRate(38400));
  EXPECT_EQ(port->BaudRate(), 38400u);
  EXPECT_TRUE(platform.messageBoxes.shown().empty());

  // The refusal is reported twice over: by the result, and by one message box with the port's name
  // as its caption.
  EXPECT_FALSE(port->SetBaudRate(12345));  // no such line speed
  auto shown = platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"SetBaudrate=12345: Failed SetCommState");
  EXPECT_EQ(shown[0].caption, FromUtf8(peer.path()));
  EXPECT_TRUE(shown[0].topMost);
}

TEST_F(GpsPortTest, CloseReleasesAReaderBlockedOnASilentPort) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  auto port = OpenOn(peer.path());
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->UsesCommEvents());  // waits for bytes without a time-out
  // Closing runs on a second thread, so the test can put a limit on it. Nothing is sent, so the
  // close itself has to wake the reader.
  auto closed = std::async(std::launch::async, [&] { port.reset(); });
  EXPECT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(GpsPortTest, HungUpDeviceStopsDeliveringAndCloses) {
  auto peer = std::make_unique<PtyPeer>();
  ASSERT_TRUE(peer->ok());
  auto port = OpenOn(peer->path());
  ASSERT_TRUE(port);
  peer->Send(kGga + "\r\n");
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_FIX) == 1; }));
  peer->HangUp();
  ASSERT_TRUE(WaitUntil([&] { return port->HungUp(); }));
  // The reader goes on in its slow rounds, and stops when told.
  ASSERT_TRUE(port->WaitForRounds(port->Rounds() + 2, 5000));
  // A hang-up does not close the port. Code that wants to know whether the port still works must
  // ask HungUp as well as IsOpen.
  EXPECT_TRUE(port->IsOpen());
  auto closed = std::async(std::launch::async, [&] { port.reset(); });
  EXPECT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(GpsPortTest, WatchdogCountsOnlyWhenArmedAndExternal) {
  GpsReceptionWatchdog& w = ReceptionWatchdog();
  struct Case {
    bool armed;
    bool external;
    int ticks;
    bool due;
  };
  // The count is due on tick 32, not 31: at 500 ms a tick that is 16 s without a sentence.
  const Case cases[] = {
      {true, true, 31, false},
      {true, true, 32, true},
      {true, false, 100, false},
      {false, true, 100, false},
  };
  for (const Case& c : cases) {
    w.count = 0;
    w.armed = c.armed;
    bool due = false;
    // Only the last tick's answer is kept, so the 32-tick case shows that the alarm comes on
    // exactly that tick.
    for (int i = 0; i < c.ticks; ++i) due = WatchdogTick(c.external);
    EXPECT_EQ(due, c.due) << c.armed << c.external << c.ticks;
    if (c.due) {
      // The alarm also restarts the count, so the next one is another 32 ticks away.
      EXPECT_EQ(w.count.load(), 0u);
    }
  }
  // An accepted sentence starts the count again; Close Port disarms.
  w.count = 20;
  w.Rearm();
  EXPECT_EQ(w.count.load(), 0u);
  DisarmWatchdog();
  EXPECT_FALSE(WatchdogTick(true));
}

// ---------------------------------------------------------------------------
// Against the virtual receiver.

std::vector<std::string> Simulator(std::vector<std::string> args) {
  // The program's path goes in front as the first element of the command line.
  args.insert(args.begin(), QUILLFER_GPSSIM_PATH);
  return args;
}

TEST_F(GpsPortTest, SimulatedWalkGivesFixSatellitesAndLog) {
  ChildProcess sim(Simulator({"--rate", "20", "--utc", "2009-03-23T12:35:19", "--start", "48.1173,11.5167",
                              "--bad-checksum", "4", "--garbage", "2"}));
  ASSERT_TRUE(sim.running());
  // The first line the simulator prints is the path of its terminal, so reading it also waits
  // until the terminal exists.
  std::string path = sim.ReadLine();
  ASSERT_FALSE(path.empty());
  auto port = OpenOn(path);
  ASSERT_TRUE(port);
  port->SetNmeaLogOn(true);
  // Satellites in view, fix mode and position come from different sentences; the wait goes on
  // until one fix holds them all.
  ASSERT_TRUE(WaitUntil([&] {
    GpsFix f;
    port->CopyFix(f);
    return platform.poster.Count(WM_GPS_FIX) >= 3 && f.satellites.count == 8 && f.position.fixMode == 3;
  }));
  GpsFix fix;
  port->CopyFix(fix);
  EXPECT_EQ(fix.position.latitude, 83980531);   // 4807.0380 N
  // The start 11.5167 is 11 degrees 31.002 minutes. The extra 0.002 minutes make 58 units of 1e-8
  // rad over the 20100374 that 01131.000 gives.
  EXPECT_EQ(fix.position.longitude, 20100432);  // 01131.0020 E
  EXPECT_EQ(fix.position.altitude, 54540);
  EXPECT_EQ(fix.position.satsUsed, 8);
  EXPECT_EQ(fix.satellites.hdop, 9);
  EXPECT_GE(platform.poster.Count(WM_GPS_SATS), 1);
  EXPECT_GE(platform.poster.Count(WM_GPS_NMEA), 1);
  EXPECT_TRUE(port->Receiver().gsaSeen.load());
  // The log holds whole sentences only, never noise.
  std::vector<WString> lines = port->NmeaLogLines();
  ASSERT_FALSE(lines.empty());
  for (const WString& line : lines) EXPECT_EQ(line.substr(0, 3), u"$GP") << ToUtf8(line);
}

TEST_F(GpsPortTest, StaticNavigationPollIsAnsweredByTheReceiver) {
  ChildProcess sim(Simulator({"--rate", "20", "--static-nav", "0"}));
  std::string path = sim.ReadLine();
  ASSERT_FALSE(path.empty());
  auto port = OpenOn(path);
  ASSERT_TRUE(port);
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_FIX) >= 1; }));

  // Set to the opposite of what the receiver holds, so that only its answer can turn it off.
  SetStaticNavigation(true);
  port->PollStaticNavigation();
  // The fake clock is not moved in this test, so it is the answer and not the eight-second limit
  // that ends SiRF mode.
  ASSERT_TRUE(WaitUntil([&] { return !port->SirfMode(); }));
  EXPECT_FALSE(StaticNavigation());
  // Back in NMEA mode the receiver sends fixes again.
  int fixes = platform.poster.Count(WM_GPS_FIX);
  EXPECT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_FIX) > fixes; }));

  port->SetStaticNavigationFilter(true, false);
  SetStaticNavigation(false);  // forget it: the answer must bring it back
  port->PollStaticNavigation();
  ASSERT_TRUE(WaitUntil([&] { return !port->SirfMode(); }));
  EXPECT_TRUE(StaticNavigation());
}

TEST_F(GpsPortTest, ReceiverThatDisappearsIsReopenedByTheWatchdog) {
  qf::testing::TempDir dir;
  // The link keeps its name while the terminal behind it changes, so the configured port stays
  // valid across the hang-up.
  const std::string link = (dir / "gps").string();
  ChildProcess sim(Simulator({"--rate", "20", "--link", link, "--reopen", "--reopen-delay", "0.2"}));
  ASSERT_FALSE(sim.ReadLine().empty());
  external = true;
  configured = FromUtf8(link);
  ASSERT_TRUE(ReopenGps());
  // The pointer is borrowed; the reopen replaces this port, so it is not used once the ticks
  // begin.
  GpsPort* first = CurrentGpsPort();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->NmeaLogOn());  // the NMEA view is shown
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_FIX) >= 1; }));

  sim.Signal(SIGUSR1);  // hang up, then come back on a new terminal
  ASSERT_TRUE(WaitUntil([&] { return first->HungUp(); }));
  // The second path is printed when the simulator is back. Without this wait the ticks could run
  // out while the link leads nowhere.
  ASSERT_FALSE(sim.ReadLine().empty());

  // 32 ticks of 500 ms without a sentence: the watchdog reopens the port.
  for (int i = 0; i < 32; ++i) OnWatchdogTimer();
  // The reopen runs on its own thread, so the current port is settled only after the join.
  JoinReopenThreads();
  GpsPort* second = CurrentGpsPort();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->IsOpen());
  EXPECT_FALSE(second->HungUp());
  EXPECT_TRUE(WaitUntil([&] { return CurrentGpsPort()->HasData(); }));
}

// With the Bluetooth/external option off (a fresh device), a USB receiver
// that is unplugged and plugged in again is reopened when its device is
// back: here the virtual receiver hangs up and comes back under its link.
TEST_F(GpsPortTest, ReceiverOnAVanishedDeviceIsReopenedWhenItIsBackWithoutTheOption) {
  qf::testing::TempDir dir;
  const std::string link = (dir / "gps").string();
  ChildProcess sim(Simulator({"--rate", "20", "--link", link, "--reopen", "--reopen-delay", "0.5"}));
  ASSERT_FALSE(sim.ReadLine().empty());
  external = false;
  configured = FromUtf8(link);
  ASSERT_TRUE(ReopenGps());
  GpsPort* first = CurrentGpsPort();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_FIX) >= 1; }));

  sim.Signal(SIGUSR1);  // unplugged ...
  ASSERT_TRUE(WaitUntil([&] { return first->HungUp(); }));
  ASSERT_FALSE(sim.ReadLine().empty());  // ... and back on a new terminal

  OnWatchdogTimer();  // one tick is enough: nothing waits for the 16 s
  JoinReopenThreads();
  GpsPort* second = CurrentGpsPort();
  ASSERT_NE(second, nullptr);
  // Only the addresses are compared; the first port is no longer used after the reopen.
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->IsOpen());
  EXPECT_FALSE(second->HungUp());
  EXPECT_TRUE(WaitUntil([&] { return CurrentGpsPort()->HasData(); }));
}

// The option keeps its meaning otherwise: a port that works but is silent
// is not reopened without it.
TEST_F(GpsPortTest, SilentWorkingPortIsNotReopenedWithoutTheOption) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  external = false;
  configured = FromUtf8(peer.path());
  ASSERT_TRUE(ReopenGps());
  GpsPort* port = CurrentGpsPort();
  // Far more than the 32 ticks that would be due with the option on. The device is present and has
  // not hung up, so the return watch has no reason to act either.
  for (int i = 0; i < 100; ++i) OnWatchdogTimer();
  JoinReopenThreads();
  EXPECT_EQ(CurrentGpsPort(), port);
}

// The return watch tick by tick: a device seen missing and then present is
// tried at once and a few more times two ticks apart; a port that works,
// or "Close Port", ends it.
TEST_F(GpsPortTest, DeviceReturnWatchTriesABackDeviceAFewTimes) {
  // SetUp leaves the watchdog disarmed, and a disarmed one would answer false to everything below.
  ReceptionWatchdog().Rearm();
  // The arguments are the port's number, 0 for no open port, then whether it has hung up and
  // whether its device is present.
  const std::uint64_t workingPort = 1001, hungUpPort = 1002;
  EXPECT_FALSE(DeviceReturnTick(workingPort, false, true));
  EXPECT_FALSE(DeviceReturnTick(0, false, true)) << "present from the start: not a return";
  EXPECT_FALSE(DeviceReturnTick(0, false, false));  // unplugged
  EXPECT_FALSE(DeviceReturnTick(0, false, false));
  std::vector<bool> due;
  for (int i = 0; i < 24; ++i) due.push_back(DeviceReturnTick(0, false, true));
  std::vector<bool> expected(24, false);
  // Due on ticks 0, 2, 4 and so on to 18. After the tenth attempt the device is left alone, so
  // ticks 20 to 23 stay false.
  for (int i = 0; i < 20; i += 2) expected[static_cast<std::size_t>(i)] = true;  // ten attempts
  EXPECT_EQ(due, expected);

  // A port that hung up while its path stayed: a new round of attempts,
  // once for that port.
  EXPECT_TRUE(DeviceReturnTick(hungUpPort, true, true));
  EXPECT_FALSE(DeviceReturnTick(hungUpPort, true, true));
  EXPECT_TRUE(DeviceReturnTick(hungUpPort, true, true));
  // Working again: nothing more.
  EXPECT_FALSE(DeviceReturnTick(hungUpPort, false, true));
  EXPECT_FALSE(DeviceReturnTick(0, false, true));

  // Disarmed by "Close Port": a return is not acted on.
  EXPECT_FALSE(DeviceReturnTick(0, false, false));
  DisarmWatchdog();
  EXPECT_FALSE(DeviceReturnTick(0, false, true));
}

}  // namespace
}  // namespace qf
