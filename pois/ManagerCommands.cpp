/*
 * Carries out the list and folder commands on the installed TourMapList, the Manager singleton and
 * the file system. A folder command works from a tree node: the node's labels give the device
 * path, its leaves the items concerned. Moves read their target from the Manager's lastFolder,
 * which ChooseFolder sets first. Folder renames, confirmed folder deletions and moves end in a
 * rescan, so the caller must build its tree anew before using the nodes again. When the list being
 * recorded gets a new path, that path is stored again.
 */
#include "pois/ManagerCommands.h"

#include "platform/FolderTree.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/CacheList.h"
#include "tours/TourCompanions.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace qf {

namespace {

// The order the next sort will use, 0 to 3. It is shared by the whole process and so outlives the
// sheet.
int& SortCycle() {
  static int next = 0;
  return next;
}

// The part before the last backslash, without it: "\Card\Caches" gives "\Card", while "\Card"
// gives an empty string, so that adding "\" and a name still forms a top-level path.
WString DirectoryOf(WStringView path) {
  const std::size_t cut = path.rfind(u'\\');
  return cut == WStringView::npos ? WString() : WString(path.substr(0, cut));
}

void Rescan() {
  if (TourMapList* list = InstalledTourMapList()) list->Rescan(nullptr);
}

// The folder dialog from the Manager's last folder; the choice becomes it.
bool ChooseFolder() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Folder;
  request.title = LoadString(kSelectFolderTitle);
  request.folder = Manager::Instance().lastFolder;
  const std::optional<FileDialogResult> chosen = ShowFileDialog(request);
  // A cancelled dialog leaves lastFolder untouched; callers can stop here with nothing to undo.
  if (!chosen || chosen->path.empty()) return false;
  // Trailing backslashes go because the move commands add their own; a lone "\" keeps its one
  // character.
  WString folder = chosen->path;
  while (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
  Manager::Instance().lastFolder = folder;
  return true;
}

// Visits a node before its children, which gives the items in the order the tree shows them.
void CollectItems(const ManagerTreeNode& node, std::vector<TourMap*>& out) {
  if (node.item) out.push_back(node.item);
  for (const auto& child : node.children) CollectItems(*child, out);
}

}  // namespace

void RenameListItem(TourMap& item, WStringView newName) {
  item.Rename(newName);
  // Renaming moves the file, so the stored path of the list being recorded has to follow it.
  if (&item == ActiveCacheListTour()) StoreActiveCacheListPath();
}

bool DeleteListItem(TourMap& item) {
  TourMapList* list = InstalledTourMapList();
  // Asked before the question, so that the user is not offered a deletion that would be refused.
  if (list != nullptr && list->IsInUse(&item)) {
    MessageBoxRequest busy;
    busy.text = FormatText(LoadString(kListInUseString), {item.name});
    busy.caption = LoadString(kDeletingCaptionString);
    if (busy.caption.empty()) busy.caption = u"Deleting";
    busy.icon = MessageIcon::Information;
    ShowMessage(busy);
    return false;
  }
  MessageBoxRequest ask;
  ask.text = FormatText(LoadString(40168), {item.path});
  ask.caption = LoadString(kDeletingCaptionString);
  if (ask.caption.empty()) ask.caption = u"Deleting";
  ask.buttons = MessageButtons::YesNoCancel;
  ask.icon = MessageIcon::Question;
  ask.defaultButton = 1;
  const MessageAnswer answer = ShowMessage(ask);
  if (answer != MessageAnswer::Yes && answer != MessageAnswer::No) return false;
  // Checked again because the list may have come into use while the message box was open.
  if (list == nullptr || list->IsInUse(&item)) return false;
  // Copied now, since the item must not be read once Remove has taken it out of the list.
  const WString path = item.path;
  DeleteLegacyTourEntry(item.name);
  if (!list->Remove(&item)) return false;
  // The companion files go only after the tour's own file was really deleted.
  if (answer == MessageAnswer::Yes && Services().files && Files().DeleteFile(path)) DeleteTourCompanions(path);
  return true;
}

bool MoveListItem(TourMap& item) {
  if (!ChooseFolder()) return false;
  // MoveTo takes the target as a path whose folder is the target.
  const bool moved = item.MoveTo(DirectoryOf(item.path), Manager::Instance().lastFolder + u"\\");
  if (moved && &item == ActiveCacheListTour()) StoreActiveCacheListPath();
  Rescan();
  return moved;
}

void ToggleListItem(TourMap& item) {
  item.SetVisible(item.visible ? 0 : 1, true);
  // Only a Tour has properties of its own to save; other map items end with SetVisible.
  if (auto* tour = dynamic_cast<Tour*>(&item)) SaveProperties(*tour);
}

void ToggleSelectedItem(TourMap& item) {
  Manager& manager = Manager::Instance();
  auto* tour = dynamic_cast<Tour*>(&item);
  if (tour == nullptr) return;
  if (manager.selectedTour == tour) {
    manager.SelectTour(nullptr);
    return;
  }
  // The length is computed before the selection, so the views find it ready when SelectTour shows
  // the tour.
  TourMapList::ComputeLength(*tour);
  manager.SelectTour(tour);
}

void ShowItemProperties(TourMap& item) {
  MessageBoxRequest box;
  box.text = item.InfoText();
  box.caption = item.name;
  ShowMessage(box);
}

WString FolderDevicePath(const ManagerTreeNode& folder) { return u"\\" + folder.FolderPath(); }

namespace {

// The list being recorded below folder, or null. Its file is written while
// the list is open: the folder keeps its name and place until it is closed.
const Tour* ActiveListBelow(const ManagerTreeNode& folder) {
  if (const Tour* active = ActiveCacheListTour()) {
    for (TourMap* item : ItemsBelow(folder))
      if (item == active) return active;
  }
  return nullptr;
}

void TellFolderHoldsActiveList(const Tour& active, const WString& caption) {
  MessageBoxRequest box;
  box.text = FormatText(LoadString(kFolderHoldsActiveListString), {active.name});
  box.caption = caption;
  box.icon = MessageIcon::Information;
  ShowMessage(box);
}

}  // namespace

bool RenameFolder(const ManagerTreeNode& folder, WStringView newName) {
  if (const Tour* active = ActiveListBelow(folder)) {
    TellFolderHoldsActiveList(*active, LoadString(kRenameTitle));
    return false;
  }
  // A backslash in the name would make the rename a move to another folder; the other characters
  // are not allowed in file names.
  if (!Services().files || newName.empty() || newName.find_first_of(u"\\/:*?\"<>|") != WStringView::npos) return false;
  const WString from = FolderDevicePath(folder);
  // Renaming "\Card\Old" to "New" moves it to "\Card\New".
  const WString to = DirectoryOf(from) + u"\\" + WString(newName);
  const bool ok = static_cast<bool>(Files().MoveFile(from, to));
  Rescan();
  return ok;
}

bool DeleteFolder(const ManagerTreeNode& folder) {
  if (const Tour* active = ActiveListBelow(folder)) {
    TellFolderHoldsActiveList(*active, LoadString(40117));
    return false;
  }
  const WString path = FolderDevicePath(folder);
  MessageBoxRequest ask;
  ask.text = FormatText(LoadString(kDeleteFolderQuestionString), {path});
  ask.caption = LoadString(40117);
  ask.buttons = MessageButtons::YesNo;
  ask.icon = MessageIcon::Question;
  if (ShowMessage(ask) != MessageAnswer::Yes || !Services().files) return false;
  {
    WaitCursorScope wait;
    DeleteFolderTree(Files(), path);
  }
  Rescan();
  return true;
}

bool MoveFolder(const ManagerTreeNode& folder) {
  if (!ChooseFolder()) return false;
  // The parent, not the folder itself, is the base of the move: with "\Card\Caches" moved to
  // "\New", the base "\Card" keeps "Caches" in the new path.
  const WString parent = DirectoryOf(FolderDevicePath(folder));
  {
    WaitCursorScope wait;
    for (TourMap* item : ItemsBelow(folder)) item->MoveTo(parent, Manager::Instance().lastFolder + u"\\");
  }
  // Must run before the rescan, while the node's item pointers still belong to the list as it was
  // moved.
  if (ActiveListBelow(folder) != nullptr) StoreActiveCacheListPath();
  Rescan();
  return true;
}

void ToggleFolder(ManagerTreeNode& folder) { SetNodeChecked(folder, !folder.checked); }

int SortCacheLists() {
  const int order = SortCycle();
  // Advances even when no list is installed; after 3 it returns to 0.
  SortCycle() = (order + 1) % 4;
  if (TourMapList* list = InstalledTourMapList()) {
    if (order < 2)
      list->SortByName(kTourMapCacheList, order == 0);
    else
      list->SortByDate(kTourMapCacheList, order == 2);
  }
  return order;
}

void ResetSortCycle() { SortCycle() = 0; }

std::vector<TourMap*> ItemsBelow(const ManagerTreeNode& folder) {
  std::vector<TourMap*> items;
  CollectItems(folder, items);
  return items;
}

}  // namespace qf
