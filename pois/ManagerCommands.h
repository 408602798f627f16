#pragma once
// What the commands of the Manager's "GeoCache" page do with the cache
// lists and their folders: rename, delete (asking whether the file goes
// too), move (to the folder the folder dialog gives), visibility, the
// selection, the properties text, and the sort order of the lists. The
// page rebuilds its tree from the tour list afterwards.
//
// User-interface thread only.

#include "platform/Text.h"
#include "pois/Manager.h"

namespace qf {

// Messages of the commands.
inline constexpr unsigned kDeleteFolderQuestionString = 40226;
inline constexpr unsigned kDeletingCaptionString = 41730;  // "Deleting"
// A list being recorded or imported cannot be removed: said instead of asking.
inline constexpr unsigned kListInUseString = 41840;
// The folder of the list being recorded is neither renamed nor deleted: said instead.
inline constexpr unsigned kFolderHoldsActiveListString = 41841;

// --- items -------------------------------------------------------------------------

// The item's new name (its file follows; a failure is reported by Rename).
void RenameListItem(TourMap& item, WStringView newName);
// Asks "Deleting" whether the file goes too (Yes, No, Cancel; No is the
// default). Yes and No remove the item from the list and its legacy
// registry entry; Yes also deletes the file. True when it was removed.
bool DeleteListItem(TourMap& item);
// The folder dialog from the Manager's last folder; on OK the file moves
// there and the lists are scanned again. True when it moved.
bool MoveListItem(TourMap& item);
// Visibility toggled and saved.
void ToggleListItem(TourMap& item);
// Selects the item (with its length), or unselects it when it is the
// selected one.
void ToggleSelectedItem(TourMap& item);
// The "Properties" box: the item's information text under its name.
void ShowItemProperties(TourMap& item);

// --- folders -----------------------------------------------------------------------

// The device path of a folder node: "\" and its labels from the top down.
WString FolderDevicePath(const ManagerTreeNode& folder);
// Renames the folder in its parent; the lists are scanned again. False
// when the folder could not be renamed (the files stay as they are).
bool RenameFolder(const ManagerTreeNode& folder, WStringView newName);
// Asks "Delete" (Yes, No); Yes deletes the folder with everything below it
// and scans again. True when it was deleted.
bool DeleteFolder(const ManagerTreeNode& folder);
// The folder dialog from the last folder; on OK every list below the
// folder moves there, keeping its path below the folder's parent; then a
// scan. True when the dialog ended with OK.
bool MoveFolder(const ManagerTreeNode& folder);
// Every check box below the folder takes the folder's new state.
void ToggleFolder(ManagerTreeNode& folder);
// The cache lists sorted by the next order of the cycle name ascending,
// name descending, date ascending, date descending (process-wide, starts
// with name ascending). Returns the order used (0 ... 3).
int SortCacheLists();
// Tests: the cycle starts again.
void ResetSortCycle();

// The lists of the items below a folder (in tree order).
std::vector<TourMap*> ItemsBelow(const ManagerTreeNode& folder);

}  // namespace qf
