/*
 * Holds the selected tour and the destination that the views share, and builds the folder tree of
 * cache lists with its labels. One Manager instance carries that state; SelectTour passes through
 * SetDestination, which rebuilds the waypoints before the navigation view is refreshed. The tree's
 * folder state travels as a string: captured, serialised and saved on the way out, then read,
 * parsed and applied to a newly built tree. Tree nodes and the Manager hold plain pointers to list
 * items they do not own, so ManagerListHooks::Forget must run before a tour is destroyed.
 */
#include "pois/Manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/Formats.h"
#include "geo/Utm.h"
#include "platform/Debug.h"
#include "platform/Installed.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/CacheList.h"
#include "pois/ManagerViews.h"
#include "settings/OptionWords.h"
#include "settings/Settings.h"

namespace qf {

namespace {

constexpr char16_t kProductKey[] = u"SOFTWARE\\Morvane\\Quillfer";

ManagerViews& DefaultViews() {
  static ManagerViews views;
  return views;
}
Installed<ManagerViews>& InstalledViews() {
  static Installed<ManagerViews> views;
  return views;
}

constexpr std::uint64_t kMegabyte = 1048576;
constexpr std::uint64_t kGigabyte = 1073741824;
// Ten megabytes; a gigabyte holds 102.4 such steps.
constexpr std::uint64_t kHundredthDivisor = 10485760;

// One figure of a storage label: "%lldMB" or "%lld.%2.2lldGB".
WString SpaceFigure(std::uint64_t bytes) {
  // Figures are rounded down: 1536 MB leaves 536870912 bytes above one gigabyte, which divided by
  // 10485760 is 51, so the label reads "1.51GB".
  const std::uint64_t megabytes = bytes / kMegabyte;
  if (megabytes < 1024) return WFormat("%lldMB", static_cast<long long>(megabytes));
  // Ten-megabyte steps of the part below a gigabyte; the last steps would
  // read 100 ... 102, so they stay at .99.
  const std::uint64_t hundredths = std::min<std::uint64_t>((bytes % kGigabyte) / kHundredthDivisor, 99);
  return WFormat("%lld.%2.2lldGB", static_cast<long long>(bytes / kGigabyte), static_cast<long long>(hundredths));
}

// A label starting with "(" would read as the previous node's children, and
// a NUL would end the registry string that holds the state.
bool LabelFitsFormat(WStringView label) {
  // The explicit length 3 makes the search include the NUL. A ";" would end the label early, "|"
  // would start the first-visible path and a leading ")" would close the children. Parentheses
  // further inside do no harm, since ReadNodes runs on to the ";".
  return !label.empty() && label.find_first_of(WStringView(u";|\0", 3)) == WStringView::npos && label[0] != u')' &&
         label[0] != u'(';
}

// Writes nodes while they fit in budget characters (a node that does not
// fit is written without its children when that fits, else left out).
void WriteNodes(const std::vector<TreeStateNode>& nodes, WString& out, std::size_t& budget) {
  // A visible, open folder A with a hidden, closed child B is written as A;11(B;00).
  for (const TreeStateNode& node : nodes) {
    if (!LabelFitsFormat(node.label)) continue;
    // The 3 stands for ";" and the two digits.
    const std::size_t own = node.label.size() + 3;
    // Goes on instead of stopping, since a sibling with a shorter label may still fit.
    if (own > budget) continue;
    out += node.label;
    out += u';';
    out += node.visible ? u'1' : u'0';
    out += node.expanded ? u'1' : u'0';
    budget -= own;
    if (node.children.empty() || budget < 2) continue;
    const std::size_t mark = out.size();
    out += u'(';
    // Both parentheses are paid for before the children are written, so the closing one has its
    // room.
    budget -= 2;  // "(" and ")"
    const std::size_t before = out.size();
    WriteNodes(node.children, out, budget);
    if (out.size() == before) {
      out.resize(mark);  // no child fitted: no parentheses
      budget += 2;
    } else {
      out += u')';
    }
  }
}

// The reverse of WriteNodes. The position i is shared by all levels, so a parent goes on right
// behind its children's ")". On malformed text i jumps to the end, which stops the outer levels
// too; nodes completed before that are kept.
void ReadNodes(WStringView text, std::size_t& i, std::vector<TreeStateNode>& nodes, int depth) {
  while (i < text.size()) {
    const char16_t c = text[i];
    // Left unread, because ParseTreeState looks for this bar to find the first-visible path.
    if (c == u'|') return;
    if (c == u')') {
      // A stray ")" at the top level is not consumed, so it ends the reading there.
      if (depth > 0) ++i;
      return;
    }
    const std::size_t semi = text.find(u';', i);
    // Both digits must lie inside the text before they are read below.
    if (semi == WStringView::npos || semi == i || semi + 2 >= text.size()) {
      i = text.size();
      return;
    }
    const char16_t v = text[semi + 1];
    const char16_t e = text[semi + 2];
    if ((v != u'0' && v != u'1') || (e != u'0' && e != u'1')) {
      i = text.size();
      return;
    }
    TreeStateNode node;
    node.label = WString(text.substr(i, semi - i));
    node.visible = v == u'1';
    node.expanded = e == u'1';
    i = semi + 3;
    if (i < text.size() && text[i] == u'(') {
      ++i;
      // Deeper than any folder tree the device can hold: stop reading.
      if (depth < 64) {
        ReadNodes(text, i, node.children, depth + 1);
      } else {
        i = text.size();
      }
    }
    nodes.push_back(std::move(node));
  }
}

// Compares the plain label and not the displayed text, which for top folders includes changing
// storage figures.
ManagerTreeNode* FindChildFolder(ManagerTreeNode& parent, WStringView label) {
  for (auto& child : parent.children)
    if (child->IsFolder() && EqualsNoCase(child->label, label)) return child.get();
  return nullptr;
}

void ApplyNodes(ManagerTreeNode& parent, const std::vector<TreeStateNode>& nodes);

// Used while restoring a state; unlike SetCheckedBelow it saves no tour properties.
void UncheckSubtree(ManagerTreeNode& node) {
  node.checked = false;
  if (node.item) node.item->SetVisible(0, false);
  for (auto& child : node.children) UncheckSubtree(*child);
}

// Saved folders that no longer exist are skipped along with their children. The state only opens
// and unchecks: a folder already open stays open, and a child saved as visible does not become
// checked again under an unchecked parent.
void ApplyNodes(ManagerTreeNode& parent, const std::vector<TreeStateNode>& nodes) {
  for (const TreeStateNode& state : nodes) {
    ManagerTreeNode* folder = FindChildFolder(parent, state.label);
    if (!folder) continue;
    if (state.expanded) folder->expanded = true;
    if (!state.visible) UncheckSubtree(*folder);
    ApplyNodes(*folder, state.children);
  }
}

void CaptureNodes(const ManagerTreeNode& parent, std::vector<TreeStateNode>& out) {
  for (const auto& child : parent.children) {
    // Items are left out, as their check mark comes from the item's own saved visibility when the
    // tree is built.
    if (!child->IsFolder()) continue;
    TreeStateNode node;
    node.label = child->label;
    node.visible = child->checked;
    node.expanded = child->expanded;
    CaptureNodes(*child, node.children);
    out.push_back(std::move(node));
  }
}

void SetCheckedBelow(ManagerTreeNode& node, bool checked) {
  node.checked = checked;
  if (node.item) {
    node.item->SetVisible(checked ? 1 : 0, true);
    // Only tours have properties to save here; the cast gives null for other items.
    if (auto* tour = dynamic_cast<Tour*>(node.item)) SaveProperties(*tour);
  }
  for (auto& child : node.children) SetCheckedBelow(*child, checked);
}

std::int32_t WholeMetres(double v) {
  // Written as negated comparisons so that NaN fails them too and gives 0. Converting NaN or an
  // out-of-range value to an integer would be undefined.
  if (!(v > std::numeric_limits<std::int32_t>::min()) || !(v < std::numeric_limits<std::int32_t>::max())) return 0;
  return static_cast<std::int32_t>(v);
}

}  // namespace

ManagerViews& CurrentManagerViews() { return InstalledViews().Or(DefaultViews()); }
void SetManagerViews(ManagerViews* views) { InstalledViews().Set(views); }

const char16_t* TreeStateValueName(std::uint8_t type) {
  // Any type other than tour or raster map uses the cache-list value.
  return type == kTourMapTour ? kTourTreeValue : type == kTourMapRaster ? kMapTreeValue : kCacheListTreeValue;
}

// --- labels ---------------------------------------------------------------------------

WString ItemLabel(const TourMap& item, const TourMap* selected, const TourMap* destination, const TourMap* recording) {
  // An item that is selected, destination and recording at once reads "*#[name]".
  const bool recorded = recording == &item;
  WString label;
  if (selected == &item) label += u'*';
  if (destination == &item) label += u'#';
  if (recorded) label += u'[';
  label += item.name;
  if (recorded) label += u']';
  return label;
}

WString StorageLabel(WStringView component, const std::optional<DeviceFileSystem::Space>& space) {
  const bool endsInColon = !component.empty() && component.back() == u':';
  WString label(component);
  if (!space) return label + (endsInColon ? u"  (-/-MB)" : u": (-/-MB)");
  // Free space above the total counts as nothing used, where the unsigned subtraction would wrap
  // to a huge figure.
  const std::uint64_t used = space->total >= space->free ? space->total - space->free : 0;
  // With 512 MB free of 1 GB, "Card" gives "Card: (512MB/1.00GB)" and "C:" gives "C:
  // (512MB/1.00GB)", with two spaces.
  label += endsInColon ? u' ' : u':';
  label += u" (";
  label += SpaceFigure(used);
  label += u'/';
  label += SpaceFigure(space->total);
  label += u')';
  return label;
}

WString StorageLabelOf(WStringView component) {
  std::optional<DeviceFileSystem::Space> space;
  if (Services().files) {
    // A drive such as "C:" is queried as it stands, any other name as a folder at the root: "Card"
    // becomes "\Card".
    const WString query =
        component.size() >= 2 && component[1] == u':' ? WString(component) : u"\\" + WString(component);
    space = Files().DiskSpace(query);
  }
  return StorageLabel(component, space);
}

// --- tree state strings -----------------------------------------------------------------

WString SerialiseTreeState(const TreeState& state, std::size_t maxChars) {
  // The first-visible path is put together first and its length taken off the limit; the nodes
  // share what remains. A tail longer than the limit is dropped whole, which also keeps the
  // subtraction below from wrapping.
  WString tail;
  for (const WString& label : state.firstVisible) {
    if (!LabelFitsFormat(label)) {
      tail.clear();  // a path that cannot be written is not written at all
      break;
    }
    tail += u'|';
    tail += label;
  }
  if (tail.size() > maxChars) tail.clear();
  WString out;
  std::size_t budget = maxChars - tail.size();
  WriteNodes(state.nodes, out, budget);
  // The path goes last, as in A;11(B;00)|A|B, because ParseTreeState expects it behind the nodes.
  return out + tail;
}

TreeState ParseTreeState(WStringView text) {
  TreeState state;
  std::size_t i = 0;
  ReadNodes(text, i, state.nodes, 0);
  if (i < text.size() && text[i] == u'|') {
    WStringView rest = text.substr(i + 1);
    while (true) {
      const std::size_t bar = rest.find(u'|');
      // Without a further bar the substring runs to the end, and the loop stops after this label.
      const WStringView label = rest.substr(0, bar);
      if (!label.empty()) state.firstVisible.emplace_back(label);
      if (bar == WStringView::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }
  return state;
}

// --- the cache-list tree ----------------------------------------------------------------

WString ManagerTreeNode::FolderPath() const {
  WString path;
  // The root has no parent and stays out of the path; an item is passed over, so it yields the
  // path of its folder.
  for (const ManagerTreeNode* n = this; n && n->parent; n = n->parent) {
    if (!n->IsFolder()) continue;
    path = path.empty() ? n->label : n->label + u"\\" + path;
  }
  return path;
}

std::unique_ptr<ManagerTreeNode> BuildCacheListTree(const TourMapList& list) {
  auto root = std::make_unique<ManagerTreeNode>();
  const Manager& manager = Manager::Instance();
  for (TourMap* item = list.Head(kTourMapCacheList); item; item = item->next) {
    WStringView path = item->path;
    if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) path.remove_prefix(1);
    std::vector<WStringView> parts;
    while (!path.empty()) {
      // Accepts both separators; empty parts between doubled ones are ignored.
      const std::size_t sep = path.find_first_of(u"\\/");
      const WStringView part = path.substr(0, sep);
      if (!part.empty()) parts.push_back(part);
      if (sep == WStringView::npos) break;
      path.remove_prefix(sep + 1);
    }
    ManagerTreeNode* node = root.get();
    // The last part is the file name and makes no folder: \Card\Lists\a.tur gives Card and Lists,
    // with the item below Lists. Adding to i rather than subtracting from the size also holds when
    // there are no parts.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      ManagerTreeNode* folder = FindChildFolder(*node, parts[i]);
      if (!folder) {
        auto made = std::make_unique<ManagerTreeNode>();
        made->label = WString(parts[i]);
        // Only top-level folders show storage figures; the label stays plain so that saved states
        // still match it.
        made->text = node == root.get() ? StorageLabelOf(parts[i]) : made->label;
        made->parent = node;
        // Taken before the move below; the node keeps its address when its owning pointer moves
        // into the children.
        folder = made.get();
        // Folders in label order; items keep the list's order after them.
        auto at = std::find_if(node->children.begin(), node->children.end(), [&](const auto& c) {
          return !c->IsFolder() || CompareNoCase(c->label, made->label) > 0;
        });
        node->children.insert(at, std::move(made));
      }
      node = folder;
    }
    auto leaf = std::make_unique<ManagerTreeNode>();
    leaf->label = item->name;
    leaf->text = manager.LabelOf(*item);
    leaf->item = item;
    leaf->checked = item->visibleSaved != 0;
    leaf->parent = node;
    node->children.push_back(std::move(leaf));
  }
  return root;
}

// Follows the first-visible path as far as it matches and returns the deepest node reached, or
// null when not even the first label is found. Both label and text are compared because items are
// captured by their text, marks included.
ManagerTreeNode* ApplyTreeState(ManagerTreeNode& root, const TreeState& state) {
  ApplyNodes(root, state.nodes);
  ManagerTreeNode* node = &root;
  for (const WString& label : state.firstVisible) {
    ManagerTreeNode* next = nullptr;
    for (auto& child : node->children)
      if (EqualsNoCase(child->label, label) || EqualsNoCase(child->text, label)) {
        next = child.get();
        break;
      }
    if (!next) break;
    node = next;
  }
  return node == &root ? nullptr : node;
}

TreeState CaptureTreeState(const ManagerTreeNode& root, const ManagerTreeNode* firstVisible) {
  TreeState state;
  CaptureNodes(root, state.nodes);
  std::vector<WString> path;
  // Climbs from the node and inserts at the front, so the path starts with the outermost folder;
  // the root is left out.
  for (const ManagerTreeNode* n = firstVisible; n && n->parent; n = n->parent)
    path.insert(path.begin(), n->IsFolder() ? n->label : n->text);
  state.firstVisible = std::move(path);
  return state;
}

bool SetNodeChecked(ManagerTreeNode& node, bool checked) {
  // A node cannot be changed below an unchecked folder: the call returns false before touching
  // anything. The root has no check mark of its own that counts, hence the test for its parent.
  for (const ManagerTreeNode* up = node.parent; up; up = up->parent)
    if (up->parent && !up->checked) return false;
  SetCheckedBelow(node, checked);
  return true;
}

// --- the Manager ------------------------------------------------------------------------

Manager& Manager::Instance() {
  static Manager manager;
  return manager;
}

void Manager::Reset() {
  ClearWaypointList(destinationWaypoints);
  *this = Manager();
}

void Manager::FitSheetToScreen(int virtualScreenWidth) {
  // Up to 240 wide only the left edge is reset, from 241 to 320 the top as well; wider screens
  // keep both values.
  if (virtualScreenWidth <= 320) {
    sheetLeft = 0;
    if (virtualScreenWidth > 240) sheetTop = 0;
  }
}

bool Manager::IsDestination(const TourPoint& point) {
  // All bits set in flags marks "no point", as NoPoint makes it. A position of exactly 0, 0 counts
  // as none too, while one coordinate other than 0 is enough.
  return point.flags != 0xFFFFFFFF && (point.lon != 0 || point.lat != 0);
}

TourPoint Manager::NoPoint() {
  TourPoint p{TourPoint::NoTime{}};
  p.flags = 0xFFFFFFFF;
  return p;
}

// The selected tour also becomes the destination tour, and null clears both. Without a label,
// destinationText keeps its earlier content.
void Manager::SelectTour(Tour* tour, bool showDescription) {
  selectedTour = tour;
  SetDestination(TourPoint{TourPoint::NoTime{}}, tour, false);
  ManagerViews& views = CurrentManagerViews();
  views.RefreshNavigationView();
  if (showDescription && tour) {
    views.ShowTourDescription(*tour);
    views.RedrawFrame();
  }
}

void Manager::SetDestination(const TourPoint& point, Tour* tour, bool withLabel) {
  ManagerViews& views = CurrentManagerViews();
  if (tour) views.LeaveGeocachingTargetMode();
  destinationTour = tour;
  // Unlike destinationTour this survives a call with null, so the last real tour stays known.
  if (tour) lastDestinationTour = tour;
  BuildWaypointList(destinationWaypoints, tour);
  views.ResetNavigationCursor();
  // Passing NoPoint() changes the tour but keeps the earlier destination point.
  if (point.flags != 0xFFFFFFFF) destinationPoint = point;
  if (!withLabel) return;
  WString label = LoadString(kDestinationLabelString);
  const FormatSettings settings = CurrentFormatSettings();
  if (settings.cfg1 & kCfg1InfoRowUtm) {
    const cUTM utm(destinationPoint.lat, destinationPoint.lon);
    label += WFormat("%d%c, %d, %d", utm.Zone(), utm.Band(), WholeMetres(utm.Easting()), WholeMetres(utm.Northing()));
  } else {
    label += FormatLatitude(destinationPoint.lat, 3, settings);
    label += u' ';
    label += FormatLongitude(destinationPoint.lon, 3, settings);
  }
  destinationText[0] = label.substr(0, kMaxPath - 1);
  destinationText[1] = destinationText[0];
}

WString Manager::LabelOf(const TourMap& item) const {
  return ItemLabel(item, selectedTour, destinationTour, ActiveCacheListTour());
}

void Manager::SetLanguage(WStringView code) {
  // A language already applied is not loaded again. The optional tells "never set" from an empty
  // code, so a first call with an empty code still sets the defaults.
  if (appliedLanguage_ && *appliedLanguage_ == code) return;
  appliedLanguage_ = WString(code);
  ReleaseLanguageModule();
  bool loaded = false;
  if (!code.empty()) loaded = LoadLanguageModule(code);
  // An empty code and a failed load both end here. The code was remembered above, so the same call
  // does not try a failed module again.
  if (!loaded) {
    SetFormatEastLetter(u'E');
    mapImagePresent = 16;
    mapImageMissing = 13;
  } else if (EqualsNoCase(code, u"DEU")) {
    SetFormatEastLetter(u'O');
    mapImagePresent = 15;
    mapImageMissing = 12;
  }
  // Other languages keep the letter and the images they found.
}

WString Manager::ReadTreeState(std::uint8_t type) {
  if (!Services().registry) return {};
  WString text;
  // Allows one character more than SaveTreeState writes. Without a registry or a value the result
  // is empty, which ParseTreeState turns into an empty state.
  if (Reg().GetString(RegRoot::LocalMachine, kProductKey, TreeStateValueName(type), &text, kMaxTreeStateChars + 1) !=
      RegStatus::Ok)
    return {};
  return text;
}

void Manager::SaveTreeState(std::uint8_t type, WStringView state) {
  if (!Services().registry) return;
  Reg().SetString(RegRoot::LocalMachine, kProductKey, TreeStateValueName(type), state.substr(0, kMaxTreeStateChars));
}

// --- the list hooks ---------------------------------------------------------------------

void ManagerListHooks::Forget(TourMap& item) {
  Manager& m = Manager::Instance();
  // The waypoints were built from this tour, so they go with it.
  if (m.destinationTour == &item) {
    m.destinationTour = nullptr;
    ClearWaypointList(m.destinationWaypoints);
  }
  // The last destination would otherwise point at a destroyed tour.
  if (m.lastDestinationTour == &item) m.lastDestinationTour = nullptr;
  // Runs after the destination pointers are cleared; selecting null does not set
  // lastDestinationTour again.
  if (m.selectedTour == &item) m.SelectTour(nullptr);
}

WString ManagerListHooks::SelectedTourName() {
  const Tour* tour = Manager::Instance().selectedTour;
  return tour ? tour->name : WString();
}

void ManagerListHooks::SelectTour(Tour* tour) { Manager::Instance().SelectTour(tour); }

std::vector<WString> ManagerListHooks::SearchFolders() {
  std::vector<WString> folders;
  if (!settings_) return folders;
  // The stored count is limited to the array's size before it is used for indexing.
  const int count = std::clamp(settings_->folderCount, 0, static_cast<int>(kMaxFolders));
  for (int i = 0; i < count; ++i)
    if (!settings_->folders[static_cast<std::size_t>(i)].empty())
      folders.push_back(settings_->folders[static_cast<std::size_t>(i)]);
  return folders;
}

WString ManagerListHooks::TreeState(std::uint8_t type) { return Manager::ReadTreeState(type); }

}  // namespace qf
