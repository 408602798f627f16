#include <gtest/gtest.h>

#include "PoiTestSupport.h"
#include "geo/Formats.h"
#include "geo/Geo.h"
#include "geo/Utm.h"
#include "pois/ProximityAlarm.h"
#include "settings/OptionWords.h"
#include "settings/RegistryText.h"

namespace qf {
namespace {

using testing::MetresNorth;
using testing::PoiTestEnv;

constexpr std::int32_t kLon = 20000000;
constexpr std::int32_t kLat = 84000000;

WaypointEntry Entry(double metresNorth, const char* symbol, const char16_t* name) {
  WaypointEntry e;
  e.point.lon = kLon;
  e.point.lat = kLat + MetresNorth(metresNorth);
  e.ref.symbol = symbol;
  if (name) e.name = WString(name);
  return e;
}

class NextWaypointTest : public ::testing::Test {
 protected:
  NextWaypointTest() {
    ResetGeoDistanceMode();
    list.entries = {Entry(0, "GeoCache", u"Mill"), Entry(1000, "Hotel", u"Inn"), Entry(2000, "Summit", nullptr)};
  }
  int Step(double metresNorth) {
    return NextWaypoint(list, kLon, kLat + MetresNorth(metresNorth), &point, &text, u"Dest: ", true);
  }
  PoiTestEnv env;
  WaypointList list;
  TourPoint point{TourPoint::NoTime{}};
  WString text;
};

TEST_F(NextWaypointTest, WalkFollowsTheWaypointsAhead) {
  // From 300 m south of the first waypoint northwards in 20 m steps: the
  // first waypoint until it is passed, then the one ahead.
  std::vector<int> picked;
  for (double at = -300; at <= 1900; at += 20) picked.push_back(Step(at));
  ASSERT_EQ(picked.front(), 0);
  // Each step is 20 m, so every waypoint ahead came closer by more than 5 m;
  // the nearest of them wins.
  for (std::size_t i = 0; i < picked.size(); ++i) {
    const double at = -300 + 20.0 * static_cast<double>(i);
    const int expected = at <= 0 ? 0 : at <= 1000 ? 1 : 2;
    EXPECT_EQ(picked[i], expected) << "at " << at;
  }
  EXPECT_EQ(list.current, 2);
  EXPECT_EQ(point.lat, list.entries[2].point.lat);
  // The last one has no name: its coordinates label it.
  EXPECT_EQ(text, u"Dest: " + FormatLatitude(point.lat, 3) + u" " + FormatLongitude(point.lon, 3));
  EXPECT_EQ(ProximityAlarm::Instance().waypointSound, u"\\Program Files\\Quillfer\\Sound\\Summit.wav");
}

TEST_F(NextWaypointTest, LabelsAndSounds) {
  ASSERT_EQ(Step(-100), 0);
  EXPECT_EQ(text, u"Dest: Mill");
  EXPECT_EQ(point.lat, kLat);
  EXPECT_EQ(ProximityAlarm::Instance().waypointSound, u"\\Program Files\\Quillfer\\Sound\\GeoCache.wav");

  // Coordinates instead of names (cfg7 bit 5), in UTM when cfg1 bit 26 is set.
  env.words.SetBits(OptionWord::Cfg7, kCfg7CacheCoordinates, true);
  ASSERT_EQ(Step(-80), 0);
  EXPECT_EQ(text, u"Dest: " + FormatLatitude(kLat, 3) + u" " + FormatLongitude(kLon, 3));
  env.words.SetBits(OptionWord::Cfg1, kCfg1InfoRowUtm, true);
  ASSERT_EQ(Step(-60), 0);
  EXPECT_EQ(text, u"Dest: " + FormatUtm(cUTM(kLat, kLon)));
  EXPECT_EQ(text.substr(0, 9), u"Dest: 32U");

  // Without withSound the sound stays; without outputs nothing is written.
  ProximityAlarm::Instance().waypointSound = u"keep";
  EXPECT_EQ(NextWaypoint(list, kLon, kLat + MetresNorth(-40), nullptr, nullptr, u"", false), 0);
  EXPECT_EQ(ProximityAlarm::Instance().waypointSound, u"keep");
}

TEST_F(NextWaypointTest, SymbolNamesStayInTheSoundFolder) {
  EXPECT_EQ(SoundPath("Parking Area"), u"\\Program Files\\Quillfer\\Sound\\Parking Area.wav");
  EXPECT_EQ(SoundPath("..\\..\\x/y:z"), u"\\Program Files\\Quillfer\\Sound\\.._.._x_y_z.wav");
}

TEST_F(NextWaypointTest, InstallationFolderComesFromInsDir) {
  env.registry.SetString(RegRoot::LocalMachine, kSettingsKey, u"InsDir", u"\\Storage Card\\Quillfer\\");
  EXPECT_EQ(InstallationFolder(), u"\\Storage Card\\Quillfer");
  ASSERT_EQ(Step(-100), 0);
  EXPECT_EQ(ProximityAlarm::Instance().waypointSound, u"\\Storage Card\\Quillfer\\Sound\\GeoCache.wav");
}

TEST_F(NextWaypointTest, StandingStillKeepsTheDestination) {
  ASSERT_EQ(Step(-100), 0);
  const TourPoint kept = point;
  text = u"unchanged";
  // Moving by less than 5 m towards every waypoint is no approach; the
  // reference point stays put while the moves are below 160 units.
  for (double at : {-100.0, -98.0, -96.0, -97.0}) {
    EXPECT_EQ(Step(at), -1) << at;
    EXPECT_EQ(point, kept);
    EXPECT_EQ(text, u"unchanged");
  }
  // Once the small moves add up to more than 5 m the approach shows.
  EXPECT_EQ(Step(-94), 0);
}

TEST_F(NextWaypointTest, NoEntriesOrNoReferenceChangeNothing) {
  list.reference.lon = 0;
  list.current = 7;
  EXPECT_EQ(Step(-100), -1);
  EXPECT_EQ(list.current, 7);
  EXPECT_EQ(list.reference.lat, 1);
  EXPECT_TRUE(text.empty());

  WaypointList empty;
  EXPECT_EQ(NextWaypoint(empty, kLon, kLat, &point, &text, u"Dest: ", true), -1);
  EXPECT_EQ(empty.reference.lon, 1);
  EXPECT_EQ(empty.reference.lat, 1);
  EXPECT_EQ(empty.current, -1);
}

// The alarm against the fake clock and timers: the main window's role is
// played by the timer handler, which also notes when a sound was played.
class AlarmTest : public ::testing::Test {
 protected:
  AlarmTest() {
    env.words.SetBits(OptionWord::Cfg7, kCfg7NavigationSound, true);
    env.InstallSound("GeoCache");
    env.InstallSound("Hotel");
    start = env.platform.clock.TickCountMs();
    env.platform.timers.SetHandler([this](unsigned id) {
      const std::size_t before = Sounds();
      ProximityAlarm::Instance().AlarmTimer(static_cast<int>(id - ProximityAlarm::kFirstTimerId));
      if (Sounds() > before) beeps.push_back(env.platform.clock.TickCountMs() - start);
    });
  }
  std::size_t Sounds() const {
    return env.platform.sound.playedSync.size() + static_cast<std::size_t>(env.platform.sound.beeps);
  }
  void At(int metres) {
    ProximityAlarm& alarm = ProximityAlarm::Instance();
    alarm.destinationDistance = metres;
    alarm.CheckAlarm(metres);
  }
  void Advance(std::uint64_t ms) { env.platform.timers.Advance(ms); }
  bool AnyTimer() const {
    for (unsigned id = 200; id <= 202; ++id)
      if (env.platform.timers.IsRunning(id)) return true;
    return false;
  }

  PoiTestEnv env;
  std::uint64_t start = 0;
  std::vector<std::uint64_t> beeps;  // ms after the start
};

TEST_F(AlarmTest, RhythmOfEachBand) {
  struct Case {
    int metres;
    std::vector<std::uint64_t> beeps;  // in the first 25 s
  };
  const Case cases[] = {
      {100, {1, 10001, 20001}},
      {105, {1, 10001, 20001}},
      {95, {1, 10001, 20001}},
      {50, {1, 1001, 10001, 11001, 20001, 21001}},
      {15, {1, 1001, 2001, 10001, 11001, 12001, 20001, 21001, 22001}},
      {10, {1, 1001, 2001, 10001, 11001, 12001, 20001, 21001, 22001}},
      {30, {}},
      {70, {}},
      {94, {}},
      {106, {}},
      {5, {}},
  };
  for (const Case& c : cases) {
    ProximityAlarm::ResetForTests();
    env.platform.timers.Advance(100000);  // let a previous case's timers run out
    for (unsigned id = 200; id <= 202; ++id) env.platform.timers.KillTimer(id);
    start = env.platform.clock.TickCountMs();
    beeps.clear();
    At(c.metres);
    Advance(25000);
    EXPECT_EQ(beeps, c.beeps) << c.metres << " m";
  }
}

TEST_F(AlarmTest, WalkingInAndOutOfTheOuterBand) {
  At(120);
  Advance(5000);
  EXPECT_FALSE(AnyTimer());
  At(100);  // at 5000 ms
  Advance(25000);
  EXPECT_EQ(beeps, (std::vector<std::uint64_t>{5001, 15001, 25001}));
  // At 90 m the next round does not start and the stage goes idle.
  At(90);
  Advance(20000);
  EXPECT_EQ(beeps.size(), 3u);
  EXPECT_FALSE(AnyTimer());
  EXPECT_FALSE(ProximityAlarm::Instance().StageAt(0).armed);
  // Entering the band again sounds again.
  At(100);
  Advance(1);
  EXPECT_EQ(beeps.size(), 4u);
}

TEST_F(AlarmTest, RoundsFinishEvenWhenTheBandIsLeft) {
  At(15);
  Advance(1);  // first of three beeps
  At(30);      // between bands: the round goes on
  Advance(3000);
  EXPECT_EQ(beeps, (std::vector<std::uint64_t>{1, 1001, 2001}));
  Advance(20000);
  EXPECT_EQ(beeps.size(), 3u);
  EXPECT_FALSE(AnyTimer());
}

TEST_F(AlarmTest, StagesAreIndependent) {
  At(100);
  Advance(1);
  At(50);  // the outer stage is still armed; the middle one starts too
  Advance(1);
  EXPECT_TRUE(env.platform.timers.IsRunning(200));
  EXPECT_TRUE(env.platform.timers.IsRunning(201));
  EXPECT_EQ(beeps, (std::vector<std::uint64_t>{1, 2}));
  Advance(10000);
  // The outer stage finds 50 m outside its band and stops; the middle one
  // keeps its rhythm.
  EXPECT_FALSE(env.platform.timers.IsRunning(200));
  EXPECT_TRUE(env.platform.timers.IsRunning(201));
  EXPECT_EQ(beeps, (std::vector<std::uint64_t>{1, 2, 1002, 10002}));
}

TEST_F(AlarmTest, SwitchedOffStopsAndLaterSoundsAgain) {
  env.words.SetBits(OptionWord::Cfg7, kCfg7NavigationSound, false);
  At(100);
  EXPECT_FALSE(AnyTimer());
  env.words.SetBits(OptionWord::Cfg7, kCfg7NavigationSound, true);
  At(50);
  Advance(1);
  EXPECT_TRUE(env.platform.timers.IsRunning(201));
  env.words.SetBits(OptionWord::Cfg7, kCfg7NavigationSound, false);
  At(50);
  EXPECT_FALSE(AnyTimer());
  Advance(30000);
  EXPECT_EQ(beeps.size(), 1u);
  // Turned on again in the same band, the stage starts over.
  env.words.SetBits(OptionWord::Cfg7, kCfg7NavigationSound, true);
  At(50);
  Advance(1);
  EXPECT_EQ(beeps.size(), 2u);
}

TEST_F(AlarmTest, SoundFallsBackFromWaypointToAlarmToBeep) {
  ProximityAlarm& alarm = ProximityAlarm::Instance();
  EXPECT_EQ(alarm.alarmSound, u"\\Program Files\\Quillfer\\Sound\\GeoCache.wav");
  const auto sound = env.Program() / "Sound";
  auto& played = env.platform.sound;

  alarm.waypointSound = SoundPath("Hotel");
  alarm.PlayAlarmSound();
  EXPECT_EQ(played.playedSync, (std::vector<std::filesystem::path>{sound / "Hotel.wav"}));

  played.playedSync.clear();
  played.played.clear();
  alarm.waypointSound = SoundPath("Parking Area");  // not installed here
  alarm.PlayAlarmSound();
  EXPECT_EQ(played.playedSync,
            (std::vector<std::filesystem::path>{sound / "Parking Area.wav", sound / "GeoCache.wav"}));
  EXPECT_EQ(played.beeps, 0);

  played.playedSync.clear();
  played.played.clear();
  std::filesystem::remove(sound / "GeoCache.wav");
  alarm.PlayAlarmSound();
  EXPECT_EQ(played.playedSync.size(), 2u);
  EXPECT_EQ(played.beeps, 1);

  // A device that cannot play at all still beeps; nothing goes the
  // asynchronous way.
  played.playable = false;
  alarm.waypointSound = SoundPath("Hotel");
  alarm.PlayAlarmSound();
  EXPECT_EQ(played.beeps, 2);
  EXPECT_EQ(played.played.size(), played.playedSync.size());
}

TEST_F(AlarmTest, TimerOfAnUnknownStageIsIgnored) {
  ProximityAlarm::Instance().AlarmTimer(3);
  ProximityAlarm::Instance().AlarmTimer(-1);
  EXPECT_FALSE(AnyTimer());
  EXPECT_EQ(Sounds(), 0u);
}

}  // namespace
}  // namespace qf
