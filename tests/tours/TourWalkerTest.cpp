// The walk: layouts of versions 4-9, tags, deleted and relocated points,
// the window and long text blocks, statistics, stopAt, and files that are
// cut or broken.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "TourFixture.h"
#include "geo/Geo.h"

namespace qf {
namespace {

using testing::FixturePoint;
using testing::RecordingWalker;
using testing::TourFileBuilder;
using testing::TourTestEnv;
using testing::WalkEvent;

class TourWalk : public ::testing::Test {
 protected:
  // A second call with the same path replaces the file written by the first, so tests that compare
  // tours side by side need different paths.
  std::unique_ptr<Tour> Make(const TourFileBuilder& b, WStringView path = u"\\Tours\\w.TUR") {
    return std::make_unique<Tour>(u"w", env.Write(path, b.bytes()));
  }
  TourTestEnv env;
};

// The same entries in each version's layout.
TEST_F(TourWalk, LayoutsOfEveryVersion) {
  // In a trace P is a point, R its record, X its extra word, M a time mark, B a block and E the
  // end entry. N and D stand for text blocks and also for header records ahead of V. The deleted
  // points leave no letter in any row.
  struct Case {
    std::uint32_t version;
    const char* trace;
  } cases[] = {
      {4, "SVBPPRMPXPE"},       // 5-word points, records without offsets: no texts
      {6, "SVBPPRNDMPXPE"},     // 8-word points
      {8, "SNNDVBPPRNDMPXPE"},  // property header, box, description pointer
      {9, "SNNDVBPPRNDMPXPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TourFileBuilder b = c.version >= 8 ? TourFileBuilder::Standard() : TourFileBuilder::Bare(c.version);
    // The version record closes the header, so its value is the last word written so far. The
    // layout has to be set before the entries are added, because the builder encodes them by it.
    if (c.version < 9) b.Patch(b.Offset() - 4, c.version);
    b.layout = c.version;
    b.BlockFor(1000, 2000);
    const TourPoint p0 = FixturePoint(0, 1000, 2000, 120, 50);
    TourPoint p1 = FixturePoint(1, 1100, 2000, 130, 60);
    TourPoint p2 = FixturePoint(2, 1200, 2000, 140, 70);
    p2.flags |= kPointExtraWord;
    const TourPoint p3 = FixturePoint(3, 1300, 2000, 150, 80);
    b.Point(p0);
    const std::uint32_t waypointAt = b.Waypoint(p1, "GeoCache", u"Cache name", u"Cache description");
    b.TimeMark(77);
    b.Point(p2, 0x12345678);
    b.DeletedPoint();
    // The flags announce an extra word and a record, yet neither X nor R may be reported. Stepping
    // over too little here would garble the point that follows.
    b.DeletedPoint(kPointExtraWord | kPointAnnotated);
    b.Point(p3);
    b.End(400, 60, 99);
    auto tour = Make(b);
    RecordingWalker walker(tour.get());
    ASSERT_TRUE(walker.Walk());
    EXPECT_EQ(walker.Trace(), c.trace);
    EXPECT_FALSE(walker.truncated);
    EXPECT_EQ(walker.version, c.version);
    EXPECT_EQ(tour->version, c.version);

    const std::vector<TourPoint> points = walker.Points();
    ASSERT_EQ(points.size(), 4u);
    std::uint8_t buf[36];
    const TourPoint* expected[] = {&p0, &p1, &p2, &p3};
    for (int i = 0; i < 4; ++i) {
      // The expected point goes through the same encoding and decoding as the file, so fields that
      // the version drops are zero on both sides. The builder sets the annotation flag of the
      // waypoint itself, so it is added here.
      TourPoint e = *expected[i];
      if (i == 1) e.flags |= kPointAnnotated;
      e.EncodeVersion(buf, c.version);
      EXPECT_EQ(points[static_cast<std::size_t>(i)], TourPoint::DecodeVersion(buf, c.version)) << i;
    }
    const auto record = std::find_if(walker.events.begin(), walker.events.end(),
                                     [](const WalkEvent& e) { return e.kind == WalkEvent::Record; });
    ASSERT_NE(record, walker.events.end());
    EXPECT_EQ(record->offset, waypointAt);
    EXPECT_EQ(record->record.SymbolName(), "GeoCache");
    EXPECT_EQ(record->text, c.version >= 6 ? u"Cache name" : u"");
    EXPECT_EQ(record->description, c.version >= 6 ? u"Cache description" : u"");
    const auto extra = std::find_if(walker.events.begin(), walker.events.end(),
                                    [](const WalkEvent& e) { return e.kind == WalkEvent::Extra; });
    ASSERT_NE(extra, walker.events.end());
    EXPECT_EQ(extra->value, 0x12345678u);
    EXPECT_EQ(walker.events.back().record.words[2], 99u);  // -1: distance, duration, end time

    WString name;
    ASSERT_TRUE(ReadPointTexts(tour.get(), waypointAt, &name, nullptr));
    EXPECT_EQ(name, c.version >= 6 ? u"Cache name" : u"");
  }
}

// A relocated point leaves a stub whose word 7, at byte 28, holds the distance from the stub to
// its copy. The walk reports the copy in the stub's place and goes on behind the stub. A deleted
// copy or a target outside the file gives nothing. Copies met in file order are passed over, since
// their stubs already stand for them.
TEST_F(TourWalk, RelocatedPointsReportTheirCopy) {
  TourFileBuilder b = TourFileBuilder::Standard();
  b.BlockFor(0, 0);
  b.Point(FixturePoint(0, 10, 10));
  const std::uint32_t stub = b.RelocatedStub(FixturePoint(1, 20, 20), true);
  const std::uint32_t deletedStub = b.RelocatedStub(FixturePoint(2, 30, 30));
  const std::uint32_t wildStub = b.RelocatedStub(FixturePoint(3, 40, 40));
  const std::uint32_t negativeStub = b.RelocatedStub(FixturePoint(4, 40, 40));
  b.Point(FixturePoint(5, 60, 60));
  // Copies further on are met again in sequence and skipped there.
  const std::uint32_t copy =
      b.RelocatedCopy(stub, FixturePoint(1, 25, 25), TourRecord::NamedSymbol("Moved"), u"New place");
  const std::uint32_t deletedCopy = b.RelocatedCopy(deletedStub, FixturePoint(2, 35, 35), TourRecord::TimeStamp(1));
  b.Patch(deletedCopy, kDeletedPointValue | kPointAnnotated);
  b.Patch(wildStub + 28, 0x7FFFFFF0);
  // The distance is chosen so that stub + offset = -4, just before the start of the file. A walk
  // that treated the sum as unsigned without a range check would look far beyond the end.
  b.Patch(negativeStub + 28, static_cast<std::uint32_t>(-static_cast<std::int32_t>(negativeStub) - 4));
  // A stub after its copy: a negative offset.
  const std::uint32_t backStub = b.RelocatedStub(FixturePoint(6, 50, 50));
  b.Patch(backStub + 28,
          static_cast<std::uint32_t>(static_cast<std::int32_t>(copy) - static_cast<std::int32_t>(backStub)));
  b.Point(FixturePoint(7, 70, 70));
  auto tour = Make(b);
  RecordingWalker walker(tour.get());
  ASSERT_TRUE(walker.Walk());
  // P; stub -> copy: P R; deleted copy, wild and negative offsets: nothing;
  // P; copy in sequence skipped, its name block N; deleted copy skipped;
  // back stub -> copy: P R; P.
  EXPECT_EQ(walker.Trace(), "SNNDVBPPRPNPRP");
  const std::vector<TourPoint> points = walker.Points();
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[1].flags, Word(kTagRelocated));
  // The stub says 20 and the copy 25, so this tells which of the two was reported.
  EXPECT_EQ(points[1].lon, 25);
  EXPECT_EQ(points[3].lon, 25);
  for (int at : {8, 12}) {
    EXPECT_EQ(walker.events[static_cast<std::size_t>(at)].offset, copy);  // texts resolve against the copy
    EXPECT_EQ(walker.events[static_cast<std::size_t>(at)].text, u"New place");
  }
  EXPECT_EQ(walker.events[13].offset, backStub + 36);  // and the walk goes on after the stub
  EXPECT_EQ(walker.pointCount, 5u);
  EXPECT_FALSE(walker.truncated);
  WString name;
  ASSERT_TRUE(ReadPointTexts(tour.get(), copy, &name, nullptr));
  EXPECT_EQ(name, u"New place");
}

// Every alignment of the longest entry (point, extra word, named record:
// 22 words) against the window's end.
TEST_F(TourWalk, EntriesAcrossTheWindowBoundary) {
  // An entry of 9 + 1 + 12 = 22 words has 22 possible positions against the window's end. Each
  // leading point moves the rest by 9 words, and as 9 and 22 share no factor, the 22 shifts cover
  // them all. The number doubles as longitude, so an entry lost, repeated or misread shows up in
  // the comparison.
  for (std::uint32_t shift = 0; shift < 22; ++shift) {
    TourFileBuilder b = TourFileBuilder::Standard();
    b.BlockFor(0, 0);
    std::vector<std::int32_t> lons;
    std::uint32_t number = 0;
    for (; number < shift; ++number) {  // 9 words each: every residue modulo 22
      b.Point(FixturePoint(number, 1, 1));
      lons.push_back(1);
    }
    int records = 0;
    // More than two windows of data make the walk refill at least twice, at a different place
    // within an entry each time.
    while (b.Offset() < 2 * TourWalker::kWindowBytes + 400) {
      ++number;
      TourPoint p = FixturePoint(number, static_cast<std::int32_t>(number), 1);
      p.flags |= kPointExtraWord;
      b.Waypoint(p, "S", number % 3 ? u"n" : u"");
      lons.push_back(p.lon);
      ++records;
    }
    auto tour = Make(b);
    RecordingWalker walker(tour.get());
    ASSERT_TRUE(walker.Walk());
    ASSERT_FALSE(walker.truncated);
    const std::vector<TourPoint> points = walker.Points();
    ASSERT_EQ(points.size(), lons.size()) << shift;
    for (std::size_t i = 0; i < points.size(); ++i) ASSERT_EQ(points[i].lon, lons[i]) << shift << " " << i;
    EXPECT_EQ(walker.Records().size(), static_cast<std::size_t>(records));
  }
}

TEST_F(TourWalk, LongTextBlocksAreSeekedOver) {
  const WString longText(30000, u'x');  // 60 KiB: longer than the window
  TourFileBuilder b = TourFileBuilder::Standard();
  b.Description(longText + u"end");
  b.BlockFor(0, 0);
  b.Waypoint(FixturePoint(0, 5, 5), "S", longText, u"short");
  b.Point(FixturePoint(1, 6, 6));
  auto tour = Make(b);
  struct Walker : RecordingWalker {
    using RecordingWalker::RecordingWalker;
    std::vector<std::size_t> inWindow;
    // The view holds just the part of the text that lies in the window. Its size is noted before
    // the base class reads the whole text through the file, so both can be checked.
    std::uint32_t OnName(const TextBlockView& block) override {
      inWindow.push_back(block.text.size());
      return RecordingWalker::OnName(block);
    }
  } walker(tour.get());
  ASSERT_TRUE(walker.Walk());
  EXPECT_EQ(walker.Trace(), "SNNDVNBPRNDP");
  EXPECT_EQ(walker.events[5].text, longText + u"end");  // read whole through the file
  // Index 3 is the waypoint's name: the two header records and the tour's description come through
  // OnName before it. Its view must be shorter than the full text of 60000 bytes and more.
  EXPECT_LT(walker.inWindow[3], TextBlockLength(longText.size() + 3));
  EXPECT_EQ(walker.events[8].text, longText);  // the record's name
  EXPECT_EQ(walker.events[9].text, longText);  // the block met in sequence
  EXPECT_EQ(walker.Points().back().lon, 6);
  WString description;
  // The capacity is in bytes and fits exactly: 30003 characters and a terminator are 30004 units
  // of two bytes.
  ASSERT_TRUE(GetDescription(tour.get(), description, 2 * (longText.size() + 4)));
  EXPECT_EQ(description, longText + u"end");
}

TEST_F(TourWalk, DistanceSkipsSegmentStarts) {
  TourFileBuilder b = TourFileBuilder::Standard();
  b.BlockFor(0, 0);
  b.Point(FixturePoint(0, 0, 0));
  b.Point(FixturePoint(1, 10000, 0));
  TourPoint jump = FixturePoint(2, 500000, 0);
  jump.flags |= kPointSegmentStart;
  b.Point(jump);
  b.Point(FixturePoint(3, 520000, 0));
  auto tour = Make(b);
  struct Walker : TourWalker {
    using TourWalker::TourWalker;
    std::vector<double> steps;
    // The base handler has to run first, since it works out lastStep from the previous point. Read
    // before that call, the step would belong to the point before.
    void OnPoint(const TourPoint& p) override {
      TourWalker::OnPoint(p);
      steps.push_back(lastStep);
    }
  } walker(tour.get());
  ASSERT_TRUE(walker.Walk());
  const double d1 = GeoDistance(GeoPoint{10000, 0}, GeoPoint{0, 0});
  const double d3 = GeoDistance(GeoPoint{520000, 0}, GeoPoint{500000, 0});
  EXPECT_DOUBLE_EQ(walker.distance, d1 + d3);
  ASSERT_EQ(walker.steps.size(), 4u);
  EXPECT_DOUBLE_EQ(walker.steps[0], 0);
  EXPECT_DOUBLE_EQ(walker.steps[2], d1);  // the segment start sets no step
  EXPECT_DOUBLE_EQ(walker.steps[3], d3);  // but is the previous point
}

TEST_F(TourWalk, AscentAndDescentHysteresisByVersion) {
  struct Case {
    std::uint32_t version;
    std::int32_t unit;  // altitude unit: cm from version 7, metres below
  } cases[] = {{9, 100}, {7, 100}, {6, 1}, {5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TourFileBuilder b = TourFileBuilder::Bare(c.version);
    b.BlockFor(0, 0);
    // Climbs and drops count from the last turning point kept, and only when they exceed 25
    // metres. From 0, 20 is too little and 26 adds 26; 20 is ignored, -1 drops 27, 30 climbs 31,
    // and the last 20 is ignored again. That gives 57 up and 27 down, while the minimum and
    // maximum take the altitudes unfiltered.
    const std::int32_t metres[] = {0, 20, 26, 20, -1, 30, 20};
    std::uint16_t speed = 5;
    for (std::int32_t m : metres) b.Point(FixturePoint(0, 0, 0, m * c.unit, speed++));
    auto tour = Make(b);
    TourWalker walker(tour.get());
    ASSERT_TRUE(walker.Walk());
    // Climb 26 at 26; drop 27 at -1; climb 31 at 30; 20 is within 25.
    EXPECT_EQ(walker.ascent, 57 * c.unit);
    EXPECT_EQ(walker.descent, 27 * c.unit);
    EXPECT_EQ(walker.minAltitude, -1 * c.unit);
    EXPECT_EQ(walker.maxAltitude, 30 * c.unit);
    EXPECT_EQ(walker.minSpeed, 5u);
    EXPECT_EQ(walker.maxSpeed, 11u);
    EXPECT_EQ(walker.pointCount, 7u);
  }
}

TEST_F(TourWalk, StopAtByCountOrByNumber) {
  TourFileBuilder b = TourFileBuilder::Standard();
  b.BlockFor(0, 0);
  for (std::uint32_t i = 0; i < 9; ++i) {
    if (i == 4)
      b.Waypoint(FixturePoint(i, 1, 1), "S");
    else
      b.Point(FixturePoint(i, 1, 1));
    b.TimeMark(i);
  }
  auto tour = Make(b);
  // By count, the walk ends after that many points; by number, after the point whose whole flags
  // word equals stopAt. Number 2 is thus the third point, and the waypoint matches just with its
  // annotation flag added. The record of the last point is still reported, the time mark after it
  // is not. A count of 0 sets no limit.
  struct Case {
    std::uint32_t stopAt;
    bool byNumber;
    std::uint32_t points;
    const char* trace;
  } cases[] = {
      {5, false, 5, "SNNDVBPMPMPMPMPR"},  // right after the fifth point (with its record)
      {2, true, 3, "SNNDVBPMPMP"},
      {4 | kPointAnnotated, true, 5, "SNNDVBPMPMPMPMPR"},
      {4, true, 9, "SNNDVBPMPMPMPMPRMPMPMPMPM"},  // the flags are part of the number
      {0, false, 9, "SNNDVBPMPMPMPMPRMPMPMPMPM"},
  };
  for (const Case& c : cases) {
    RecordingWalker walker(tour.get());
    ASSERT_TRUE(walker.Walk(c.stopAt, c.byNumber));
    EXPECT_EQ(walker.pointCount, c.points) << c.stopAt;
    EXPECT_EQ(walker.Trace(), c.trace) << c.stopAt;
  }
}

TEST_F(TourWalk, FilesThatAreNotToursAreRefused) {
  TourFileBuilder notTour;
  // The first word is a version tag where the start tag belongs, so the walk must give up before
  // it calls a handler and leave the file closed.
  notTour.Int(kTagVersion).Word(9);
  auto tour = Make(notTour);
  RecordingWalker walker(tour.get());
  EXPECT_FALSE(walker.Walk());
  EXPECT_TRUE(walker.events.empty());
  EXPECT_FALSE(tour->fileHandle.IsOpen());

  Tour missing(u"m", u"\\Tours\\missing.TUR");
  RecordingWalker none(&missing);
  EXPECT_FALSE(none.Walk());

  RecordingWalker nothing(nullptr);
  EXPECT_FALSE(nothing.Walk());
  const auto shown = env.platform.messageBoxes.shown();
  // One message in total: the null tour is reported to the user, while the wrong file and the
  // missing one fail silently.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"tourmap==NULL");
}

TEST_F(TourWalk, TheWalkLeavesTheFileOpenForItsCreator) {
  auto tour = Make(TourFileBuilder::Standard());
  {
    TourWalker walker(tour.get());
    // The walker owns the file if the tour's handle was closed when it was made, and closes it
    // when destroyed, not when Walk returns. The inner scopes end the walkers' lives before the
    // handle is checked.
    EXPECT_TRUE(walker.ownsFile);
    ASSERT_TRUE(walker.Walk());
    EXPECT_TRUE(tour->fileHandle.IsOpen());
    EXPECT_EQ(tour->fileHandle.Position().value_or(0), 120u);  // at the end
  }
  EXPECT_FALSE(tour->fileHandle.IsOpen());
  tour->fileHandle = env.fs.Open(tour->path, FileOpen::ReadWrite);
  {
    TourWalker walker(tour.get());
    EXPECT_FALSE(walker.ownsFile);
    ASSERT_TRUE(walker.Walk());
  }
  EXPECT_TRUE(tour->fileHandle.IsOpen());  // a writer's handle stays
}

// Cut at every byte: the walk reports a prefix of the points, and says it
// was cut exactly when the cut falls inside an entry.
TEST_F(TourWalk, CutFilesReportWhatTheyHold) {
  TourFileBuilder b = TourFileBuilder::Standard();
  // The set collects the offsets where an entry ends, starting with the end of the header. A point
  // with its extra word or record is one entry, so a cut between the two counts as inside.
  std::set<std::uint32_t> boundaries{b.Offset()};
  auto mark = [&] { boundaries.insert(b.Offset()); };
  b.BlockFor(0, 0), mark();
  b.Point(FixturePoint(0, 1, 1)), mark();
  b.Waypoint(FixturePoint(1, 2, 2), "GeoCache");
  mark();
  b.Text(kTagName, 0, u"a name of some length"), mark();
  TourPoint extra = FixturePoint(2, 3, 3);
  extra.flags |= kPointExtraWord;
  b.Point(extra), mark();
  b.DeletedPoint(kPointAnnotated), mark();
  b.Annotated(FixturePoint(3, 4, 4), TourRecord::TimeStamp(3)), mark();
  b.End(1, 2, 3), mark();
  b.Point(FixturePoint(4, 5, 5)), mark();

  auto full = Make(b);
  RecordingWalker whole(full.get());
  ASSERT_TRUE(whole.Walk());
  const std::vector<TourPoint> all = whole.Points();
  ASSERT_EQ(all.size(), 5u);

  for (std::size_t size = 0; size <= b.bytes().size(); ++size) {
    SCOPED_TRACE(size);
    auto tour = std::make_unique<Tour>(u"cut", env.Write(u"\\Tours\\cut.TUR", b.Cut(size)));
    RecordingWalker walker(tour.get());
    const bool walked = walker.Walk();
    // Four bytes are enough to hold the start tag, and with that the walk succeeds, even if
    // nothing else of the file is left.
    ASSERT_EQ(walked, size >= 4);
    if (!walked) continue;
    const std::vector<TourPoint> points = walker.Points();
    ASSERT_LE(points.size(), all.size());
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i], all[i]);
    // The walk reads whole words, so one to three bytes behind a boundary do not count as a cut:
    // sizes 121 to 123 round down to 120 and are complete, 124 falls inside the block entry and is
    // truncated. Below 120 the cut is in the header and the flag is not checked.
    const bool onBoundary = boundaries.count(static_cast<std::uint32_t>(size / 4 * 4)) != 0 || size < 120;
    if (size >= 120) {
      EXPECT_EQ(walker.truncated, !onBoundary);
    }
  }
}

// A text block is skipped by its own length, so a length beyond the file leaves no way to the next
// entry: the walk stops with no points and says it was cut, though Walk returns true. The length
// word of a map block, at byte 20, is not used for skipping, so both points are still found.
TEST_F(TourWalk, HostileLengths) {
  struct Case {
    const char* what;
    std::uint32_t patchAt;  // relative to the first entry after the block
    std::uint32_t value;
    std::uint32_t points;
    bool truncated;
  } cases[] = {
      {"text block longer than the file", 8, 0xFFFFFFFC, 0, true},
      {"block length word", 0xFFFFFFFF, 0, 2, false},  // not used to skip
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TourFileBuilder b = TourFileBuilder::Standard();
    const std::uint32_t block = b.BlockFor(0, 0);
    const std::uint32_t first = b.Text(kTagName, 0, u"text");
    b.Point(FixturePoint(0, 1, 1));
    b.Point(FixturePoint(1, 2, 2));
    // The value 0xFFFFFFFF in patchAt is a marker that selects the block's length word; the row's
    // own value is then unused.
    if (c.patchAt == 0xFFFFFFFF) {
      b.Patch(block + 20, 0xFFFFFFFF);
    } else {
      b.Patch(first + c.patchAt, c.value);
    }
    auto tour = Make(b);
    RecordingWalker walker(tour.get());
    ASSERT_TRUE(walker.Walk());
    EXPECT_EQ(walker.pointCount, c.points);
    EXPECT_EQ(walker.truncated, c.truncated);
  }
}

// A record as a walk meets it: where, at which point, its type and name.
struct SeenRecord {
  std::uint32_t offset;
  TourPoint point;
  std::uint32_t typeWord;
  WString name;
  friend bool operator==(const SeenRecord&, const SeenRecord&) = default;
};

// A walk that gathers its statistics for display (runs of plain points
// without OnPoint, the shown distance) ends with what the full walk has:
// the same counts, ranges, climbs, records with their points and names,
// ends and cuts, and the distance within the shown sum's bound. On the
// samples (every layout and kind of entry) and on random files of 8, 9
// and 5-word points over several windows, whole and cut.
TEST_F(TourWalk, AWalkForDisplayGathersWhatTheFullWalkGathers) {
  struct Walker : TourWalker {
    Walker(Tour* t, bool forDisplay) : TourWalker(t) {
      if (forDisplay) GatherForDisplay();
    }
    std::vector<SeenRecord> records;
    // While the handler runs, current is the point that carries the record and recordOffset is
    // where that point stands, so ReadText can resolve the name against it. For a relocated point
    // both belong to the copy.
    std::uint32_t OnRecord(const TourRecord& record) override {
      SeenRecord seen{recordOffset, current, record.typeWord, {}};
      if (record.nameOffset) ReadText(record.nameOffset, seen.name);
      records.push_back(seen);
      return TourWalker::OnRecord(record);
    }
  };
  std::vector<testing::SampleTourFile> files = testing::SampleTourFiles();
  // The seed is fixed, so the same build draws the same files on every run and a failure can be
  // repeated.
  std::mt19937 rng(1919);
  for (std::uint32_t version : {9u, 6u, 4u}) {
    TourFileBuilder b = version >= 8 ? TourFileBuilder::Standard() : TourFileBuilder::Bare(version);
    if (version < 9) b.Patch(b.Offset() - 4, version);
    b.layout = version;
    std::int32_t lon = 16 * 1745329, lat = 48 * 1745329;
    std::vector<std::uint32_t> stubs;
    b.BlockFor(lon, lat);
    for (std::uint32_t n = 0; b.Offset() < 2 * TourWalker::kWindowBytes + 100000; ++n) {
      lon += static_cast<std::int32_t>(rng() % 4001) - 2000;
      lat += static_cast<std::int32_t>(rng() % 4001) - 2000;
      TourPoint p = FixturePoint(n, lon, lat, static_cast<std::int32_t>(rng() % 9000) - 1000,
                                 static_cast<std::uint16_t>(rng() % 300));
      // Of 100 draws, 85 give a plain point, 5 a waypoint, 2 a point with an extra word, 2 a time
      // mark, 2 a deleted point, and one each a block, a stub, a time stamp and a fix field. The
      // long runs of plain points are what the display walk treats differently. Version 4 has no
      // word 7 for a stub's offset, so its draw falls through to a time stamp.
      const std::uint32_t kind = rng() % 100;
      if (kind < 4) p.flags |= kPointSegmentStart;
      if (kind == 4) p.flags |= kPointNoSatellites;
      if (kind < 85) {
        b.Point(p);
      } else if (kind < 90) {
        b.Waypoint(p, "GeoCache", n % 2 ? WFormat("GC%u", n) : WString());
      } else if (kind < 92) {
        p.flags |= kPointExtraWord;
        b.Point(p, n);
      } else if (kind < 94) {
        b.TimeMark(n);
      } else if (kind < 96) {
        b.DeletedPoint(n % 2 ? kPointAnnotated : 0);
      } else if (kind < 97) {
        b.BlockFor(lon, lat);
      } else if (kind < 98 && version >= 6) {
        stubs.push_back(b.RelocatedStub(p));
      } else if (kind < 99) {
        b.Annotated(p, TourRecord::TimeStamp(n));
      } else {
        b.FixField(n);
      }
    }
    // The copies lie behind everything else, so for the early stubs the walk has to leave its
    // window, read the copy and come back to the stub's place.
    for (std::uint32_t stub : stubs)
      b.RelocatedCopy(stub, FixturePoint(1, lon + 500, lat - 500, 100, 7), TourRecord::NamedSymbol("Moved"), u"there");
    const std::string name = "random, version " + std::to_string(version);
    files.push_back({name, b.bytes(), 0});
    // The cuts fall inside the last word, at an odd place near the middle and just behind the
    // first window. The 0 given as the number of points means that no count is known, which skips
    // the check below.
    for (std::size_t cut : {b.bytes().size() - 2, b.bytes().size() / 2 + 1, TourWalker::kWindowBytes + 10})
      files.push_back({name + " cut at " + std::to_string(cut), b.Cut(cut), 0});
  }
  for (const testing::SampleTourFile& file : files) {
    SCOPED_TRACE(file.name);
    auto tour = std::make_unique<Tour>(u"s", env.Write(u"\\Tours\\s.TUR", file.bytes));
    Walker full(tour.get(), false);
    Walker shown(tour.get(), true);
    ASSERT_TRUE(full.Walk());
    ASSERT_TRUE(shown.Walk());
    EXPECT_EQ(shown.pointCount, full.pointCount);
    EXPECT_EQ(shown.minAltitude, full.minAltitude);
    EXPECT_EQ(shown.maxAltitude, full.maxAltitude);
    EXPECT_EQ(shown.minSpeed, full.minSpeed);
    EXPECT_EQ(shown.maxSpeed, full.maxSpeed);
    EXPECT_EQ(shown.ascent, full.ascent);
    EXPECT_EQ(shown.descent, full.descent);
    // The display walk adds the steps in another order, so rounding may differ by about one unit
    // of 2^-52 of the total for each point. With 10000 points and a distance of 1000 that allows
    // 2.2e-9 on top of the fixed 1e-9.
    EXPECT_NEAR(shown.distance, full.distance, 1e-9 + full.pointCount * full.distance * 0x1p-52);  // grouped sums
    EXPECT_NEAR(shown.lastStep, full.lastStep, 1e-9);
    EXPECT_EQ(shown.current, full.current);
    EXPECT_EQ(shown.version, full.version);
    EXPECT_EQ(shown.truncated, full.truncated);
    EXPECT_EQ(shown.wholeEnd, full.wholeEnd);
    EXPECT_EQ(shown.recordOffset, full.recordOffset);
    EXPECT_TRUE(shown.records == full.records);
    if (file.points) {
      EXPECT_EQ(shown.pointCount, file.points);
    }
    // A prefix check for the random files, the cut ones included. It makes sure that the
    // comparison of records above had plenty to compare.
    if (file.name.rfind("random", 0) == 0) {
      EXPECT_GT(full.records.size(), 300u);  // waypoints, moved points
    }
  }
}

// The samples walk whole. With QUILLFER_FUZZ_SEED_DIR set they are also
// written there as the fuzz target's seeds, plainly and placed behind the
// window's end ("W" and a control byte).
TEST_F(TourWalk, SamplesWalkWhole) {
  // Without the variable getenv returns null and nothing is written. The directory has to exist
  // beforehand, as ofstream creates files but no folders.
  const char* seedDir = std::getenv("QUILLFER_FUZZ_SEED_DIR");
  for (const testing::SampleTourFile& sample : testing::SampleTourFiles()) {
    SCOPED_TRACE(sample.name);
    auto tour = std::make_unique<Tour>(u"s", env.Write(u"\\Tours\\s.TUR", sample.bytes));
    TourWalker walker(tour.get());
    ASSERT_TRUE(walker.Walk());
    EXPECT_FALSE(walker.truncated);
    EXPECT_EQ(walker.pointCount, sample.points);
    if (seedDir) {
      auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(std::filesystem::path(seedDir) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      };
      write(sample.name + ".TUR", sample.bytes);
      for (std::uint8_t control : {3, 17}) {
        // The sample is copied unchanged behind the two leading bytes, so those must be taken off
        // before the rest can be read as a tour.
        std::vector<std::uint8_t> placed(sample.bytes.size() + 2);
        placed[0] = 'W';
        placed[1] = control;
        std::copy(sample.bytes.begin(), sample.bytes.end(), placed.begin() + 2);
        write(sample.name + "-window" + std::to_string(control) + ".bin", placed);
      }
    }
  }
}

}  // namespace
}  // namespace qf
