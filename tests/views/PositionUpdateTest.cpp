/*
 * Feeds position fixes to the update handler through fakes and checks what they leave behind: the
 * chosen waypoint, destination text, distance, height difference, arrow angle and alarm timers.
 * Fixes built with At go straight to Guide, while OnPositionUpdate takes its position from the
 * shared current fix and notifies the host. The destination, guide state, fix and alarm are
 * process-wide objects, so the fixture resets them before each test. Guide also compares a fix
 * with the one before it, so the order of calls within a test decides which waypoint is expected.
 */
#include "views/PositionUpdate.h"

#include <gtest/gtest.h>

#include <vector>

#include "geo/Geo.h"
#include "gps/GpsFix.h"
#include "pois/Manager.h"
#include "pois/PoiSettings.h"
#include "pois/ProximityAlarm.h"
#include "settings/OptionWords.h"
#include "support/Fakes.h"
#include "tours/Tour.h"

namespace qf {
namespace {

// Metres to GeoPoint units of latitude (and of longitude on the equator).
std::int32_t Metres(double m) { return static_cast<std::int32_t>(m / kGeoToMetres); }

// Keeps a selection and refresh flag that the handler can read and write, and logs each
// FollowDestination call, so a test can tell a list left alone from one that was scrolled.
class FakeRoadbook : public RoadbookFollower {
 public:
  int SelectedIndex() const override { return selected; }
  void SetSelectedIndex(int index) override { selected = index; }
  bool RefreshRequested() const override { return refresh; }
  void ClearRefreshRequest() override { refresh = false; }
  void FollowDestination(const TourPoint& destination, int index, bool wasRefresh) override {
    followed.push_back({destination.lon, destination.lat, index, wasRefresh});
  }
  struct Follow {
    std::int32_t lon, lat;
    int index;
    bool refresh;
  };
  // Starts at -1, which equals no waypoint index, so the first choice of a waypoint counts as a
  // change.
  int selected = -1;
  bool refresh = false;
  std::vector<Follow> followed;
};

// Counts the notifications it gets. The roadbook stays null unless a test sets it, so the other
// tests also run Guide without a roadbook.
class FakeHost : public PositionUpdateHost {
 public:
  void InvalidateGeoCachingView() override { ++geoCachingInvalidated; }
  void InvalidateInfoView() override { ++infoInvalidated; }
  void EndInitialising() override { ++initialisingEnded; }
  bool GeoCachingListPanelOpen() const override { return panelOpen; }
  RoadbookFollower* Roadbook() override { return roadbook; }
  int geoCachingInvalidated = 0;
  int infoInvalidated = 0;
  int initialisingEnded = 0;
  bool panelOpen = false;
  RoadbookFollower* roadbook = nullptr;
};

class PositionUpdateTest : public ::testing::Test {
 protected:
  // Installs the platform and option words first, then clears the shared objects, so that no
  // destination, alarm band or earlier guide result from another test is carried in.
  PositionUpdateTest() {
    platform.Install();
    words.Set(OptionWord::Cfg4, kCfg4DestinationGuide);
    words.Set(OptionWord::Cfg6, kCfg6Fixed);  // motion threshold 2 km/h
    words.Set(OptionWord::Cfg7, kCfg7NavigationSound);
    PoiSettings poi;
    poi.words = &words;
    poi.dataFolder = u"\\My Documents";
    poi.programFolder = u"\\Program Files\\Quillfer\\";
    SetPoiSettings(poi);
    ProximityAlarm::ResetForTests();
    Manager::Instance().Reset();
    CurrentGuide() = GuideState{};
    CurrentFix() = GpsFix{};
    // Kept away from 0, 0, because that point stands for "no position". It is also so near the
    // equator that Metres serves for longitude without a cosine correction.
    base = {Metres(1000), Metres(2000)};
  }
  // The POI settings hold a pointer to this fixture's words, so they are replaced here, before the
  // members are destroyed.
  ~PositionUpdateTest() override {
    Manager::Instance().Reset();
    ProximityAlarm::ResetForTests();
    SetPoiSettings(PoiSettings{});
    CurrentFix() = GpsFix{};
  }

  // A named waypoint north (dy) and east (dx) of the base point.
  void AddWaypoint(const char16_t* name, double dxMetres, double dyMetres, std::int32_t altitude = 0) {
    Manager& m = Manager::Instance();
    WaypointEntry entry;
    // The count is read before the push, so the index equals the entry's place in the list: 0 for
    // the first, 1 for the second.
    entry.index = static_cast<std::uint32_t>(m.destinationWaypoints.Count());
    entry.name = WString(name);
    entry.ref.symbol = "GeoCache";
    entry.point.lon = base.lon + Metres(dxMetres);
    entry.point.lat = base.lat + Metres(dyMetres);
    entry.point.altitude = altitude;
    m.destinationWaypoints.entries.push_back(entry);
    m.destinationTour = &tour;
  }

  GuideFix At(double dxMetres, double dyMetres, std::int32_t speed = 0) const {
    GuideFix f;
    f.position = {base.lon + Metres(dxMetres), base.lat + Metres(dyMetres)};
    // In centimetres, 120 m: the height tests subtract this from the destination's altitude.
    f.altitude = 12000;
    f.speed = speed;
    // Both speeds get the same value; a test that needs them to differ changes one afterwards.
    f.fixSpeed = speed;
    return f;
  }

  testing::FakePlatform platform;
  OptionWords words;
  FakeHost host;
  Tour tour;
  GeoPoint base;
  // Declared after host and words because it is built from them, and members are initialised in
  // declaration order.
  PositionUpdate update{host, words};
};

TEST_F(PositionUpdateTest, GuidePicksTheWaypointBeingApproached) {
  AddWaypoint(u"North", 0, 300);
  AddWaypoint(u"East", 200, 0);
  Manager& m = Manager::Instance();

  // The first fix has no earlier position to compare with: the nearest waypoint.
  update.Guide(At(0, 0));
  EXPECT_EQ(m.destinationWaypoints.current, 1);
  EXPECT_EQ(m.destinationPoint.lon, m.destinationWaypoints.entries[1].point.lon);
  EXPECT_EQ(m.destinationText[0], u"Dest: East");
  EXPECT_EQ(m.destinationText[1], u"Dest: East");
  EXPECT_NEAR(CurrentGuide().distance, 200, 1);

  // Walking 50 m north closes in on North and leaves East: North is the destination now.
  update.Guide(At(0, 50));
  // North went from 300 to 250 m while East went from 200 to about 206 m. East is still the nearer
  // one, so this expects approach to win over plain distance.
  EXPECT_EQ(m.destinationWaypoints.current, 0);
  EXPECT_EQ(m.destinationPoint.lat, m.destinationWaypoints.entries[0].point.lat);
  EXPECT_EQ(m.destinationText[1], u"Dest: North");
  EXPECT_NEAR(CurrentGuide().distance, 250, 1);
  EXPECT_EQ(ProximityAlarm::Instance().destinationDistance, static_cast<int>(CurrentGuide().distance));

  // Standing still keeps it.
  update.Guide(At(0, 51));
  // East is still nearer than North here (about 206 against 249 m), so choosing by distance alone
  // would switch back.
  EXPECT_EQ(m.destinationText[0], u"Dest: North");
}

// Timer 200 + stage runs for the band the distance falls in: 100 m starts 200, 50 m starts 201, 15
// m starts 202. 70 and 30 m lie between bands and start none.
TEST_F(PositionUpdateTest, AlarmGetsTheDestinationDistance) {
  struct Case {
    double metres;
    int stage;  // -1: no band
  };
  for (const Case& c : {Case{100, 0}, Case{50, 1}, Case{15, 2}, Case{70, -1}, Case{30, -1}}) {
    SCOPED_TRACE(c.metres);
    ProximityAlarm::ResetForTests();
    // Timers live in the fake platform, apart from the alarm, so one started by the former case
    // would otherwise be counted for this one.
    for (unsigned id = 200; id <= 202; ++id) platform.timers.KillTimer(id);
    // No waypoint list is filled here, so the guide measures to the point set by hand.
    Manager::Instance().destinationPoint.lon = base.lon;
    Manager::Instance().destinationPoint.lat = base.lat + Metres(c.metres);
    update.Guide(At(0, 0));
    EXPECT_NEAR(CurrentGuide().distance, c.metres, 1);
    for (int stage = 0; stage < 3; ++stage)
      EXPECT_EQ(platform.timers.IsRunning(200 + static_cast<unsigned>(stage)), stage == c.stage) << stage;
  }
}

// A fresh device has no destination (the point is 0, 0), and before the
// receiver has a position there is nothing to measure from: no distance,
// no height, no waypoint chosen, the alarm not asked.
TEST_F(PositionUpdateTest, NoDestinationOrNoPositionMeasuresNothing) {
  struct Case {
    const char* name;
    bool destination;  // a point 50 m from the fix, else 0, 0
    bool waypoints;    // a list with a waypoint 50 m away
    bool located;      // the fix has a position, else 0, 0
  } cases[] = {
      {"fresh device", false, false, true},
      {"list without a chosen point, no position", false, true, false},
      {"destination, no position", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manager::Instance().Reset();
    ProximityAlarm::ResetForTests();
    CurrentGuide() = GuideState{};
    GuideFix fix = At(0, 0);
    if (!c.located) fix.position = GeoPoint{};
    // Computed after the position may have been cleared. In the case without a position the
    // destination then lies 50 m from 0, 0, so a guide that took 0, 0 for a real place would
    // report 50 m and start timer 201.
    const GeoPoint near{fix.position.lon, fix.position.lat + Metres(50)};
    if (c.waypoints) AddWaypoint(u"Near", 0, 50);
    Manager& m = Manager::Instance();
    if (c.destination) {
      m.destinationPoint.lon = near.lon;
      m.destinationPoint.lat = near.lat;
      m.destinationPoint.altitude = 50000;
    }
    update.Guide(fix);
    EXPECT_FALSE(CurrentGuide().known);
    EXPECT_EQ(CurrentGuide().distance, 0u);
    // Holds even in the last case, where the destination has an altitude of 500 m: without a
    // measurement there is no height difference either.
    EXPECT_EQ(CurrentGuide().heightDifference, kHeightUnknown);
    EXPECT_EQ(m.destinationWaypoints.current, -1);
    EXPECT_TRUE(m.destinationText[0].empty());
    for (unsigned id = 200; id <= 202; ++id) EXPECT_FALSE(platform.timers.IsRunning(id)) << id;
  }
  // With both, the guide measures again.
  Manager::Instance().destinationPoint.lon = base.lon;
  // 50 m is in the middle band, hence timer 201 below. It shows that the refusals above left
  // nothing behind that blocks later fixes.
  Manager::Instance().destinationPoint.lat = base.lat + Metres(50);
  update.Guide(At(0, 0));
  EXPECT_TRUE(CurrentGuide().known);
  EXPECT_NEAR(CurrentGuide().distance, 50, 1);
  EXPECT_TRUE(platform.timers.IsRunning(201));
}

TEST_F(PositionUpdateTest, GuideOffChangesNothing) {
  AddWaypoint(u"Near", 0, 100);
  words.SetDestinationGuide(false);
  // Arbitrary values that must survive. With the guide on, the waypoint 100 m away would replace
  // the distance and start the first alarm timer.
  CurrentGuide() = GuideState{777, 5, 45};
  Manager& m = Manager::Instance();
  update.Guide(At(0, 0, 1000));
  EXPECT_EQ(CurrentGuide().distance, 777u);
  EXPECT_EQ(CurrentGuide().heightDifference, 5);
  EXPECT_EQ(CurrentGuide().arrowAngle, 45);
  EXPECT_EQ(m.destinationWaypoints.current, -1);
  EXPECT_TRUE(m.destinationText[0].empty());
  for (unsigned id = 200; id <= 202; ++id) EXPECT_FALSE(platform.timers.IsRunning(id));
}

TEST_F(PositionUpdateTest, ManualDestinationIsKeptWhileTheListPanelIsOpen) {
  AddWaypoint(u"Near", 0, 100);
  // An open panel stops the automatic choice but not the measuring: Near, at 100 m, is not taken,
  // and the distance is still worked out to the user's own point at 400 m.
  host.panelOpen = true;
  Manager& m = Manager::Instance();
  m.destinationPoint.lon = base.lon + Metres(400);
  m.destinationPoint.lat = base.lat;
  m.destinationText[0] = u"Dest: mine";
  update.Guide(At(0, 0));
  EXPECT_EQ(m.destinationText[0], u"Dest: mine");
  EXPECT_EQ(m.destinationWaypoints.current, -1);
  EXPECT_NEAR(CurrentGuide().distance, 400, 1);
}

TEST_F(PositionUpdateTest, HeightDifferenceNeedsAKnownAltitude) {
  struct Case {
    std::int32_t destination;
    std::int32_t expected;
  };
  // Destination minus fix altitude, in centimetres: 50000 - 12000 = 38000 and -500 - 12000 =
  // -12500. An altitude of 0 counts as unknown, whereas a negative one is a real height.
  for (const Case& c :
       {Case{50000, 38000}, Case{0, kHeightUnknown}, Case{kUnknownAltitude, kHeightUnknown}, Case{-500, -12500}}) {
    SCOPED_TRACE(c.destination);
    Manager::Instance().destinationPoint.lon = base.lon;
    Manager::Instance().destinationPoint.lat = base.lat + Metres(300);
    Manager::Instance().destinationPoint.altitude = c.destination;
    update.Guide(At(0, 0));
    EXPECT_EQ(CurrentGuide().heightDifference, c.expected);
  }
}

TEST_F(PositionUpdateTest, ArrowAngleFollowsMovementOnly) {
  Manager& m = Manager::Instance();
  m.destinationPoint.lon = base.lon;
  m.destinationPoint.lat = base.lat + Metres(500);  // due north
  // A value no case below produces, so an untouched angle can be recognised.
  CurrentGuide().arrowAngle = 7;

  GuideFix moving = At(0, 0, 100);  // 3 km/h
  update.Guide(moving);
  EXPECT_EQ(CurrentGuide().arrowAngle, 7) << "no receiver, no arrow";

  moving.portExists = true;
  moving.smoothedCourse = 0;  // heading north: the destination is dead ahead
  update.Guide(moving);
  EXPECT_EQ(ReduceArrowAngle(CurrentGuide().arrowAngle) % 360, 90);

  // North is 90 degrees counter-clockwise from east and the course adds another 90, giving 180,
  // which the arrow drawing shows as left.
  moving.smoothedCourse = 1571;  // heading east: north lies to the left
  update.Guide(moving);
  EXPECT_EQ(ReduceArrowAngle(CurrentGuide().arrowAngle) % 360, 180);

  GuideFix standing = moving;
  // If this course were applied, the angle would become 90 + 180 = 270. Only fixSpeed is lowered
  // while speed stays at 100, so the threshold is seen to act on fixSpeed.
  standing.smoothedCourse = 3142;
  standing.fixSpeed = 50;  // 1 km/h: below the threshold, the last arrow stays
  update.Guide(standing);
  EXPECT_EQ(ReduceArrowAngle(CurrentGuide().arrowAngle) % 360, 180);
}

TEST(ArrowAngleTest, RelativeToTheCourse) {
  struct Case {
    int direction;
    std::int32_t course;
    int expected;
  };
  // direction: counter-clockwise from east; course: mrad clockwise from north.
  for (const Case& c : {Case{90, 0, 450}, Case{0, 0, 360}, Case{90, 1571, 540}, Case{270, 3142, 450}, Case{180, 0, 540},
                        Case{45, 786, 450}}) {
    EXPECT_EQ(ArrowAngleFor(c.direction, c.course), c.expected) << c.direction << " " << c.course;
  }
}

TEST_F(PositionUpdateTest, RoadbookFollowsAChangedDestination) {
  AddWaypoint(u"A", 0, 300);
  AddWaypoint(u"B", 200, 0);
  FakeRoadbook roadbook;
  // The host keeps a plain pointer to this local object, so Guide may use it only while the test
  // body runs.
  host.roadbook = &roadbook;

  update.Guide(At(0, 0));
  ASSERT_EQ(roadbook.followed.size(), 1u);
  EXPECT_EQ(roadbook.selected, 1);
  EXPECT_EQ(roadbook.followed[0].index, 1);
  EXPECT_FALSE(roadbook.followed[0].refresh);
  EXPECT_EQ(Manager::Instance().destinationPoint.lon, Manager::Instance().destinationWaypoints.entries[1].point.lon);

  // The same waypoint again: the list is left alone.
  update.Guide(At(100, 0));
  EXPECT_EQ(roadbook.followed.size(), 1u);

  // A refresh request without a new waypoint scrolls to the kept selection.
  roadbook.refresh = true;
  // The 1 m step north brings A about 1 m nearer, yet the choice is expected to stay on B. The
  // second call therefore comes from the refresh request alone, and the handler clears that
  // request so it acts once.
  update.Guide(At(100, 1));
  ASSERT_EQ(roadbook.followed.size(), 2u);
  EXPECT_TRUE(roadbook.followed[1].refresh);
  EXPECT_EQ(roadbook.followed[1].index, 1);
  EXPECT_FALSE(roadbook.refresh);
}

TEST_F(PositionUpdateTest, HandlerRedrawsAndGuidesFromTheCurrentFix) {
  Manager& m = Manager::Instance();
  m.destinationPoint.lon = base.lon + Metres(120);
  m.destinationPoint.lat = base.lat;
  // The handler gets no argument: the smoothed position of the shared fix is what the 120 m are
  // measured from.
  CurrentFix().smoothed = base;
  update.OnPositionUpdate();
  EXPECT_EQ(host.infoInvalidated, 1);
  EXPECT_EQ(host.geoCachingInvalidated, 1);
  EXPECT_EQ(host.initialisingEnded, 1);
  EXPECT_NEAR(CurrentGuide().distance, 120, 1);
}

}  // namespace
}  // namespace qf
