// The list of known tours: per-type lists, lookups, removal with its
// references, sorting, and the Manager's folder visibility marks.

#include <gtest/gtest.h>

#include "TourWriteSupport.h"
#include "tours/TourMapList.h"

namespace qf {
namespace {

using testing::TourWriteEnv;

// A tour that tells when it is destroyed.
class CountedTour : public Tour {
 public:
  // The counter is borrowed and must outlive the tour, since the destructor writes to it.
  CountedTour(WStringView n, WStringView p, std::uint8_t t, int* destroyed) : Tour(n, p), destroyed_(destroyed) {
    type = t;
  }
  ~CountedTour() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// Copies the name at the moment of the call, so the record stays readable after the item is
// destroyed.
class ForgetHooks : public TourListHooks {
 public:
  void Forget(TourMap& item) override { forgotten.push_back(item.name); }
  std::vector<WString> forgotten;
};

// Returns the names in forward order and checks the list's structure on the way, so each
// comparison in the tests also covers the backward links and the count. The checks are EXPECTs
// because gtest's ASSERT cannot be used in a function that returns a value.
std::vector<WString> Names(const TourMapList& list, std::uint8_t type) {
  std::vector<WString> names;
  for (TourMap* item : list.Items(type)) names.push_back(item->name);
  // The backward links agree with the forward ones.
  std::vector<WString> back;
  // Walks from the tail and inserts at the front, which turns the backward order into the forward
  // one.
  for (TourMap* item = list.Tail(type); item; item = item->prev) back.insert(back.begin(), item->name);
  EXPECT_EQ(back, names);
  EXPECT_EQ(static_cast<int>(names.size()), list.Count(type));
  return names;
}

class TourMapListTest : public ::testing::Test {
 protected:
  // Returns a raw pointer that a successful Add hands over to the list; until then nothing else
  // frees it. The path is built from the name, so Cache gets \T\Cache.TUR.
  Tour* Make(WStringView name, std::uint8_t type = kTourMapTour, WStringView date = u"") {
    auto* t = new CountedTour(name, WString(u"\\T\\") + WString(name) + u".TUR", type, &destroyed);
    if (!date.empty()) t->date = WString(date);
    return t;
  }

  TourWriteEnv env;
  int destroyed = 0;
};

TEST_F(TourMapListTest, ListsPerTypeWithLookups) {
  // Declared outside the inner block so that the hooks outlive the list that points at them.
  ForgetHooks hooks;
  {
    TourMapList list(&hooks);
    Tour* b = Make(u"b");
    ASSERT_TRUE(list.Add(b, false));
    // With true, a lands ahead of b; the items added with false go to the end.
    ASSERT_TRUE(list.Add(Make(u"a"), true));
    ASSERT_TRUE(list.Add(Make(u"c"), false));
    Tour* cache = Make(u"Cache", kTourMapCacheList);
    ASSERT_TRUE(list.Add(cache, false));
    EXPECT_FALSE(list.Add(b, true));  // already listed
    Tour stray(u"odd");
    // There is no list for type 7, so Add refuses the item and stray stays owned by this scope.
    stray.type = 7;
    EXPECT_FALSE(list.Add(&stray, true));

    EXPECT_EQ(Names(list, kTourMapTour), (std::vector<WString>{u"a", u"b", u"c"}));
    EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"Cache"}));
    // Names and paths match without regard to case, but only within the list of the given type.
    EXPECT_EQ(list.FindByName(kTourMapTour, u"B"), b);
    EXPECT_EQ(list.FindByName(kTourMapCacheList, u"b"), nullptr);
    EXPECT_EQ(list.FindByPath(kTourMapCacheList, u"\\t\\CACHE.tur"), cache);
    EXPECT_EQ(list.Nth(kTourMapTour, 2)->name, u"c");
    EXPECT_EQ(list.Nth(kTourMapTour, 3), nullptr);
    EXPECT_EQ(list.Nth(kTourMapTour, -1), nullptr);
    EXPECT_TRUE(list.Contains(cache));
    EXPECT_FALSE(list.Contains(&stray));

    // Removal clears the references first, then destroys.
    ASSERT_TRUE(list.Remove(b));
    EXPECT_EQ(hooks.forgotten, std::vector<WString>{u"b"});
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Names(list, kTourMapTour), (std::vector<WString>{u"a", u"c"}));
    EXPECT_FALSE(list.Remove(&stray));

    // Items in use stay.
    list.SetInUse(cache, true);
    // Use is counted: two calls with true need two with false. After the first release the item is
    // still in use, so RemoveAll skips it and Remove returns false.
    list.SetInUse(cache, true);
    list.SetInUse(cache, false);
    list.RemoveAll(kTourMapCacheList);
    EXPECT_FALSE(list.Remove(cache));
    EXPECT_EQ(list.Count(kTourMapCacheList), 1);
    list.SetInUse(cache, false);
    list.RemoveAll(kTourMapCacheList);
    EXPECT_EQ(list.Count(kTourMapCacheList), 0);
    EXPECT_EQ(destroyed, 2);
    // The list is still installed when the block ends; its destructor must withdraw it, or the
    // global pointer would dangle.
    InstallTourMapList(&list);
  }
  // Four counted tours were made: b and Cache went earlier, a and c go with the list.
  EXPECT_EQ(destroyed, 4);  // the list destroys what it holds
  EXPECT_EQ(InstalledTourMapList(), nullptr);
}

// Each sort starts from the order the previous one left, so the steps cannot be rearranged without
// changing the expected results.
TEST_F(TourMapListTest, SortsAreStableByNameOrDateText) {
  TourMapList list;
  list.Add(Make(u"b", kTourMapCacheList, u"02/01/2009"), false);
  list.Add(Make(u"A", kTourMapCacheList, u"01/12/2009"), false);
  list.Add(Make(u"c", kTourMapCacheList, u"01/12/2009"), false);
  list.Add(Make(u"a", kTourMapCacheList, u"31/01/2008"), false);
  list.SortByName(kTourMapCacheList, true);
  // A and a are equal when case is ignored, so they keep the order in which they were added.
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"A", u"a", u"b", u"c"}));
  list.SortByName(kTourMapCacheList, false);
  // Descending order does not reverse equals: A still comes before a.
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"c", u"b", u"A", u"a"}));
  list.SortByDate(kTourMapCacheList, true);  // as text: day first
  // Compared as text, 31/01/2008 comes last although it is the oldest date. c and A share
  // 01/12/2009, and c leads because it did after the previous sort.
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"c", u"A", u"b", u"a"}));
  list.SortByDate(kTourMapCacheList, false);
  EXPECT_EQ(Names(list, kTourMapCacheList), (std::vector<WString>{u"a", u"b", u"c", u"A"}));
}

TEST(TourTreeState, HiddenFoldersAndTheItemsInThem) {
  // A node is a name, a semicolon and two digits, with its children in brackets. The first digit
  // decides: 0 hides the folder, 1 does not, whatever the second says. In Storage
  // Card;11(Caches;01) only the child is hidden, and it is reported with its full path. Text after
  // the bar is ignored, and a stray closing bracket ends the parse.
  struct Case {
    const char16_t* state;
    std::vector<WString> hidden;
  } cases[] = {
      {u"Storage Card;11(Caches;01)|Storage Card|Caches", {u"Storage Card\\Caches"}},
      {u"My Documents;01(A;10(B;01)C;00)Storage Card;00|",
       {u"My Documents", u"My Documents\\A\\B", u"My Documents\\C", u"Storage Card"}},
      {u"", {}},
      {u"|x|y", {}},
      {u"Cut;0", {}},                       // a node without its two marks
      {u"A;01(B;01(C;0", {u"A", u"A\\B"}},  // stops at the broken node
      {u"))A;00|", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(HiddenFolders(c.state), c.hidden) << ToUtf8(c.state);

  // Hidden paths carry no leading backslash, while the tour paths tested against them do.
  const std::vector<WString> hidden = {u"Storage Card\\Caches", u"Top"};
  EXPECT_TRUE(InHiddenFolder(u"\\Storage Card\\Caches\\a.TUR", hidden));
  EXPECT_TRUE(InHiddenFolder(u"\\storage card\\caches\\Deeper\\a.TUR", hidden));
  // The match must end at a folder boundary: Caches2 merely begins like Caches, and Top.TUR below
  // is a file, not the folder Top.
  EXPECT_FALSE(InHiddenFolder(u"\\Storage Card\\Caches2\\a.TUR", hidden));
  EXPECT_FALSE(InHiddenFolder(u"\\Storage Card\\a.TUR", hidden));
  EXPECT_TRUE(InHiddenFolder(u"\\Top\\a.TUR", hidden));
  EXPECT_FALSE(InHiddenFolder(u"\\Top.TUR", hidden));
}

}  // namespace
}  // namespace qf
