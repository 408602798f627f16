/*
 * Creates points of interest as tour files of their own and checks both what the tour list shows
 * and what is in the file. To see the file's content, most tests walk it with a TourWalker that
 * collects points and annotations, often through a second Tour object on the same path. The
 * fixture stops the clock at 2009-11-16 07:00:38, on which the stored times and the generated
 * names depend. Further tests cover replaced names, names with path characters and a folder that
 * cannot be written.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "PoiTestSupport.h"
#include "geo/Utm.h"
#include "pois/PoiFile.h"
#include "tours/Tour.h"
#include "tours/TourWalker.h"

namespace qf {
namespace {

using testing::PoiTestEnv;

// Collects the points and records of a walk with the texts of each record.
class CollectingWalker : public TourWalker {
 public:
  using TourWalker::TourWalker;
  // One record with its texts already read. pointOffset is a copy of the walker's recordOffset at
  // the time of the call.
  struct Annotation {
    std::uint32_t pointOffset;
    TourRecord record;
    WString name, description;
  };
  std::vector<TourPoint> points;
  std::vector<Annotation> annotations;

 protected:
  // The base class handles the point first, so the override adds collecting without replacing what
  // the walk itself does.
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    points.push_back(p);
  }
  std::uint32_t OnRecord(const TourRecord& r) override {
    Annotation a{recordOffset, r, {}, {}};
    // An offset of 0 means that no text is stored. The string then stays empty, so telling a
    // missing text from an empty one takes the offset itself.
    if (r.nameOffset) ReadText(r.nameOffset, a.name);
    if (r.descriptionOffset) ReadText(r.descriptionOffset, a.description);
    annotations.push_back(a);
    // The base result is handed back unchanged, so collecting does not alter the course of the
    // walk.
    return TourWalker::OnRecord(r);
  }
};

class PoiFileTest : public ::testing::Test {
 protected:
  PoiFileTest() { env.platform.clock.SetLocalTime(FromSeconds1980(ToSeconds1980(2009, 11, 16, 7, 0, 38))); }

  // Takes longitude before latitude, while cUTM below takes latitude first. The point has no time
  // of its own, so a time found in the file comes from the clock.
  static TourPoint At(std::int32_t lon, std::int32_t lat) {
    TourPoint p(TourPoint::NoTime{});
    p.lon = lon;
    p.lat = lat;
    p.altitude = 52000;
    return p;
  }
  PoiTestEnv env;
};

TEST_F(PoiFileTest, WritesOnePoiAndListsIt) {
  const TourPoint given = At(20000000, 84000000);
  Tour* created = nullptr;
  ASSERT_TRUE(CreatePoiFile(u"Old Mill", "Hotel", u"Under the stone", given, &created));
  ASSERT_NE(created, nullptr);
  const WString path = u"\\My Documents\\Tessory\\POIs\\Old Mill.TUR";
  EXPECT_EQ(created->path, path);
  EXPECT_EQ(created->name, u"Old Mill");
  EXPECT_EQ(created->type, kTourMapCacheList);
  EXPECT_EQ(created->visible, 1);
  // The new tour is listed with its file closed, and the reader below opens it by path.
  EXPECT_FALSE(created->fileHandle.IsOpen());
  EXPECT_EQ(env.list.Head(kTourMapCacheList), created);
  EXPECT_TRUE(env.platform.messageBoxes.shown().empty());

  // What a fresh reader of the file finds.
  Tour reread(u"reread", path);
  ASSERT_TRUE(ReadHeader(reread, false));
  EXPECT_EQ(reread.type, kTourMapCacheList);
  EXPECT_EQ(reread.visibleSaved, 1);
  CollectingWalker walker(&reread);
  ASSERT_TRUE(walker.Walk());
  EXPECT_FALSE(walker.truncated);
  EXPECT_EQ(walker.version, kTourVersion);
  ASSERT_EQ(walker.points.size(), 1u);
  const TourPoint& p = walker.points[0];
  EXPECT_EQ(p.flags, 0x44000000u);
  EXPECT_EQ(p.lon, given.lon);
  EXPECT_EQ(p.lat, given.lat);
  EXPECT_EQ(p.altitude, given.altitude);
  EXPECT_EQ(p.time, ToSeconds1980(2009, 11, 16, 7, 0, 38));
  // The caller gave no UTM values, so they must have been worked out on writing. The casts drop
  // the fraction of a metre, as the stored numbers do.
  const cUTM utm(given.lat, given.lon);
  EXPECT_EQ(p.easting, static_cast<std::int32_t>(utm.Easting()));
  EXPECT_EQ(p.northing, static_cast<std::int32_t>(utm.Northing()));
  EXPECT_EQ(p.zone, utm.Zone());
  EXPECT_EQ(p.band, utm.Band());

  ASSERT_EQ(walker.annotations.size(), 1u);
  const auto& a = walker.annotations[0];
  EXPECT_EQ(a.record.typeWord, kNamedSymbolRecordWord);
  EXPECT_EQ(a.record.SymbolName(), "Hotel");
  EXPECT_EQ(a.name, u"Old Mill");
  EXPECT_EQ(a.description, u"Under the stone");
  // The point sits right after the header, the version and its block header.
  EXPECT_EQ(a.pointOffset, kFirstEntryOffset + 24);
}

// This symbol selects another kind of record, which carries the time where the other test found a
// symbol name.
TEST_F(PoiFileTest, TimeStampAndEmptyTexts) {
  ASSERT_TRUE(CreatePoiFile(u"POI_2009-11-16_07-00-38", kTimeStampSymbol, u"", At(1000, 2000)));
  Tour reread(u"reread", u"\\My Documents\\Tessory\\POIs\\POI_2009-11-16_07-00-38.TUR");
  CollectingWalker walker(&reread);
  ASSERT_TRUE(walker.Walk());
  ASSERT_EQ(walker.annotations.size(), 1u);
  const auto& a = walker.annotations[0];
  EXPECT_EQ(a.record.typeWord, kTimeStampRecordWord);
  EXPECT_EQ(a.record.time, ToSeconds1980(2009, 11, 16, 7, 0, 38));
  // Both texts are stored, the empty one too.
  EXPECT_NE(a.record.nameOffset, 0u);
  EXPECT_NE(a.record.descriptionOffset, 0u);
  EXPECT_EQ(a.name, u"POI_2009-11-16_07-00-38");
  EXPECT_TRUE(a.description.empty());
}

// Three calls leave two entries. The second "A" replaces the first and moves to the front, ahead
// of "B".
TEST_F(PoiFileTest, NewestPoiComesFirstAndSameNameReplaces) {
  ASSERT_TRUE(CreatePoiFile(u"A", "Hotel", u"first", At(1000, 2000)));
  ASSERT_TRUE(CreatePoiFile(u"B", "Hotel", u"", At(1000, 2000)));
  ASSERT_TRUE(CreatePoiFile(u"A", "Summit", u"second", At(3000, 4000)));
  const auto items = env.list.Items(kTourMapCacheList);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->name, u"A");
  EXPECT_EQ(items[1]->name, u"B");
  WString description;
  CollectingWalker walker(static_cast<Tour*>(items[0]));
  ASSERT_TRUE(walker.Walk());
  // A single annotation shows that the file was written anew and not appended to.
  ASSERT_EQ(walker.annotations.size(), 1u);
  EXPECT_EQ(walker.annotations[0].record.SymbolName(), "Summit");
  EXPECT_EQ(walker.annotations[0].description, u"second");
}

TEST_F(PoiFileTest, TypedNameCannotLeaveThePoiFolder) {
  Tour* created = nullptr;
  // The three backslashes become "_" in the file name, so it is one name inside the folder. The
  // dots may stay, since without a separator they no longer lead upwards.
  ASSERT_TRUE(CreatePoiFile(u"..\\..\\Windows\\evil", "Hotel", u"", At(1000, 2000), &created));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->path, u"\\My Documents\\Tessory\\POIs\\.._.._Windows_evil.TUR");
  EXPECT_TRUE(std::filesystem::exists(env.Host(created->path)));
  // The POI keeps the name as typed.
  CollectingWalker walker(created);
  ASSERT_TRUE(walker.Walk());
  ASSERT_EQ(walker.annotations.size(), 1u);
  EXPECT_EQ(walker.annotations[0].name, u"..\\..\\Windows\\evil");
}

TEST_F(PoiFileTest, UnwritableFolderShowsTheErrorAndListsNothing) {
  // "POIs" is a file, so nothing can be created below it.
  const auto blocker = env.Host(u"\\My Documents\\Tessory\\POIs");
  // Creates just the parent, leaving the name "POIs" free for the plain file written next.
  std::filesystem::create_directories(blocker.parent_path());
  std::ofstream(blocker) << "x";
  EXPECT_FALSE(CreatePoiFile(u"Old Mill", "Hotel", u"", At(1000, 2000)));
  const auto shown = env.platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"Error creating POI \\My Documents\\Tessory\\POIs\\Old Mill.TUR!");
  EXPECT_EQ(shown[0].caption, u"Error");
  // The failed call must leave no entry behind, as that would point to a file that does not exist.
  EXPECT_EQ(env.list.Count(kTourMapCacheList), 0);
}

// A prefix that begins with "poi" in upper or lower case adds the seconds, giving 07-00-38.
// Others, "PO" among them, stop at the minutes. The suffix follows the time unchanged.
TEST_F(PoiFileTest, TimedNames) {
  struct Case {
    const char16_t* prefix;
    const char16_t* suffix;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"CL", u".TUR", u"CL2009-11-16_07-00.TUR"}, {u"POI_", u"", u"POI_2009-11-16_07-00-38"},
      {u"poi", u"", u"poi2009-11-16_07-00-38"},  // any case
      {u"PO", u"", u"PO2009-11-16_07-00"},         {u"", u"x", u"2009-11-16_07-00x"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeTimedName(c.prefix, c.suffix), c.expected) << ToUtf8(c.prefix);
}

}  // namespace
}  // namespace qf
