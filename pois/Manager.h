#pragma once
// The Manager: the user's current choices among the stored tours (the
// selected tour the views show, the destination tour, point and waypoints),
// the state of its two-page sheet, the labels and the saved state of its
// cache-list tree, and the language switch. The sheet's widgets are the
// program's window; everything they show and remember is kept here.
//
// User-interface thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/DeferredDestroy.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Text.h"
#include "pois/WaypointList.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"
#include "tours/TourMapList.h"

namespace qf {

class Settings;

// Registry values of the trees' saved states (REG_SZ of at most 2048 bytes
// with the terminator).
inline constexpr char16_t kCacheListTreeValue[] = u"PMan";
inline constexpr char16_t kTourTreeValue[] = u"TMan";
inline constexpr char16_t kMapTreeValue[] = u"MMan";
inline constexpr std::size_t kMaxTreeStateChars = 1023;
const char16_t* TreeStateValueName(std::uint8_t type);

inline constexpr unsigned kDestinationLabelString = 40216;  // "Dest: "

// --- labels -------------------------------------------------------------------

// An item's tree label: "*" when it is the selected tour, "#" when it is the
// destination tour, and "[" name "]" when it is the tour being recorded.
WString ItemLabel(const TourMap& item, const TourMap* selected, const TourMap* destination, const TourMap* recording);
// A top node's label: the path component with the use of its storage,
// "Storage Card: (12MB/1.50GB)"; "Storage Card: (-/-MB)" without space
// figures. A component ending in a colon gets a blank instead of a second
// colon ("C:  (...)").
WString StorageLabel(WStringView component, const std::optional<DeviceFileSystem::Space>& space);
// The same with the space of the storage the component names, queried with
// a leading backslash (as it is when its second character is a colon).
WString StorageLabelOf(WStringView component);

// --- tree state strings -----------------------------------------------------------
//
//   state := nodes { "|" label }         (the first visible node's path)
//   nodes := { label ";" v e [ "(" nodes ")" ] }
// v: "0" check box cleared, "1" set; e: "1" expanded, "0" collapsed.
// Example: "Storage Card;11(Caches;01)|Storage Card|Caches".

struct TreeStateNode {
  WString label;
  bool visible = true;
  bool expanded = false;
  std::vector<TreeStateNode> children;
};
struct TreeState {
  std::vector<TreeStateNode> nodes;
  std::vector<WString> firstVisible;  // labels from the top node down
};

// Nodes whose label the format cannot carry (holding ';', '|' or a NUL,
// or starting with '(' or ')') are left out, as are nodes that would make the text
// longer than maxChars (their folders then take the defaults).
WString SerialiseTreeState(const TreeState& state, std::size_t maxChars = kMaxTreeStateChars);
// Reads as much of a state as is well formed; a broken tail is ignored.
TreeState ParseTreeState(WStringView text);

// --- the cache-list tree ------------------------------------------------------------

struct ManagerTreeNode {
  WString label;            // a folder's path component; an item's name
  WString text;             // what the tree shows (storage label, item label)
  TourMap* item = nullptr;  // set for leaves
  bool checked = true;
  bool expanded = false;
  ManagerTreeNode* parent = nullptr;
  std::vector<std::unique_ptr<ManagerTreeNode>> children;

  bool IsFolder() const { return item == nullptr; }
  // The folder's path: the labels from the top node down, joined by "\".
  WString FolderPath() const;
};

// The "GeoCache" page's tree of the list's cache lists: one node per
// folder of their paths (folders sorted by label, ignoring case; top nodes
// with the storage label), items in list order below their folder, check
// boxes showing visibleSaved. The root is an unlabelled node.
std::unique_ptr<ManagerTreeNode> BuildCacheListTree(const TourMapList& list);
// Applies a saved state: named folders are expanded as marked; a folder
// marked v = 0 is unchecked with everything below it, which makes its
// items invisible without saving. Returns the node the state names as the
// first visible one (null when none).
ManagerTreeNode* ApplyTreeState(ManagerTreeNode& root, const TreeState& state);
// The state of the tree's folders, with the first visible node's path.
TreeState CaptureTreeState(const ManagerTreeNode& root, const ManagerTreeNode* firstVisible);
// A tap on a check box: false (undone) when a folder above it is unchecked;
// otherwise the node takes `checked`, an item is made visible or invisible
// with saving, a folder passes it to everything below it the same way.
bool SetNodeChecked(ManagerTreeNode& node, bool checked);

// --- the Manager --------------------------------------------------------------------

class Manager {
 public:
  static Manager& Instance();
  // Back to the state of creation (the waypoint list freed).
  void Reset();

  // The sheet.
  int startPage = 0;  // 0 "GeoCache", 1 "Settings"
  int sheetLeft = 20;
  int sheetTop = 20;
  int openCount = 0;
  int topIndex = 0;
  std::vector<WString> pathsSnapshot;
  bool busy = false;
  bool closedOnce = false;
  // The Manager window is destroyed by the main loop, not from its handlers.
  DeferredDestroy windowDestroy;
  WString lastFolder = u"\\";

  // The choices.
  Tour* selectedTour = nullptr;
  Tour* destinationTour = nullptr;
  Tour* lastDestinationTour = nullptr;
  TourPoint destinationPoint{TourPoint::NoTime{}};  // flags 0 at creation
  WString destinationText[2];                       // the destination label and its copy for the views
  WaypointList destinationWaypoints;

  // Image numbers of map items in the trees, set by the language.
  int mapImagePresent = 16;
  int mapImageMissing = 13;

  // Small screens (the virtual screen at most 320 pixels wide) put the
  // sheet in the corner: left 0, and top 0 when it is wider than 240.
  void FitSheetToScreen(int virtualScreenWidth);

  // Shows the tour in the views and makes it the destination with an
  // empty destination point; with showDescription also its "Description"
  // dialog and a redrawn frame. Null: no selection, no destination.
  void SelectTour(Tour* tour, bool showDescription = false);
  // The destination tour (rebuilding its waypoints) and, unless its flags
  // are -1, the destination point; withLabel rebuilds the label from the
  // destination point: "Dest: " and the UTM position when the settings show
  // UTM (cfg1 bit 26), else latitude and longitude.
  void SetDestination(const TourPoint& point, Tour* tour, bool withLabel);
  // A point whose flags are -1: "keep the destination point".
  static TourPoint NoPoint();
  // Whether a destination was chosen: the point a fresh device and a list
  // without waypoints leave behind (0, 0) is none, so nothing is guided to it.
  bool HasDestination() const { return IsDestination(destinationPoint); }
  static bool IsDestination(const TourPoint& point);

  // The label of an item with this Manager's and the recording's marks.
  WString LabelOf(const TourMap& item) const;

  // Step 8 of the sheet: "" English, "DEU" German, "SWE" Swedish. The code
  // applied last is applied again as nothing. A module that cannot be
  // loaded leaves English.
  void SetLanguage(WStringView code);
  const std::optional<WString>& AppliedLanguage() const { return appliedLanguage_; }

  // The saved tree state of a type (empty when missing) and its storing.
  static WString ReadTreeState(std::uint8_t type);
  static void SaveTreeState(std::uint8_t type, WStringView state);

 private:
  Manager() = default;
  std::optional<WString> appliedLanguage_;
};

// The list hooks the program installs in its TourMapList: the Manager's
// selection and destination, the settings' search folders, the saved
// tree states.
class ManagerListHooks : public TourListHooks {
 public:
  explicit ManagerListHooks(Settings* settings = nullptr) : settings_(settings) {}
  void Forget(TourMap& item) override;
  WString SelectedTourName() override;
  void SelectTour(Tour* tour) override;
  std::vector<WString> SearchFolders() override;
  WString TreeState(std::uint8_t type) override;

 private:
  Settings* settings_;
};

}  // namespace qf
