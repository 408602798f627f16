/*
 * Shows the Manager sheet: a tree page of cache lists and folders, and a page of search paths,
 * local time and language. Rows of the tree carry pointers to ManagerTreeNode objects owned by
 * root_, so rows and nodes are always replaced together. Taps and Return open a menu whose command
 * goes to the functions of ManagerCommands, after which the tree is usually saved and built again.
 * A page stores its state when it is left, and done() does the same for the page showing at the
 * end. OpenManager runs the sheet modally and keeps a second one from opening.
 */
#include "pois/ManagerDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/LocalTimeDialog.h"
#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/ManagerCommands.h"
#include "pois/ManagerViews.h"
#include "pois/PoiStore.h"
#include "pois/QtDialogTexts.h"
#include "settings/Settings.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace qf {

namespace {

// The item data slot in which each row keeps the address of its node.
constexpr int kNodeRole = Qt::UserRole + 1;

// The pointer is valid only while root_ holds the tree the rows were filled from. A null row gives
// null, so results of itemAt and currentItem can be passed unchecked.
ManagerTreeNode* NodeOf(const QTreeWidgetItem* row) {
  return row != nullptr ? reinterpret_cast<ManagerTreeNode*>(row->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

// Always kMaxFolders entries, with unused slots empty, so two results can be compared slot by slot
// and a combo box index is also the index in settings.
std::vector<WString> CurrentPaths(const Settings& s) {
  std::vector<WString> paths(kMaxFolders);
  for (std::size_t i = 0; i < kMaxFolders && static_cast<int>(i) < s.folderCount; ++i) paths[i] = s.folders[i];
  return paths;
}

// The languages the sheet offers, in the order of its buttons.
constexpr const char16_t* kLanguageCodes[] = {u"", u"DEU"};

}  // namespace

// Builds both pages, but fills only the remembered one; the other is filled when its tab is
// chosen.
ManagerDialog::ManagerDialog(Settings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("Manager"));
  setWindowTitle(QStringLiteral("Manager"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  tabs_ = new QTabWidget(this);
  tabs_->setTabPosition(QTabWidget::South);
  layout->addWidget(tabs_, 1);

  // --- "GeoCache" ---
  tree_ = new QTreeWidget(tabs_);
  tree_->setObjectName(QStringLiteral("Tree"));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setUniformRowHeights(true);
  // The filter sees Return before the tree does, which gives the keyboard a way to the menus.
  tree_->installEventFilter(this);
  tabs_->addTab(tree_, DialogText(kStrGeoCachePage, u"GeoCache"));
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int) { CheckChanged(row); });
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row, int) {
    // A tap on a check box changes the item first and then also arrives here as a click.
    // CheckChanged has set the flag, so the click is swallowed and no menu opens.
    if (checkTapped_) {
      checkTapped_ = false;
      return;
    }
    Tapped(row, false, tree_->viewport()->mapToGlobal(tree_->visualItemRect(row).bottomLeft()));
  });
  auto folderIcon = [this](QTreeWidgetItem* row, bool open) {
    if (NodeOf(row) != nullptr && NodeOf(row)->IsFolder())
      row->setIcon(0, style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
  };
  // The helper is captured by value because it is a local of the constructor, and the signals come
  // long after that has returned.
  connect(tree_, &QTreeWidget::itemExpanded, this, [folderIcon](QTreeWidgetItem* row) { folderIcon(row, true); });
  connect(tree_, &QTreeWidget::itemCollapsed, this, [folderIcon](QTreeWidgetItem* row) { folderIcon(row, false); });

  // --- "Settings" ---
  auto* page = new QWidget(tabs_);
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(new QLabel(DialogText(kStrSearchPaths, u"Search Paths"), page), 0, 0, 1, 2);
  paths_ = new QComboBox(page);
  paths_->setObjectName(QStringLiteral("SearchPaths"));
  paths_->setEditable(true);
  // Typed text must not add entries: the box keeps one entry per folder slot, and the handler
  // below writes the text into the current one.
  paths_->setInsertPolicy(QComboBox::NoInsert);
  grid->addWidget(paths_, 1, 0, 1, 2);
  add_ = new QPushButton(DialogText(kStrAdd, u"Add"), page);
  add_->setObjectName(QStringLiteral("Add"));
  searchNew_ = new QPushButton(DialogText(kStrSearchNew, u"Search New"), page);
  searchNew_->setObjectName(QStringLiteral("SearchNew"));
  localTime_ = new QPushButton(DialogText(40166, u"Set Local Time"), page);
  localTime_->setObjectName(QStringLiteral("LocalTime"));
  grid->addWidget(add_, 2, 0);
  grid->addWidget(searchNew_, 2, 1);
  grid->addWidget(localTime_, 3, 0, 1, 2);
  auto* languages = new QGroupBox(DialogText(kStrLanguage, u"Language"), page);
  auto* lv = new QVBoxLayout(languages);
  english_ = new QRadioButton(DialogText(kStrEnglish, u"English"), languages);
  english_->setObjectName(QStringLiteral("English"));
  german_ = new QRadioButton(DialogText(kStrGerman, u"German"), languages);
  german_->setObjectName(QStringLiteral("German"));
  lv->addWidget(english_);
  lv->addWidget(german_);
  grid->addWidget(languages, 4, 0, 1, 2);
  grid->setRowStretch(5, 1);
  tabs_->addTab(page, DialogText(40182, u"Settings"));
  // The chosen folder replaces the path in the current slot; it does not append one. To add a
  // path, the user picks an empty slot first.
  connect(add_, &QPushButton::clicked, this, [this] {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Folder;
    request.title = LoadString(kSelectFolderTitle);
    request.folder = FromQ(paths_->currentText());
    const std::optional<FileDialogResult> chosen = ShowFileDialog(request);
    if (!chosen || chosen->path.empty()) return;
    // "\Storage Card\" is stored as "\Storage Card", while the root "\" stays as it is.
    WString folder = chosen->path;
    while (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
    paths_->setItemText(paths_->currentIndex(), ToQ(folder));
    paths_->setEditText(ToQ(folder));
    StorePaths();
  });
  connect(paths_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    paths_->setItemText(paths_->currentIndex(), paths_->currentText());
    StorePaths();
  });
  connect(searchNew_, &QPushButton::clicked, this, [this] {
    // Stored first, so that the scan already uses the paths on the page.
    StorePaths();
    if (TourMapList* list = InstalledTourMapList()) list->Rescan(nullptr);
  });
  connect(localTime_, &QPushButton::clicked, this, [this] { ShowLocalTimeDialog(&settings_, this); });

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(DialogText(kStrOk, u"OK"), QDialogButtonBox::AcceptRole)->setObjectName("Ok");
  buttons->addButton(DialogText(kStrCancel, u"Cancel"), QDialogButtonBox::RejectRole)->setObjectName("Cancel");
  for (QAbstractButton* b : buttons->buttons()) static_cast<QPushButton*>(b)->setAutoDefault(false);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The remembered page; the other page's state is taken up when it shows.
  Manager& manager = Manager::Instance();
  // Taken before the user can change anything; done() compares with it to decide whether a scan is
  // needed.
  manager.pathsSnapshot = CurrentPaths(settings_);
  lastPage_ = manager.startPage == 1 ? 1 : 0;
  tabs_->setCurrentIndex(lastPage_);
  if (lastPage_ == 0)
    BuildTree();
  else
    ShowPaths();
  // Connected only after the first page was set, or that call would count as leaving a page. The
  // signal comes when the new page is already current, so lastPage_ is what tells which one was
  // left.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int now) {
    if (lastPage_ == 0) SaveTree();
    if (lastPage_ == 1) LeaveSettingsPage();
    lastPage_ = now;
    Manager::Instance().startPage = now;
    if (now == 0)
      BuildTree();
    else
      ShowPaths();
  });

  // A narrow screen shows the sheet over the whole window; elsewhere it
  // comes back where it was left.
  const QScreen* screen =
      parent != nullptr && parent->screen() != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  // With 320 pixels both left and top become 0; with 240, also assumed when there is no screen,
  // left becomes 0 and top stays; a wider screen than 320 changes neither.
  manager.FitSheetToScreen(screen != nullptr ? screen->size().width() : 240);
  PlaceShellDialog(*this, parent, DialogSize::Large);
  // Before the first close there is no position worth restoring. The stored one is relative to the
  // owner's window, so the sheet follows when that window has moved.
  if (manager.closedOnce && parent != nullptr && !isMaximized() && screen != nullptr &&
      screen->size().width() > kNarrowScreenWidth)
    move(parent->window()->mapToGlobal(QPoint(manager.sheetLeft, manager.sheetTop)));
}

ManagerDialog::~ManagerDialog() = default;

// --- the tree ---

void ManagerDialog::BuildTree() {
  // Filling sets check states, which sends itemChanged; the flag keeps CheckChanged from taking
  // these for taps.
  filling_ = true;
  // The rows go before the nodes, because they hold pointers to them.
  tree_->clear();
  root_.reset();
  TourMapList* list = InstalledTourMapList();
  if (list == nullptr) {
    filling_ = false;
    return;
  }
  root_ = BuildCacheListTree(*list);
  // Applied before the rows are made, since FillRows copies the check and expansion marks from the
  // nodes.
  ManagerTreeNode* first = ApplyTreeState(*root_, ParseTreeState(Manager::ReadTreeState(kTourMapCacheList)));
  for (auto& child : root_->children) FillRows(nullptr, *child);
  filling_ = false;
  if (first != nullptr) {
    // The first visible node named by the saved state is put at the top again; without one, the
    // remembered scroll position serves.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
      if (NodeOf(*it) == first) tree_->scrollToItem(*it, QAbstractItemView::PositionAtTop);
  } else {
    tree_->verticalScrollBar()->setValue(Manager::Instance().topIndex);
  }
  // Applying the state can have made items invisible, so the views are drawn again.
  CurrentManagerViews().RedrawFrame();
}

// Makes the row of a node and, recursively, those of its children; a null parent gives a top-level
// row.
void ManagerDialog::FillRows(QTreeWidgetItem* parent, ManagerTreeNode& node) {
  auto* row = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
  row->setText(0, ToQ(node.text));
  row->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
  row->setCheckState(0, node.checked ? Qt::Checked : Qt::Unchecked);
  if (node.IsFolder()) {
    row->setIcon(0, style()->standardIcon(node.expanded ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
  } else {
    row->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
  }
  for (auto& child : node.children) FillRows(row, *child);
  // Expanded last, when the child rows exist.
  if (node.IsFolder()) row->setExpanded(node.expanded);
}

void ManagerDialog::SaveTree() {
  // Without nodes there is nothing to describe, and the state saved earlier must not be replaced
  // by an empty one.
  if (!root_) return;
  // While the sheet is open only the rows know what the user expanded or collapsed, so this is
  // copied back before the nodes are captured.
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if (ManagerTreeNode* node = NodeOf(*it)) node->expanded = (*it)->isExpanded();
  // A point just inside the top left corner of the viewport hits the topmost visible row; in an
  // empty tree it hits none and first is null.
  const ManagerTreeNode* first = NodeOf(tree_->itemAt(2, 2));
  Manager::SaveTreeState(kTourMapCacheList, SerialiseTreeState(CaptureTreeState(*root_, first)));
  Manager::Instance().topIndex = tree_->verticalScrollBar()->value();
}

// Expansion and scroll position survive through the saved state, which BuildTree reads back. All
// nodes and rows are new afterwards, so no pointer or reference to an old one may be used.
void ManagerDialog::Rebuild() {
  SaveTree();
  BuildTree();
}

// Finds a row by its labels from the top down, such as "Storage Card", "Caches". It compares the
// nodes' labels, not the shown texts, which carry storage figures or marks. An empty list or a
// label without a match gives null.
QTreeWidgetItem* ManagerDialog::Row(const QStringList& labels) const {
  QTreeWidgetItem* found = nullptr;
  for (const QString& label : labels) {
    const int count = found != nullptr ? found->childCount() : tree_->topLevelItemCount();
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < count && next == nullptr; ++i) {
      QTreeWidgetItem* child = found != nullptr ? found->child(i) : tree_->topLevelItem(i);
      if (NodeOf(child) != nullptr && ToQ(NodeOf(child)->label) == label) next = child;
    }
    if (next == nullptr) return nullptr;
    found = next;
  }
  return found;
}

// The rows below follow their nodes' check boxes.
void ManagerDialog::ShowChecks(QTreeWidgetItem* row) {
  for (int i = 0; i < row->childCount(); ++i) {
    QTreeWidgetItem* child = row->child(i);
    if (ManagerTreeNode* n = NodeOf(child)) child->setCheckState(0, n->checked ? Qt::Checked : Qt::Unchecked);
    ShowChecks(child);
  }
}

void ManagerDialog::CheckChanged(QTreeWidgetItem* row) {
  if (filling_) return;
  ManagerTreeNode* node = NodeOf(row);
  if (node == nullptr) return;
  // Other changes of the row (its icon) are no tap on the check box.
  const bool checked = row->checkState(0) == Qt::Checked;
  if (checked == node->checked) return;
  checkTapped_ = true;
  // The check states set below would otherwise call this method again.
  filling_ = true;
  if (!SetNodeChecked(*node, checked)) {
    // A folder above is switched off: the tap is undone.
    row->setCheckState(0, node->checked ? Qt::Checked : Qt::Unchecked);
  } else {
    ShowChecks(row);
  }
  filling_ = false;
  // Visibility of one or many items may have changed, and the views show it.
  CurrentManagerViews().RedrawFrame();
}

bool ManagerDialog::eventFilter(QObject* watched, QEvent* e) {
  if (watched == tree_ && e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && tree_->currentItem() != nullptr) {
      QTreeWidgetItem* row = tree_->currentItem();
      Tapped(row, true, tree_->viewport()->mapToGlobal(tree_->visualItemRect(row).bottomLeft()));
      // Consumed, so that Return does not also reach the tree or a button of the dialog.
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void ManagerDialog::Tapped(QTreeWidgetItem* row, bool fromKey, const QPoint& at) {
  ManagerTreeNode* node = NodeOf(row);
  if (node == nullptr) return;
  if (node->IsFolder())
    FolderMenu(*node, fromKey, at);
  else
    ItemMenu(*node, fromKey, at);
}

// Runs the menu modally and returns the chosen command, or 0 when it was dismissed; a command
// numbered 0 could therefore not be told from that. menu_ is set only while the menu is up, and
// onMenu is called before exec blocks.
int ManagerDialog::RunMenu(QMenu& menu, const QPoint& at) {
  menu_ = &menu;
  if (onMenu) onMenu(menu);
  QAction* chosen = menu.exec(at);
  menu_ = nullptr;
  return chosen != nullptr ? chosen->data().toInt() : 0;
}

// The item belongs to the tour list, the node to root_. Commands that can change the list or its
// marks end in Rebuild, which destroys the node, so nothing may touch it after that call.
void ManagerDialog::ItemMenu(ManagerTreeNode& node, bool fromKey, const QPoint& at) {
  TourMap& item = *node.item;
  auto* tour = dynamic_cast<Tour*>(&item);
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("ItemMenu"));
  auto add = [&menu](unsigned id, const char16_t* text, int command) {
    QAction* a = menu.addAction(DialogText(id, text));
    a->setData(command);
    return a;
  };
  add(kStrRename, u"Rename", kItemRename);
  add(kStrDelete, u"Delete", kItemDelete);
  add(kStrMove, u"Move", kItemMove);
  menu.addSeparator();
  // Offered only from the keyboard; with a tap the check box itself can be hit.
  if (fromKey) add(kStrOnOff, u"On/Off", kItemOnOff);
  QAction* selected = add(kStrSelected, u"Selected", kItemSelected);
  selected->setCheckable(true);
  selected->setChecked(tour != nullptr && Manager::Instance().selectedTour == tour);
  add(kStrExport, u"Export", kItemExport);
  add(40218, u"Description", kItemDescription)->setEnabled(tour != nullptr && tour->version >= 9);
  add(kStrProperties, u"Properties", kItemProperties);
  switch (RunMenu(menu, at)) {
    case kItemRename: {
      // askName edits the copy and returns whether to go on; when it is unset or returns false the
      // item keeps its name.
      WString name = item.name;
      if (askName && askName(name)) RenameListItem(item, name);
      Rebuild();
      break;
    }
    case kItemDelete:
      DeleteListItem(item);
      Rebuild();
      break;
    case kItemMove:
      MoveListItem(item);
      Rebuild();
      break;
    case kItemOnOff:
      ToggleListItem(item);
      Rebuild();
      break;
    case kItemSelected:
      ToggleSelectedItem(item);
      Rebuild();
      break;
    case kItemExport:
      // Export leaves the tree as it is, so no rebuild follows.
      if (tour != nullptr && exportTour) exportTour(*tour);
      break;
    case kItemDescription:
      if (tour != nullptr) {
        if (showDescription)
          showDescription(*tour);
        else
          CurrentManagerViews().ShowTourDescription(*tour);
      }
      // Needed because showing a description may have changed what the item's label says.
      Rebuild();
      break;
    case kItemProperties: ShowItemProperties(item); break;
    default: break;
  }
}

// Built like the item menu; here too the node is gone after Rebuild.
void ManagerDialog::FolderMenu(ManagerTreeNode& node, bool fromKey, const QPoint& at) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("FolderMenu"));
  auto add = [&menu](unsigned id, const char16_t* text, int command) {
    QAction* a = menu.addAction(DialogText(id, text));
    a->setData(command);
    return a;
  };
  add(kStrRename, u"Rename", kFolderRename);
  add(kStrDelete, u"Delete", kFolderDelete);
  add(kStrMove, u"Move", kFolderMove);
  menu.addSeparator();
  if (fromKey) add(kStrOnOff, u"On/Off", kFolderOnOff);
  add(kStrExport, u"Export", kFolderExport);
  add(kStrSort, u"Sort", kFolderSort);
  switch (RunMenu(menu, at)) {
    case kFolderRename: {
      // Starts from the bare label, since a top node's text also has the storage figures, which
      // are no part of the folder's name.
      WString name = node.label;
      if (askName && askName(name)) RenameFolder(node, name);
      Rebuild();
      break;
    }
    case kFolderDelete:
      DeleteFolder(node);
      Rebuild();
      break;
    case kFolderMove:
      MoveFolder(node);
      Rebuild();
      break;
    case kFolderOnOff:
      ToggleFolder(node);
      Rebuild();
      break;
    case kFolderExport: {
      // Only Tours below the folder are exported, at every depth; a folder without one does
      // nothing.
      std::vector<Tour*> tours;
      for (TourMap* item : ItemsBelow(node))
        if (auto* tour = dynamic_cast<Tour*>(item)) tours.push_back(tour);
      if (exportFolder && !tours.empty()) exportFolder(tours, FolderDevicePath(node));
      break;
    }
    case kFolderSort:
      // Sorts all cache lists, not just those below this folder, and each use moves on to the next
      // order. Folders stay sorted by label.
      SortCacheLists();
      Rebuild();
      break;
    default: break;
  }
}

// --- the settings page ---

void ManagerDialog::ShowPaths() {
  const std::vector<WString> paths = CurrentPaths(settings_);
  // Refilling the box must not send its change signals as if the user had chosen something.
  const QSignalBlocker block(paths_);
  paths_->clear();
  for (const WString& p : paths) paths_->addItem(ToQ(p));
  paths_->setCurrentIndex(0);
  const bool german = EqualsNoCase(settings_.language, u"DEU");
  english_->setChecked(!german);
  german_->setChecked(german);
}

// The count reaches to the last slot in use, and gaps before it are kept: "A", "", "B", "" gives
// 3, and four empty slots give 0. The folders are saved at once, without waiting for the sheet to
// close.
void ManagerDialog::StorePaths() {
  int count = 0;
  for (int i = 0; i < paths_->count() && i < static_cast<int>(kMaxFolders); ++i) {
    settings_.folders[static_cast<std::size_t>(i)] = FromQ(paths_->itemText(i));
    if (!paths_->itemText(i).isEmpty()) count = i + 1;
  }
  settings_.folderCount = count;
  settings_.SaveFolders();
}

// Takes up the language buttons only when the page is left; an unchanged choice returns before
// anything is written.
void ManagerDialog::LeaveSettingsPage() {
  const WString code = german_->isChecked() ? WString(kLanguageCodes[1]) : WString(kLanguageCodes[0]);
  if (code == settings_.language) return;
  settings_.language = code;
  Manager::Instance().SetLanguage(code);
}

// --- closing ---

void ManagerDialog::done(int result) {
  Manager& manager = Manager::Instance();
  // Only the current page is still unsaved, as the other one was stored when it was left. The tree
  // is saved before the scan below, while its nodes still match the list.
  if (tabs_->currentIndex() == 0) SaveTree();
  if (tabs_->currentIndex() == 1) LeaveSettingsPage();
  manager.startPage = tabs_->currentIndex();
  if (parent() != nullptr) {
    const QPoint at = parentWidget()->window()->mapFromGlobal(pos());
    // A sheet as wide as its owner was placed to cover it, so its position is not remembered.
    // Otherwise negative offsets become 0: a sheet at x 90 over a window starting at x 100 is
    // stored as 0.
    if (width() < parentWidget()->window()->width()) {
      manager.sheetLeft = std::max(0, at.x());
      manager.sheetTop = std::max(0, at.y());
    }
  }
  // Scanning is slow enough to be worth avoiding when the slots equal those at opening.
  if (CurrentPaths(settings_) != manager.pathsSnapshot) {
    if (TourMapList* list = InstalledTourMapList()) list->Rescan(nullptr);
    PoiStore::Instance().ScanSymbols();
  }
  settings_.SaveAll(false);
  // Does nothing if LeaveSettingsPage has just applied the same code.
  manager.SetLanguage(settings_.language);
  CurrentManagerViews().RedrawFrame();
  manager.closedOnce = true;
  manager.busy = false;
  QDialog::done(result);
}

void OpenManager(Settings& settings, QWidget* owner, const std::function<void(ManagerDialog&)>& configure) {
  Manager& manager = Manager::Instance();
  // exec runs its own event loop, in which the command to open the sheet can arrive again.
  if (manager.busy) return;
  manager.busy = true;
  manager.openCount = 0;
  ManagerDialog sheet(settings, owner);
  // The page is already filled at this point; the caller sets its callbacks, such as askName and
  // exportTour, before the user can reach a menu.
  if (configure) configure(sheet);
  sheet.exec();
  manager.busy = false;
}

}  // namespace qf
