// The power queue and thread, storage-card changes, and the platform's
// orientation, input panel, backlight and navigation-wheel operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/DisplayControl.h"
#include "app/PowerQueue.h"
#include "app/StorageCards.h"
#include "platform/Backlight.h"
#include "platform/NavWheel.h"
#include "support/Fakes.h"
#include "views/AppFrame.h"

namespace qf {
namespace {

// A record is laid out as three 32-bit little-endian words (message, flags, byte length of the
// name) followed by the UTF-16 name. For "on" that gives 12 + 2 * 3 = 18 bytes. The resuming flag
// shows up as 0x20 in byte 6, the third byte of the flags word.
TEST(PowerRecord, FlagsAreTheSecondWord) {
  const auto record = PowerRecord(kPowerTransition, kPowerResuming, u"on");
  ASSERT_EQ(record.size(), 18u);  // three words and "on" with its terminator
  EXPECT_EQ(record[4], 0x00);
  EXPECT_EQ(record[6], 0x20);
  EXPECT_EQ(record[8], 6);  // the name's bytes
  EXPECT_EQ(PowerRecordFlags(record), kPowerResuming);
  // Seven bytes end inside the flags word, which covers bytes 4 to 7, so the reader must return no
  // value instead of a partly read one.
  const std::vector<std::uint8_t> shortRecord(record.begin(), record.begin() + 7);
  EXPECT_FALSE(PowerRecordFlags(shortRecord));
}

// The queue has two limits, on the size of one record and on the number waiting. A write beyond
// either returns false and leaves the waiting records as they were. Each record carries its loop
// index as its flags, so the one read back shows its place in the order.
TEST(PowerQueue, HoldsTwentyRecordsOfAtMostTenThousandBytes) {
  PowerQueue queue;
  EXPECT_FALSE(queue.Write(std::vector<std::uint8_t>(kPowerQueueMaxBytes + 1)));
  for (std::size_t i = 0; i < kPowerQueueMessages; ++i)
    EXPECT_TRUE(queue.Write(PowerRecord(kPowerTransition, static_cast<std::uint32_t>(i))));
  EXPECT_FALSE(queue.Write(PowerRecord(kPowerTransition, 99)));
  EXPECT_EQ(queue.Pending(), kPowerQueueMessages);
  const auto first = queue.Read(std::chrono::milliseconds(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(PowerRecordFlags(*first), 0u);  // oldest first
  // One record has been read, so nineteen still wait. A reader that took the wake as its result
  // would come back empty here.
  queue.Wake();
  EXPECT_TRUE(queue.Read(std::chrono::milliseconds(0)));  // a wake does not lose records
}

// The port and view actions only append to the log, so a test can compare the exact order of
// steps. Each test builds its own PowerThread from these members, and Handle can then be called
// directly, without starting the thread.
class PowerTest : public ::testing::Test {
 protected:
  PowerTest() {
    platform.Install();
    actions.closePort = [this] { log.push_back("close"); };
    actions.reopenPort = [this] { log.push_back("reopen"); };
    actions.invalidateViews = [this] { log.push_back("invalidate"); };
    // No real sleep takes place. The entry also notes whether the storage is ready at that moment,
    // which shows its state halfway through a resume and not just at the end.
    actions.wait = [this](unsigned ms) {
      log.push_back("wait " + std::to_string(ms) + (storage.Ready() ? " ready" : " not ready"));
    };
  }

  testing::FakePlatform platform;
  std::vector<std::string> log;
  StorageCards storage;
  PowerQueue queue;
  PowerThread::Actions actions;
};

// The storage is not ready while the system settles and is ready again afterwards. The resume also
// arms a count of 2, the number of following device changes that will not cause a rescan.
TEST_F(PowerTest, ResumeClosesThePortSettlesAndRestartsIt) {
  PowerThread power(queue, storage, actions);
  power.Handle(PowerRecord(kPowerTransition, kPowerResuming));
  EXPECT_EQ(log, (std::vector<std::string>{"close", "wait 1000 not ready", "reopen", "invalidate"}));
  EXPECT_TRUE(storage.Ready());
  EXPECT_EQ(storage.Suppressed(), 2);
  EXPECT_TRUE(platform.messageBoxes.shown().empty());
}

// The flags are compared as a whole value, not bit by bit: resuming combined with on is ignored,
// although resuming alone is acted on.
TEST_F(PowerTest, OtherTransitionsAreReportedOrIgnored) {
  PowerThread power(queue, storage, actions);
  struct Case {
    std::uint32_t flags;
    const char16_t* text;  // null: ignored
  };
  const Case cases[] = {{kPowerReset, u"Power Reset"},
                        {kPowerBootOn, u"Power Boot On"},
                        {kPowerOff, u"Power Off"},
                        {kPowerCritical, u"Power Critical"},
                        {kPowerOn, nullptr},
                        {0x00100000, nullptr},
                        {kPowerResuming | kPowerOn, nullptr}};
  // The fake keeps every box shown so far, so this is a running total: it grows by one for a
  // reported case and must stand still for an ignored one.
  std::size_t boxes = 0;
  for (const Case& c : cases) {
    power.Handle(PowerRecord(kPowerTransition, c.flags));
    const auto shown = platform.messageBoxes.shown();
    if (c.text == nullptr) {
      EXPECT_EQ(shown.size(), boxes) << std::hex << c.flags;
      continue;
    }
    ASSERT_EQ(shown.size(), ++boxes);
    EXPECT_EQ(shown.back().text, c.text);
    EXPECT_EQ(shown.back().caption, u"Power");
    EXPECT_TRUE(shown.back().withoutOwner);
    EXPECT_TRUE(shown.back().setForeground);
  }
  EXPECT_TRUE(log.empty());
  // The byte 0x20 sits where the resuming flag would be, but the record stops one byte short of a
  // full flags word.
  power.Handle(std::vector<std::uint8_t>{0x01, 0, 0, 0, 0, 0, 0x20});  // too short: nothing
  EXPECT_TRUE(log.empty());
}

// Stop drains the queue before the thread ends: of the three records, two count as resumes and the
// power-off one shows the single box. The results are checked only after Stop, so the test does
// not depend on how fast the thread runs.
TEST_F(PowerTest, TheThreadHandlesWhatIsQueuedBeforeItStops) {
  PowerThread power(queue, storage, actions);
  power.Start();
  ASSERT_TRUE(queue.Write(PowerRecord(kPowerTransition, kPowerResuming)));
  ASSERT_TRUE(queue.Write(PowerRecord(kPowerTransition, kPowerOff)));
  ASSERT_TRUE(queue.Write(PowerRecord(kPowerTransition, kPowerResuming)));
  power.Stop();
  EXPECT_EQ(power.Resumes(), 2);
  EXPECT_EQ(queue.Pending(), 0u);
  EXPECT_EQ(platform.messageBoxes.shown().size(), 1u);
  // Stopped: records stay in the queue.
  queue.Write(PowerRecord(kPowerTransition, kPowerResuming));
  // A second Stop is harmless and does not handle the late record: the count stays at 2 and does
  // not become 3.
  power.Stop();
  EXPECT_EQ(power.Resumes(), 2);
}

class StorageTest : public ::testing::Test {
 protected:
  // The actions are given by position, so their order here must match the members of
  // StorageCards::Actions.
  StorageTest()
      : storage(StorageCards::Actions{[this] { log.push_back("light"); }, [this] { log.push_back("rescan"); },
                                      [this] { log.push_back("symbols"); }, [this] { log.push_back("invalidate"); },
                                      [this](unsigned ms) { log.push_back("wait " + std::to_string(ms)); }}) {}
  // Declared before the storage, so the log exists before the callbacks that write to it and
  // outlives them.
  std::vector<std::string> log;
  StorageCards storage;
};

TEST_F(StorageTest, ArrivalRescansToursAndSymbolsRemovalOnlyTours) {
  storage.OnDeviceChange(true);
  EXPECT_EQ(log, (std::vector<std::string>{"light", "wait 1000", "rescan", "symbols", "invalidate"}));
  log.clear();
  storage.OnDeviceChange(false);
  EXPECT_EQ(log, (std::vector<std::string>{"light", "wait 1000", "rescan", "invalidate"}));
}

// The resume sets the count to 2. The first change lowers it to 1, the second to 0, and the third
// finds 0 and rescans. The light and the redraw are not held back and happen for all three.
TEST_F(StorageTest, TwoChangesAfterAResumeAreIgnoredTheThirdRescans) {
  PowerQueue queue;
  // With no actions set, a resume must still work, and the log then holds only what the storage
  // itself did.
  PowerThread power(queue, storage, {});
  power.Handle(PowerRecord(kPowerTransition, kPowerResuming));
  for (int i = 0; i < 3; ++i) storage.OnDeviceChange(true);
  EXPECT_EQ(storage.Rescans(), 1);
  EXPECT_EQ(storage.Suppressed(), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "light"), 3);
  EXPECT_EQ(std::count(log.begin(), log.end(), "invalidate"), 3);
}

// A removal leaves the storage not ready. The first arrival just turns it ready, without a rescan;
// the next one rescans as usual.
TEST_F(StorageTest, ArrivalWhileNotReadyOnlyMarksReady) {
  storage.SetReady(false);
  storage.OnDeviceChange(false);
  EXPECT_FALSE(storage.Ready());
  storage.OnDeviceChange(true);
  EXPECT_TRUE(storage.Ready());
  EXPECT_EQ(storage.Rescans(), 0);
  storage.OnDeviceChange(true);
  EXPECT_EQ(storage.Rescans(), 1);
}

// --- orientation, input panel, backlight ---

class FakeDisplay : public DisplayControl {
 public:
  bool CanRotate() const override { return rotates; }
  std::optional<std::uint32_t> Orientation() const override { return code; }
  // The request is noted before it can be refused, so the list holds attempts while code holds the
  // last accepted orientation.
  bool ApplyOrientation(std::uint32_t c) override {
    applied.push_back(c);
    if (!accepts) return false;
    code = c;
    return true;
  }
  bool rotates = true;
  bool accepts = true;
  std::uint32_t code = 0;
  std::vector<std::uint32_t> applied;
};

class DisplayControlTest : public ::testing::Test {
 protected:
  DisplayControlTest() : frame(words) {
    platform.Install();
    InstallDisplay(&display);
  }
  // The installed pointer refers to a member of this fixture and must be withdrawn before that
  // member is destroyed.
  ~DisplayControlTest() override { InstallDisplay(nullptr); }

  testing::FakePlatform platform;
  // The frame is constructed from these words, so they must be declared before it.
  OptionWords words;
  AppFrame frame;
  FakeDisplay display;
};

// The cycle runs 0, 1, 2, 4 and back to 0. A value outside it, such as 3 or 16, also leads to 0.
TEST_F(DisplayControlTest, RotateOnceCyclesAndRecordsInCfg4) {
  // Starts at orientation 0 with many neighbouring bits set, so a write that touches more than the
  // three orientation bits is noticed.
  words.Set(OptionWord::Cfg4, 0xF8FFFFFF & ~(7u << kCfg4OrientationShift));
  const std::uint32_t others = words.cfg4();
  for (std::uint32_t expected : {1u, 2u, 4u, 0u}) {
    EXPECT_EQ(RotateOnce(words), expected);
    EXPECT_EQ(words.Orientation(), expected);
    EXPECT_EQ(words.cfg4() & ~(7u << kCfg4OrientationShift), others);
  }
  EXPECT_EQ(display.applied, (std::vector<std::uint32_t>{1, 2, 4, 0}));
  EXPECT_EQ(NextOrientation(3), 0u);
  EXPECT_EQ(NextOrientation(16), 0u);
}

// The option word changes only when the display accepts the orientation and the caller asks for it
// to be remembered. After a refusal RotateOnce returns the orientation still in force, here 2, not
// the one it tried.
TEST_F(DisplayControlTest, FailedOrUnrememberedChangesLeaveCfg4) {
  EXPECT_TRUE(SetOrientation(words, 2, false));
  EXPECT_EQ(CurrentOrientation(), 2u);
  EXPECT_EQ(words.Orientation(), 0u);
  display.accepts = false;
  EXPECT_FALSE(SetOrientation(words, 4, true));
  EXPECT_EQ(RotateOnce(words), 2u);
  EXPECT_EQ(words.Orientation(), 0u);
  InstallDisplay(nullptr);
  EXPECT_FALSE(CanRotate());
  EXPECT_EQ(CurrentOrientation(), 0u);
  EXPECT_FALSE(SetOrientation(words, 1, true));
}

TEST_F(DisplayControlTest, InputPanelKeepsItsFlag) {
  ToggleInputPanel(frame);
  EXPECT_TRUE(frame.inputPanelShown);
  ToggleInputPanel(frame);
  EXPECT_FALSE(frame.inputPanelShown);
  ShowInputPanel(frame, true);
  EXPECT_TRUE(frame.inputPanelShown);
}

class RecordingLight : public BacklightDevice {
 public:
  bool SetLevel(int level) override {
    levels.push_back(level);
    return true;
  }
  // Before the first SetLevel there is no level to report, which -1 stands for.
  int Level() const override { return levels.empty() ? -1 : levels.back(); }
  std::vector<int> levels;
};

TEST_F(DisplayControlTest, BacklightLevelsReachTheDeviceAndNoDeviceSwitchesDimmingOff) {
  words.Set(OptionWord::Cfg8, kCfg8BacklightControl | kCfg8LockTouchWhileDimmed | kCfg8AutoDim |
                                  (30u << kCfg8DimDelayShift) | (5u << kCfg8NormalLevelShift) |
                                  (1u << kCfg8DimmedLevelShift));
  RecordingLight light;
  UseBacklight(frame, &light);
  frame.SetBacklightLevel(5);
  // The delay is stored in seconds and the timer runs in milliseconds: 30 becomes 30000.
  EXPECT_EQ(platform.timers.Interval(kDimTimerId), 30000u);
  // Level 1 equals the configured dimmed level, so setting it also marks the frame as dimmed.
  frame.SetBacklightLevel(1);
  EXPECT_TRUE(frame.dimmed);
  EXPECT_EQ(light.levels, (std::vector<int>{5, 1}));

  // Without a device the frame clears the touch lock and automatic dimming in the option words,
  // and later level changes have no effect: the level stays at 1 when 5 is asked for.
  UseBacklight(frame, nullptr);
  EXPECT_FALSE(frame.BacklightAvailable());
  EXPECT_FALSE(words.LockTouchWhileDimmed());
  EXPECT_FALSE(words.AutoDim());
  frame.SetBacklightLevel(5);
  EXPECT_EQ(frame.backlightLevel, 1);
}

// --- the navigation wheel ---

TEST(NavWheel, AbsentLibraryIsSilentIncompleteOneIsReported) {
  testing::FakePlatform platform;
  platform.Install();
  EXPECT_FALSE(OpenNavWheel(nullptr));  // no such library here
  EXPECT_FALSE(OpenNavWheel(nullptr, "libquillfer-no-such-wheel.so"));
  EXPECT_TRUE(platform.messageBoxes.shown().empty());
  // A library without the wheel's entry points.
  EXPECT_FALSE(OpenNavWheel(nullptr, "libm.so.6"));
  // The two absent libraries showed nothing, so the one box comes from the library that loaded but
  // lacks the entry points. That failure must also leave the wheel unbound.
  const auto shown = platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"Unable to find entry point");
  EXPECT_EQ(shown[0].caption, u"HError");
  EXPECT_TRUE(shown[0].topMost);
  EXPECT_FALSE(NavWheelBound());
  CloseNavWheel();  // not bound: nothing
}

}  // namespace
}  // namespace qf
