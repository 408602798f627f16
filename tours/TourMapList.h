#pragma once
// The program's list of known tour files: one doubly linked list per item
// type (0 raster maps, 1 tours, 2 cache lists) through the items' prev/next
// links, built by scanning the search folders. The list owns its items and
// destroys them when they are removed. It has no lock of its own: it is
// changed on the user-interface thread.

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "tours/Tour.h"

namespace qf {

class ProgressWindow;

// What the rest of the program tells the list. The Manager and the
// settings install theirs; the defaults know no selection and no search
// folders and read the tree states from the registry.
class TourListHooks {
 public:
  virtual ~TourListHooks() = default;
  // The item is about to be destroyed: the Manager's destination and
  // selection let go of it.
  virtual void Forget(TourMap& item) { (void)item; }
  // Name of the Manager's selected tour; empty when none.
  virtual WString SelectedTourName() { return {}; }
  // The Manager's SelectTour (null: none).
  virtual void SelectTour(Tour* tour) { (void)tour; }
  // The search folders of the settings, in order (the first nine count).
  virtual std::vector<WString> SearchFolders() { return {}; }
  // The Manager's tree state of a type: "TMan" (tours), "MMan" (maps),
  // "PMan" (cache lists) under the product key.
  virtual WString TreeState(std::uint8_t type);
};

inline constexpr int kTourMapTypes = 3;
inline constexpr std::size_t kMaxSearchFolders = 9;

class TourMapList {
 public:
  explicit TourMapList(TourListHooks* hooks = nullptr);
  // Destroys every item (and uninstalls itself when it is the installed
  // list, InstalledTourMapList).
  ~TourMapList();
  TourMapList(const TourMapList&) = delete;
  TourMapList& operator=(const TourMapList&) = delete;

  void SetHooks(TourListHooks* hooks);
  TourListHooks& Hooks() { return *hooks_; }

  TourMap* Head(std::uint8_t type) const { return type < kTourMapTypes ? heads_[type] : nullptr; }
  TourMap* Tail(std::uint8_t type) const { return type < kTourMapTypes ? tails_[type] : nullptr; }
  int Count(std::uint8_t type) const { return type < kTourMapTypes ? counts_[type] : 0; }
  // The items of a type in list order.
  std::vector<TourMap*> Items(std::uint8_t type) const;

  // Inserts at the head or the tail of the item's type and takes ownership.
  // False (ownership stays with the caller) for an unknown type or an item
  // already listed.
  bool Add(TourMap* item, bool atHead);
  // Case-insensitive lookups.
  TourMap* FindByName(std::uint8_t type, WStringView name) const;
  TourMap* FindByPath(std::uint8_t type, WStringView path) const;
  bool Contains(const TourMap* item) const;
  // The n-th item of a type, from 0.
  TourMap* Nth(std::uint8_t type, int n) const;
  // Clears the references to a listed item (Forget), unlinks and destroys
  // it. False, and nothing happens, for an item that is not listed or is in
  // use (destroying it would pull the file from under its writer).
  bool Remove(TourMap* item);
  // Removes every item of a type except those in use.
  void RemoveAll(std::uint8_t type);

  // Items in use are kept by RemoveAll and Remove: a tour a document is
  // writing (an import, the active cache list). Marks nest. These two may
  // be called from a worker (an import ending there).
  void SetInUse(const TourMap* item, bool inUse);
  bool IsInUse(const TourMap* item) const;

  // Stable sorts of one type: names ignoring case, dates as text.
  void SortByName(std::uint8_t type, bool ascending);
  void SortByDate(std::uint8_t type, bool ascending);

  // Rebuilds the list from the search folders and the files remembered
  // outside them (RememberedTourFiles.h), keeps the selection by name and
  // applies the Manager's folder visibility marks. owner: the window the
  // progress window belongs to (null: none).
  void Rescan(const void* owner = nullptr);
  // A list the user brought in (imported, opened): remembered for the next
  // scans unless it lies in a search folder.
  void RememberIfOutside(const Tour& tour);
  // Adds every "TUR" file below a folder (folders named "OSM..." skipped),
  // showing the progress.
  void ScanFolder(WStringView folder, const void* owner = nullptr);
  // Reads one tour file into the list (at the tail of its type); null when
  // it cannot be opened.
  Tour* ReadTourFile(WStringView path);
  // The legacy list of tours under the product key's "Tour" subkeys.
  void LoadRegistryTours();
  // Gives the tours without property header one (old file kept as
  // path + "_orig").
  void UpgradeHeaders();
  // length = the distance of a statistics walk, whole metres (tours only).
  static void ComputeLength(Tour& tour);
  void ComputeAllLengths();
  // Rescan, LoadRegistryTours, UpgradeHeaders.
  void StartupScan(const void* owner = nullptr);

  bool scanned = false;

 private:
  void Unlink(TourMap* item);
  void Relink(std::uint8_t type, const std::vector<TourMap*>& order);
  void ScanFolderIn(WString folder, ProgressWindow* progress, int& position);
  void ReadRememberedFiles(const std::vector<WString>& folders);
  void ApplyTreeState(std::uint8_t type, WStringView state);

  TourListHooks defaultHooks_;
  TourListHooks* hooks_ = &defaultHooks_;
  TourMap* heads_[kTourMapTypes] = {};
  TourMap* tails_[kTourMapTypes] = {};
  int counts_[kTourMapTypes] = {};
  mutable std::mutex inUseMutex_;
  std::unordered_map<const TourMap*, int> inUse_;
};

// The folder paths (labels joined by "\", without a leading backslash) that
// a Manager tree state string marks with v = "0".
std::vector<WString> HiddenFolders(WStringView state);
// Whether a device path lies in (or below) one of those folders.
bool InHiddenFolder(WStringView path, const std::vector<WString>& hidden);

}  // namespace qf
