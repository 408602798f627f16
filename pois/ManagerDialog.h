#pragma once
// The "Manager" sheet: the page "GeoCache" with the tree of the cache lists
// (folders of their paths, a check box per node for its visibility) and
// the item and folder menus, and the page "Settings" with the search
// paths and the language. The Manager keeps the page, the position and
// the tree state between openings.

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Text.h"

class QButtonGroup;
class QComboBox;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qf {

class Settings;
class Tour;
struct ManagerTreeNode;

class ManagerDialog final : public QDialog {
 public:
  // The commands of the two menus (the command numbers of the menus).
  enum ItemCommand {
    kItemSelected = 1,
    kItemRename = 3,
    kItemDelete = 4,
    kItemExport = 6,
    kItemMove = 9,
    kItemProperties = 11,
    kItemDescription = 12,
    kItemOnOff = 51
  };
  enum FolderCommand {
    kFolderOnOff = 1,
    kFolderSort = 4,
    kFolderExport = 5,
    kFolderDelete = 11,
    kFolderMove = 12,
    kFolderRename = 13
  };

  ManagerDialog(Settings& settings, QWidget* parent);
  ~ManagerDialog() override;

  QTabWidget* Tabs() const { return tabs_; }
  QTreeWidget* Tree() const { return tree_; }
  QComboBox* SearchPaths() const { return paths_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* SearchNewButton() const { return searchNew_; }
  QRadioButton* EnglishButton() const { return english_; }
  QRadioButton* GermanButton() const { return german_; }
  // The tree row of a node label path ("Storage Card", "Caches", "a").
  QTreeWidgetItem* Row(const QStringList& labels) const;
  // The menu a tap or Enter opened last (tests act on it while it is open).
  QMenu* OpenMenu() const { return menu_; }
  // Called with each menu before it runs (tests drive it from here).
  std::function<void(QMenu&)> onMenu;
  // The renaming dialog (the program's own; tests replace it): the name
  // in, the new name out, false when cancelled.
  std::function<bool(WString& name)> askName;
  // The tour's description dialog.
  std::function<void(Tour& tour)> showDescription;
  // The export of one list (the export command, writers run) and of a
  // folder's lists (the export dialog, then each list quietly).
  std::function<void(Tour& tour)> exportTour;
  std::function<void(const std::vector<Tour*>& tours, const WString& folder)> exportFolder;

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildTree();
  void FillRows(QTreeWidgetItem* parent, ManagerTreeNode& node);
  void SaveTree();
  void Rebuild();
  void CheckChanged(QTreeWidgetItem* row);
  void ShowChecks(QTreeWidgetItem* row);
  void Tapped(QTreeWidgetItem* row, bool fromKey, const QPoint& at);
  void ItemMenu(ManagerTreeNode& node, bool fromKey, const QPoint& at);
  void FolderMenu(ManagerTreeNode& node, bool fromKey, const QPoint& at);
  int RunMenu(QMenu& menu, const QPoint& at);
  void ShowPaths();
  void StorePaths();
  void LeaveSettingsPage();

  Settings& settings_;
  QTabWidget* tabs_;
  QTreeWidget* tree_;
  QComboBox* paths_;
  QPushButton* add_;
  QPushButton* searchNew_;
  QPushButton* localTime_;
  QRadioButton* english_;
  QRadioButton* german_;
  std::unique_ptr<ManagerTreeNode> root_;
  QMenu* menu_ = nullptr;
  bool filling_ = false;
  bool checkTapped_ = false;
  int lastPage_ = 0;
};

// Opens the sheet over owner, or nothing when it is open already (the
// Manager is busy); returns when it closes. configure: set up the sheet
// before it runs (the program's dialogs, tests).
void OpenManager(Settings& settings, QWidget* owner, const std::function<void(ManagerDialog&)>& configure = {});

}  // namespace qf
