#pragma once
// The roadbook list: the Manager's destination waypoints as a report list
// that fills the view area, one row per point, the columns of the list
// column words. The rows are not copied: the list asks the waypoint list
// for each cell. The destination guide keeps the destination's row focused
// and in sight; a tap on a row opens that point's description.

#include <functional>
#include <memory>

#include "views/PositionUpdate.h"
#include "views/QtView.h"
#include "settings/Settings.h"
#include "views/RoadbookColumns.h"

class QObject;
class QTableView;

namespace qf {

class CacheStatus;
class OptionWords;
class RoadbookModel;

class NavigationView : public QtView, public RoadbookFollower {
 public:
  NavigationView(QWidget* owner, OptionWords& words);
  ~NavigationView() override;

  WString GetName() const override;  // "Navigation View"
  void SetRect(const ViewRect& r) override;
  // Creates the list over the view area and fills it from the Manager.
  void Activate() override;
  // Destroys the list; the view area takes the focus.
  void Deactivate() override;
  void Paint(const ViewRect& update, QWidget* owner) override;
  void Invalidate(bool erase) override;
  // Up and down move the list's cursor; the rest is the main window's.
  bool OnKey(int key) override;

  // The Manager's list changed: the rows are read again.
  void Reload();
  // The cursor goes back to the first row (no row selected).
  void ResetCursor();
  // The field notes changed (a visit was logged): found caches are shown
  // with the found symbol.
  void RefreshFound();
  // The details and found state of the list shown (null while hidden).
  const CacheStatus* Status() const { return status_.get(); }

  // --- RoadbookFollower ---
  int SelectedIndex() const override { return selectedIndex_; }
  void SetSelectedIndex(int index) override { selectedIndex_ = index; }
  bool RefreshRequested() const override { return refreshRequest_; }
  void ClearRefreshRequest() override { refreshRequest_ = false; }
  void FollowDestination(const TourPoint& destination, int selected, bool refresh) override;

  // The list while the view is shown (null otherwise).
  QTableView* List() const { return list_; }
  const std::vector<RoadbookColumn>& Columns() const { return columns_; }
  int SortMode() const { return sortMode_; }
  // The entry of the selected row (null when none).
  const WaypointEntry* SelectedEntry() const;
  // The entry under the list's cursor (the row the user moved to or
  // tapped), else the selected one.
  const WaypointEntry* CursorEntry() const;

  int scale = 1;  // the frame's screen scale

  // A tap on a row: that point's description.
  std::function<void(const WaypointEntry& entry)> onRowTap;
  // Keys the list passes on (Return, Escape, Page Up and Down).
  std::function<void(int vk)> onKey;
  // A tap on a header that does not sort, and a double tap.
  std::function<void()> onToggleFullScreen;
  std::function<void()> onLeaveFullScreen;
  // The user dragged a column wider or narrower or to another place: the
  // list-column words hold the columns in their new order and widths (at
  // scale 1) and are to be stored.
  std::function<void(const std::vector<ListColumn>& columns)> onColumnsChanged;

 private:
  void DestroyList();
  void CreateList();
  void HeaderTapped(int section);
  void RowTapped(int row);
  void ShowSelection(bool scroll);
  void LoadStatus();
  void ApplyWidths();
  // The name column takes the room the other columns leave, never less
  // than its own width: no empty room right of the last column.
  void FitNameColumn();
  void SectionResized(int section, int newSize);
  // At the end of a header drag: the words take the columns as shown.
  void StoreColumns();
  int NameColumn() const;
  // The row of the Manager's destination, -1 when it is none of the rows.
  int DestinationRow() const;
  friend class RoadbookEvents;

  OptionWords& words_;
  QTableView* list_ = nullptr;
  std::unique_ptr<RoadbookModel> model_;
  std::unique_ptr<CacheStatus> status_;
  std::vector<RoadbookColumn> columns_;
  std::unique_ptr<QObject> events_;
  bool arranging_ = false;       // the view itself sizes or moves sections
  bool columnsChanged_ = false;  // by the user, since the last store
  int selectedIndex_ = -1;
  bool refreshRequest_ = false;
  int sortMode_ = 0;
};

}  // namespace qf
