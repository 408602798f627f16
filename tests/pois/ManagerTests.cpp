// The Manager's labels, tree state strings and cache-list tree, the
// destination label and the selection, and the hooks the tour list calls.

#include <gtest/gtest.h>

#include "geo/Formats.h"
#include "geo/Geo.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "pois/Manager.h"
#include "pois/ManagerViews.h"
#include "settings/OptionWords.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tours/TourMapList.h"

namespace qf {
namespace {

// Turns results into UTF-8 so they compare with plain char literals and a failed check prints
// readable text.
std::string U8(WStringView text) { return ToUtf8(text); }

// 1024 * 1024 bytes, and kGB is 1024 of these, so the cases below sit exactly on or one byte
// beside a unit boundary.
constexpr std::uint64_t kMB = 1048576;
constexpr std::uint64_t kGB = 1073741824;

// The marks come in a fixed order: "*" for the selected item, "#" for the destination, then
// brackets around the name while it is being recorded. Items are told apart by address, so passing
// another tour in all three roles leaves the plain "a".
TEST(ItemLabelTest, MarksSelectionDestinationAndRecording) {
  Tour a(u"a", u"\\Storage Card\\Caches\\a.TUR");
  Tour other(u"b");
  struct Case {
    const TourMap* selected;
    const TourMap* destination;
    const TourMap* recording;
    const char* label;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "a"}, {&a, nullptr, nullptr, "*a"}, {nullptr, &a, nullptr, "#a"},
      {nullptr, nullptr, &a, "[a]"},    {&a, &a, &a, "*#[a]"},        {&a, nullptr, &a, "*[a]"},
      {&other, &other, &other, "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(ItemLabel(a, c.selected, c.destination, c.recording)), c.label);
}

// Space holds the total first and the free bytes second, and the label shows used/total. With 100
// MB in total and 88 MB free, 12 MB are used.
TEST(StorageLabelTest, MegabytesGigabytesAndMissingFigures) {
  using Space = DeviceFileSystem::Space;
  // One volume: its name, its figures or nullopt when they could not be read, and the full label.
  // A component that already ends in a colon gets no second one but two blanks, as in "C:
  // (5MB/10MB)".
  struct Case {
    const char16_t* component;
    std::optional<Space> space;
    const char* label;
  };
  // Each figure picks its own unit, so "3MB/4.00GB" can mix them, and one byte below a gigabyte
  // still reads 1023MB. In gigabytes the decimals are whole ten-megabyte steps: 512 MB over gives
  // 51 and thus 1.51GB, not 1.50GB. 1023 MB over would give 102 and is held at 99.
  const Case cases[] = {
      {u"Storage Card", Space{100 * kMB, 88 * kMB}, "Storage Card: (12MB/100MB)"},
      {u"Storage Card", Space{1023 * kMB + kMB - 1, 0}, "Storage Card: (1023MB/1023MB)"},
      {u"Storage Card", Space{2 * kGB, kGB / 2}, "Storage Card: (1.51GB/2.00GB)"},
      {u"Storage Card", Space{4 * kGB, 4 * kGB - 3 * kMB}, "Storage Card: (3MB/4.00GB)"},
      // The part below a gigabyte counts in ten-megabyte steps up to .99.
      {u"SD", Space{2 * kGB - 1, 0}, "SD: (1.99GB/1.99GB)"},
      {u"SD", Space{kGB + 10485760 * 9, 0}, "SD: (1.09GB/1.09GB)"},
      {u"C:", Space{10 * kMB, 5 * kMB}, "C:  (5MB/10MB)"},
      {u"Storage Card", std::nullopt, "Storage Card: (-/-MB)"},
      {u"C:", std::nullopt, "C:  (-/-MB)"},
      // Free space above the total (a volume that changed between the two
      // figures) shows nothing used.
      {u"X", Space{10 * kMB, 11 * kMB}, "X: (0MB/10MB)"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(StorageLabel(c.component, c.space)), c.label);
}

// The format is label, ";", a visible digit and an expanded digit, then the children in brackets.
// After the first "|" comes the path of the first visible node, one label per part. "Caches;01" is
// therefore hidden but expanded.
TEST(TreeStateTest, ExampleRoundTrips) {
  const WString example = u"Storage Card;11(Caches;01)|Storage Card|Caches";
  const TreeState state = ParseTreeState(example);
  ASSERT_EQ(state.nodes.size(), 1u);
  EXPECT_EQ(U8(state.nodes[0].label), "Storage Card");
  EXPECT_TRUE(state.nodes[0].visible);
  EXPECT_TRUE(state.nodes[0].expanded);
  ASSERT_EQ(state.nodes[0].children.size(), 1u);
  EXPECT_EQ(U8(state.nodes[0].children[0].label), "Caches");
  EXPECT_FALSE(state.nodes[0].children[0].visible);
  EXPECT_TRUE(state.nodes[0].children[0].expanded);
  ASSERT_EQ(state.firstVisible.size(), 2u);
  EXPECT_EQ(U8(state.firstVisible[1]), "Caches");
  // Writing the parsed state must give the same text back, so the reader and the writer cannot
  // drift apart unnoticed.
  EXPECT_EQ(SerialiseTreeState(state), example);
  // The tour list reads the same string for its hidden folders.
  EXPECT_EQ(HiddenFolders(example), std::vector<WString>{u"Storage Card\\Caches"});
}

// Siblings follow each other without a separator: after two digits or a closing bracket the next
// label begins. In the first text D is a sibling of B and E one of A. A bracket inside a label
// does no harm, since the label runs on to its ";".
TEST(TreeStateTest, NestedSiblingsAndLabelsWithBrackets) {
  const WString texts[] = {
      u"A;10(B;00(C;11)D;01)E;10", u"My Documents;10(Caches (old);01)", u"A;00", u"", u"A;10|A",
  };
  for (const WString& t : texts) EXPECT_EQ(U8(SerialiseTreeState(ParseTreeState(t))), U8(t));
}

// Reading stops at the first fault and keeps the nodes completed before it. The result is checked
// by writing it out again, so readBack is also in canonical form.
TEST(TreeStateTest, BrokenTextsKeepTheirWellFormedStart) {
  struct Case {
    const char16_t* text;
    const char* readBack;
  };
  // In "A;11(B;0" the node B lacks its second digit and is dropped, while A stays. In "A;11(B;01"
  // both nodes are whole, and the missing bracket is simply added on writing. Empty parts of the
  // path vanish, so "|x||y" becomes "|x|y".
  const Case cases[] = {
      {u"A;11(B;0", "A;11"},         // cut inside a node
      {u"A;1x", ""},                 // not a mark
      {u"A;11(B;01", "A;11(B;01)"},  // missing ")"
      {u";11", ""},                  // no label
      {u")A;11", ""},                // stray ")"
      {u"A;11))B;11", "A;11"},
      {u"no separator", ""},
      {u"|x||y", "|x|y"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(SerialiseTreeState(ParseTreeState(c.text))), c.readBack) << U8(c.text);
}

// Found by the tree-state fuzz target: a label starting with "(" after a
// node without children was read back as that node's child, and a NUL in
// a label cut the stored string. Such nodes are left out.
TEST(TreeStateTest, LabelsTheFormatCannotCarryAreLeftOut) {
  // Written as it stands, this state would give "Tours;10(archive);11", where the bracket reads as
  // the start of the children of Tours.
  TreeState state;
  state.nodes.push_back({u"Tours", true, false, {}});
  state.nodes.push_back({u"(archive)", true, true, {}});
  // The explicit length 3 keeps the NUL in the label; without it the string would end after "a"
  // and the case would test nothing.
  state.nodes.push_back({WString(u"a\0b", 3), false, false, {}});
  state.nodes.push_back({u"Caches (old)", false, true, {}});
  const WString text = SerialiseTreeState(state);
  // "Caches (old)" survives because its bracket is not the first character of the label.
  EXPECT_EQ(U8(text), "Tours;10Caches (old);01");
  EXPECT_EQ(SerialiseTreeState(ParseTreeState(text)), text);
}

// A state too long for one registry value must lose whole nodes from its end, not be cut in the
// middle of the text.
TEST(TreeStateTest, StaysWithinTheRegistryLimit) {
  TreeState state;
  // Each folder takes 28 characters: 17 for the label, 3 for ";" and the digits, 8 for "(Sub;01)".
  // 300 of them make 8400, more than the limit leaves room for.
  for (int i = 0; i < 300; ++i) {
    TreeStateNode node;
    node.label = WFormat("Folder number %03d", i);
    node.children.push_back(TreeStateNode{u"Sub", false, true, {}});
    state.nodes.push_back(node);
  }
  state.firstVisible = {u"Folder number 000", u"Sub"};
  const WString text = SerialiseTreeState(state);
  EXPECT_LE(text.size(), kMaxTreeStateChars);
  const TreeState back = ParseTreeState(text);
  // Without this lower bound an empty result would pass, as the loop below would have nothing to
  // compare.
  ASSERT_GT(back.nodes.size(), 10u);
  EXPECT_LT(back.nodes.size(), 300u);
  // What is written is whole: the nodes kept are the first ones, with
  // their children (the last may have lost them), and the first visible
  // path survives.
  for (std::size_t i = 0; i < back.nodes.size(); ++i) {
    EXPECT_EQ(back.nodes[i].label, state.nodes[i].label);
    if (i + 1 == back.nodes.size() && back.nodes[i].children.empty()) break;
    ASSERT_EQ(back.nodes[i].children.size(), 1u) << i;
    EXPECT_FALSE(back.nodes[i].children[0].visible);
  }
  // The path stands behind the nodes in the text, so a plain cut at the limit would lose it first.
  // The nodes have to give way to it.
  EXPECT_EQ(back.firstVisible, state.firstVisible);
  // Labels the format cannot carry are left out.
  TreeState odd;
  // ";" would end the label early and "|" would start the path, so just the node between the two
  // is written.
  odd.nodes = {TreeStateNode{u"a;b", true, true, {}}, TreeStateNode{u"ok", false, false, {}},
               TreeStateNode{u"x|y", true, true, {}}};
  EXPECT_EQ(U8(SerialiseTreeState(odd)), "ok;00");
}

// A device with a storage card and cache lists in a tour list.
class ManagerFixture : public ::testing::Test {
 protected:
  // Maps the storage card to a host folder, which must exist before it is mounted. The Manager is
  // a singleton and may still hold what an earlier test left, hence the Reset.
  ManagerFixture() : fs(dir / "root", kDefaultProgramFolder, dir / "program") {
    std::filesystem::create_directories(dir / "card");
    fs.AddMount(u"\\Storage Card", dir / "card");
    platform.Install(&fs, &registry);
    Manager::Instance().Reset();
    // The format settings are global and a test below changes them, so the destructor needs the
    // old ones.
    saved = CurrentFormatSettings();
  }
  // Runs before the members are destroyed, so the Manager drops its tour pointers while the list
  // still exists. Views set by a test lived in that test's body and are gone by now, so that
  // pointer must not reach the next test.
  ~ManagerFixture() override {
    Manager::Instance().Reset();
    SetManagerViews(nullptr);
    SetFormatSettings(saved);
  }
  // Adds a cache list whose stored and current visibility agree; 0 gives an item with a cleared
  // box. The list takes over the raw pointer, so callers must not delete the tour and may use it
  // just as long as it is listed.
  Tour* AddList(const char16_t* name, const char16_t* path, std::uint8_t visibleSaved = 1) {
    auto* tour = new Tour(name, path);
    tour->type = kTourMapCacheList;
    tour->visibleSaved = visibleSaved;
    tour->visible = visibleSaved;
    list.Add(tour, false);
    return tour;
  }

  // The order of the members matters: fs is built from paths below dir, and list holds the address
  // of hooks. Destruction runs backwards, so list goes before hooks and fs before dir.
  testing::TempDir dir;
  DeviceFileSystem fs;
  Registry registry;
  testing::FakePlatform platform;
  ManagerListHooks hooks;
  TourMapList list{&hooks};
  FormatSettings saved;
};

// Looks at direct children and compares the label, not the text, because the text also carries the
// marks and the storage figures. Returns null when nothing matches.
const ManagerTreeNode* Child(const ManagerTreeNode& node, const char* label) {
  for (const auto& c : node.children)
    if (U8(c->label) == label) return c.get();
  return nullptr;
}

TEST_F(ManagerFixture, TreeHasStorageTopNodesSortedFoldersAndItemsInListOrder) {
  // The folders are added as Caches, Munich, Berlin but expected in alphabetical order. The items
  // a, z, b are expected just as they were added.
  Tour* a = AddList(u"a", u"\\Storage Card\\Caches\\a.TUR");
  AddList(u"z", u"\\Storage Card\\Caches\\z.TUR", 0);
  AddList(u"b", u"\\Storage Card\\Caches\\b.TUR");
  AddList(u"m", u"\\Storage Card\\Munich\\m.TUR");
  AddList(u"k", u"\\Storage Card\\Berlin\\k.TUR");
  AddList(u"top", u"\\top.TUR");
  // Set directly and before the build, as the texts are made while the tree is built. SelectTour
  // would also make the tour the destination and put a "#" into its label.
  Manager::Instance().selectedTour = a;
  auto root = BuildCacheListTree(list);
  ASSERT_EQ(root->children.size(), 2u);
  const ManagerTreeNode* card = Child(*root, "Storage Card");
  ASSERT_TRUE(card);
  // rfind with position 0 asks whether the text starts with the prefix. The figures come from the
  // host's disk and differ between machines, so the checks ask just that they were found, not what
  // they are.
  EXPECT_EQ(card->text.rfind(u"Storage Card: (", 0), 0u) << U8(card->text);
  EXPECT_NE(U8(card->text), "Storage Card: (-/-MB)");
  ASSERT_EQ(card->children.size(), 3u);
  EXPECT_EQ(U8(card->children[0]->label), "Berlin");
  EXPECT_EQ(U8(card->children[1]->label), "Caches");
  EXPECT_EQ(U8(card->children[2]->label), "Munich");
  const ManagerTreeNode& caches = *card->children[1];
  ASSERT_EQ(caches.children.size(), 3u);
  EXPECT_EQ(U8(caches.children[0]->text), "*a");
  EXPECT_EQ(U8(caches.children[1]->text), "z");
  EXPECT_FALSE(caches.children[1]->checked);
  EXPECT_EQ(U8(caches.children[2]->text), "b");
  // The path has no leading backslash, the same form in which HiddenFolders names a folder.
  EXPECT_EQ(U8(caches.FolderPath()), "Storage Card\\Caches");
  // A file in the root is an item at the top.
  const ManagerTreeNode* top = Child(*root, "top");
  ASSERT_TRUE(top);
  EXPECT_FALSE(top->IsFolder());
}

// Follows one cleared folder through a whole cycle: clear it, store the state, show the items
// again, rebuild the tree and apply the stored state.
TEST_F(ManagerFixture, ClearedFolderStaysHiddenThroughItsSavedState) {
  Tour* a = AddList(u"a", u"\\Storage Card\\Caches\\a.TUR");
  Tour* b = AddList(u"b", u"\\Storage Card\\Caches\\Old\\b.TUR");
  Tour* c = AddList(u"c", u"\\Storage Card\\Other\\c.TUR");
  auto root = BuildCacheListTree(list);
  // Child returns const nodes, which suits the checks, but here the nodes are expanded and
  // cleared, so the const has to go.
  auto* card = const_cast<ManagerTreeNode*>(Child(*root, "Storage Card"));
  auto* caches = const_cast<ManagerTreeNode*>(Child(*card, "Caches"));
  auto* old = const_cast<ManagerTreeNode*>(Child(*caches, "Old"));
  card->expanded = true;
  // Clearing works on the whole branch: a lies directly in Caches and b one folder deeper, and
  // both lose their current visibility. For a the stored flag is checked too. c in the
  // neighbouring folder keeps its own.
  ASSERT_TRUE(SetNodeChecked(*caches, false));
  EXPECT_EQ(a->visible, 0);
  EXPECT_EQ(a->visibleSaved, 0);
  EXPECT_EQ(b->visible, 0);
  EXPECT_EQ(c->visible, 1);
  // Below a cleared folder a tap is undone.
  EXPECT_FALSE(SetNodeChecked(*old, true));
  EXPECT_FALSE(old->checked);
  EXPECT_EQ(b->visible, 0);

  // Page left: the state is stored; the items are shown again elsewhere.
  Manager::SaveTreeState(kTourMapCacheList, SerialiseTreeState(CaptureTreeState(*root, caches)));
  EXPECT_EQ(U8(Manager::ReadTreeState(kTourMapCacheList)),
            "Storage Card;11(Caches;00(Old;00)Other;10)|Storage Card|Caches");
  // Both flags are set back so that the hiding seen after the rebuild can come from nothing but
  // the stored state.
  a->visible = a->visibleSaved = 1;
  b->visible = b->visibleSaved = 1;

  // Reopened: built again and the state applied.
  auto again = BuildCacheListTree(list);
  // Returns the node named by the stored path, so that the view can be put back to where it was.
  const ManagerTreeNode* first = ApplyTreeState(*again, ParseTreeState(Manager::ReadTreeState(kTourMapCacheList)));
  ASSERT_TRUE(first);
  EXPECT_EQ(U8(first->FolderPath()), "Storage Card\\Caches");
  EXPECT_FALSE(first->checked);
  EXPECT_TRUE(Child(*again, "Storage Card")->expanded);
  // Applying changes what is shown now and leaves visibleSaved at 1, whereas SetNodeChecked above
  // changed both.
  EXPECT_EQ(a->visible, 0);
  EXPECT_EQ(b->visible, 0);
  EXPECT_EQ(c->visible, 1);
  EXPECT_EQ(a->visibleSaved, 1) << "applying a state does not save";
  // The tour list's rescan hides the same items.
  EXPECT_TRUE(InHiddenFolder(a->path, HiddenFolders(hooks.TreeState(kTourMapCacheList))));
  EXPECT_FALSE(InHiddenFolder(c->path, HiddenFolders(hooks.TreeState(kTourMapCacheList))));
}

// Nothing has been stored in this test's own registry, so the text parses to a state without
// nodes. Folders then keep the defaults of a new tree, and with no path there is no node to
// return.
TEST_F(ManagerFixture, MissingStateGivesACollapsedCheckedTree) {
  AddList(u"a", u"\\Storage Card\\Caches\\a.TUR");
  auto root = BuildCacheListTree(list);
  EXPECT_EQ(ApplyTreeState(*root, ParseTreeState(Manager::ReadTreeState(kTourMapCacheList))), nullptr);
  const ManagerTreeNode* card = Child(*root, "Storage Card");
  EXPECT_FALSE(card->expanded);
  EXPECT_TRUE(card->checked);
  EXPECT_TRUE(Child(*card, "Caches")->checked);
}

TEST_F(ManagerFixture, DestinationLabelGeographicOrUtm) {
  Manager& m = Manager::Instance();
  TourPoint munich{TourPoint::NoTime{}};
  munich.lat = DegreesToGeo(48.137154);
  munich.lon = DegreesToGeo(11.576124);
  // SetDestination reads these settings when it builds the label, so they must be set before each
  // call that is to use them.
  SetFormatSettings(FormatSettings{0, kCfg4DecimalMinutes, u'E'});
  TourPoint p{TourPoint::NoTime{}};
  // Latitude and longitude get the same number, so both halves of the label must show the same
  // digits and differ in the letter alone.
  p.lat = 83991276;
  p.lon = 83991276;
  m.SetDestination(p, nullptr, true);
  EXPECT_EQ(U8(m.destinationText[0]), "Dest: 48°07.407'N 48°07.407'E");
  EXPECT_EQ(m.destinationText[1], m.destinationText[0]);

  SetFormatSettings(FormatSettings{kCfg1InfoRowUtm, kCfg4DecimalMinutes, u'E'});
  m.SetDestination(munich, nullptr, true);
  // Zone and band, then easting and northing in whole metres.
  EXPECT_EQ(U8(m.destinationText[0]), "Dest: 32U, 691650, 5334754");
  // Flags -1 keep the point; the label is rebuilt from the kept one.
  SetFormatSettings(FormatSettings{0, kCfg4DecimalMinutes, u'E'});
  m.SetDestination(Manager::NoPoint(), nullptr, true);
  EXPECT_EQ(m.destinationPoint.lat, munich.lat);
  // 0.137154 degrees times 60 is 8.229 minutes. Since the label before was in UTM, this text also
  // shows that it was built anew.
  EXPECT_EQ(U8(m.destinationText[0]).rfind("Dest: 48°08.229'N", 0), 0u) << U8(m.destinationText[0]);
  // Without withLabel the label stays.
  m.SetDestination(p, nullptr, false);
  EXPECT_EQ(m.destinationPoint.lat, p.lat);
  EXPECT_EQ(U8(m.destinationText[0]).rfind("Dest: 48°08.229'N", 0), 0u);
}

// Stands in for the windows and notes what the Manager asks of them. Counters rather than flags
// let a test tell one call from two.
class RecordingViews : public ManagerViews {
 public:
  void RefreshNavigationView() override { ++refreshes; }
  void ResetNavigationCursor() override { ++cursorResets; }
  void LeaveGeocachingTargetMode() override { ++targetLeft; }
  void ShowTourDescription(Tour& tour) override { described = &tour; }
  void RedrawFrame() override { ++redraws; }
  int refreshes = 0, cursorResets = 0, targetLeft = 0, redraws = 0;
  Tour* described = nullptr;
};

TEST_F(ManagerFixture, SelectTourMakesItTheDestinationAndRemovalForgetsIt) {
  RecordingViews views;
  SetManagerViews(&views);
  Tour* a = AddList(u"a", u"\\Storage Card\\a.TUR");
  Tour* b = AddList(u"b", u"\\Storage Card\\b.TUR");
  Manager& m = Manager::Instance();
  // A value other than 0, so that the check below can see SelectTour clear an old destination
  // point.
  m.destinationPoint.lat = 5;
  m.SelectTour(a, true);
  EXPECT_EQ(m.selectedTour, a);
  EXPECT_EQ(m.destinationTour, a);
  EXPECT_EQ(m.lastDestinationTour, a);
  EXPECT_EQ(m.destinationPoint.lat, 0);
  // Flags of 0 mark a cleared point, unlike the -1 that tells SetDestination to keep the one it
  // has.
  EXPECT_EQ(m.destinationPoint.flags, 0u);
  EXPECT_EQ(views.described, a);
  EXPECT_EQ(views.refreshes, 1);
  EXPECT_EQ(views.redraws, 1);
  EXPECT_EQ(views.targetLeft, 1);
  EXPECT_EQ(views.cursorResets, 1);
  EXPECT_EQ(U8(hooks.SelectedTourName()), "a");

  // The destination moves on; removing the selected tour clears both.
  m.SetDestination(Manager::NoPoint(), b, false);
  EXPECT_EQ(m.lastDestinationTour, b);
  // The Manager learns of the removal through the hooks given to the list. Removing a clears
  // destinationTour too, though b was just passed as the destination. lastDestinationTour stays
  // until b itself is removed.
  ASSERT_TRUE(list.Remove(a));
  EXPECT_EQ(m.selectedTour, nullptr);
  EXPECT_EQ(m.destinationTour, nullptr);
  EXPECT_EQ(m.lastDestinationTour, b);
  ASSERT_TRUE(list.Remove(b));
  EXPECT_EQ(m.lastDestinationTour, nullptr);
  EXPECT_EQ(U8(hooks.SelectedTourName()), "");
}

// At 480 the sheet keeps an offset of 20 on both sides; at 240 the left offset goes to 0, and at
// 320 both do.
TEST_F(ManagerFixture, SheetPositionOnSmallScreens) {
  struct Case {
    int width, left, top;
  };
  const Case cases[] = {{240, 0, 20}, {320, 0, 0}, {480, 20, 20}};
  for (const Case& c : cases) {
    // The position stays in the singleton, so without the Reset a width would start from what the
    // one before it left.
    Manager::Instance().Reset();
    Manager::Instance().FitSheetToScreen(c.width);
    EXPECT_EQ(Manager::Instance().sheetLeft, c.left) << c.width;
    EXPECT_EQ(Manager::Instance().sheetTop, c.top) << c.width;
  }
}

}  // namespace
}  // namespace qf
