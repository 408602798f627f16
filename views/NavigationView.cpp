/*
 * Shows the destination's waypoint list as a table with sortable, movable and resizable columns.
 * The table exists between Activate and Deactivate; its model reads the Manager's list, the view's
 * columns and the cache status in place, so changing those and then telling the model is enough.
 * User changes to the header set a flag, and StoreColumns later writes widths and order back to
 * the option words. The flag arranging_ marks the program's own header changes, which must not be
 * taken for the user's.
 */
#include "views/NavigationView.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <map>
#include <string>

#include "gps/GpsFix.h"
#include "io/CacheStatus.h"
#include "pois/Manager.h"
#include "pois/QtSymbolImage.h"
#include "settings/OptionWords.h"

namespace qf {

namespace {

QString ToQString(const WString& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

GeoPoint Here() {
  const GpsPosition& p = CurrentFix().position;
  return GeoPoint{p.longitude, p.latitude};
}

// This is the Manager's own list and not a copy: sorting it here reorders it for its other users
// too, and row numbers kept from before no longer fit.
WaypointList& Shown() { return Manager::Instance().destinationWaypoints; }

constexpr int kVkReturn = 13;
constexpr int kVkEscape = 27;
constexpr int kVkPageUp = 33;
constexpr int kVkPageDown = 34;
constexpr int kVkUp = 38;
constexpr int kVkDown = 40;

}  // namespace

// The cells, asked for one by one: nothing of the list is copied.
class RoadbookModel final : public QAbstractTableModel {
 public:
  // Holds references to the view's members, the status even as a reference to its pointer. The
  // view can therefore replace their contents without making a new model, but they must outlive
  // it.
  RoadbookModel(const std::vector<RoadbookColumn>& columns, const std::unique_ptr<CacheStatus>& status, int scale)
      : columns_(columns), status_(status), scale_(scale) {}

  // A table has no child rows, so a valid parent gets 0.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(Shown().Count());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if ((role != Qt::DisplayRole && role != Qt::DecorationRole) || !index.isValid()) return {};
    const WaypointEntry* entry = WaypointAt(Shown(), static_cast<std::size_t>(index.row()));
    if (entry == nullptr || index.column() >= static_cast<int>(columns_.size())) return {};
    const int type = columns_[static_cast<std::size_t>(index.column())].type;
    if (role == Qt::DecorationRole) {
      // The symbol column shows the symbol's picture (a found cache's is
      // the found symbol), which a narrow column still shows whole.
      if (type != kRoadbookSymbol) return {};
      const std::string symbol =
          status_ ? status_->DisplaySymbol(entry->ref.offset, entry->point.lat, entry->point.lon, entry->ref.symbol)
                  : entry->ref.symbol;
      // Scaled pictures are kept by symbol name, so rows with the same symbol share one and
      // repaints do not scale again.
      auto it = icons_.find(symbol);
      if (it == icons_.end()) {
        const QImage image = SymbolImageNamed(symbol);
        it = icons_.emplace(symbol, QPixmap::fromImage(image.scaled(16 * scale_, 16 * scale_, Qt::KeepAspectRatio,
                                                                    Qt::SmoothTransformation)))
                 .first;
      }
      return it->second;
    }
    // Position and units are read at the moment of asking. CellsChanged is therefore enough after
    // a new fix.
    return ToQString(RoadbookCell(columns_[static_cast<std::size_t>(index.column())].type, *entry, Here(),
                                  CurrentFormatSettings(), status_.get()));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
    // The unit headers follow a change of units as the cells do.
    const RoadbookColumn& c = columns_[static_cast<std::size_t>(section)];
    if (c.type == kRoadbookDistance) return ToQString(UnitName(CurrentFormatSettings()));
    if (c.type == kRoadbookToNext) return ToQString(UnitDeltaLabel(CurrentFormatSettings()));
    return ToQString(c.header);
  }
  // For changed rows, order or columns. The table loses its current row and selection by this, so
  // callers set them again where they are wanted.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  // Refreshes texts while selection and scroll position stay. The checks keep an empty table from
  // announcing a range that ends at -1.
  void CellsChanged() {
    if (columnCount({}) > 0) Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount({}) - 1);
    if (rowCount({}) > 0 && columnCount({}) > 0)
      Q_EMIT dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1), {Qt::DisplayRole});
  }

 private:
  const std::vector<RoadbookColumn>& columns_;
  const std::unique_ptr<CacheStatus>& status_;
  int scale_;
  mutable std::map<std::string, QPixmap> icons_;
};

// What the list and its header do that the view follows: the list's
// width changes (a rotation, a scroll bar coming or going) and the end of
// a drag on the header.
class RoadbookEvents final : public QObject {
 public:
  explicit RoadbookEvents(NavigationView& view) : view_(view) {}
  // Returns false on each path: the filter just watches, and the widgets still handle the events
  // themselves.
  bool eventFilter(QObject* watched, QEvent* event) override {
    QTableView* list = view_.list_;
    if (list == nullptr) return false;
    if (watched == list->viewport() && event->type() == QEvent::Resize) {
      view_.FitNameColumn();
    } else if (watched == list->horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonRelease) {
      // After the header has taken the release (a move ends there).
      QMetaObject::invokeMethod(
          list,
          [this] {
            // The list is the context of this queued call, so Qt drops the call if the list is
            // deleted first. A release without a drag finds the flag unset and stores nothing.
            if (view_.columnsChanged_) view_.StoreColumns();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  NavigationView& view_;
};

NavigationView::NavigationView(QWidget* owner, OptionWords& words) : QtView(owner), words_(words) {}

// The list is deleted while the members it uses, such as the model and the event filter, are still
// whole.
NavigationView::~NavigationView() { DestroyList(); }

// The list's viewports still send events to the filter while the list is
// being destroyed; with list_ already cleared the filter leaves them alone
// instead of calling into a half-destroyed view.
void NavigationView::DestroyList() {
  QTableView* doomed = list_;
  list_ = nullptr;
  delete doomed;
}

// Without a destination list there is no status, and the model falls back to the symbols stored in
// the entries.
void NavigationView::LoadStatus() {
  const Tour* tour = Manager::Instance().destinationTour;
  if (tour == nullptr) {
    status_.reset();
    return;
  }
  // The columns show the short fields only: hints and logs stay in the file.
  status_ = std::make_unique<CacheStatus>(tour->path, FieldNotesLocation(), false);
}

// The model exists just while the table does. With a status at hand only the field notes are read
// again; otherwise a full load is tried.
void NavigationView::RefreshFound() {
  if (model_ == nullptr) return;
  if (status_ != nullptr)
    status_->ReloadFieldNotes();
  else
    LoadStatus();
  model_->CellsChanged();
}

WString NavigationView::GetName() const { return u"Navigation View"; }

void NavigationView::SetRect(const ViewRect& r) {
  QtView::SetRect(r);
  if (list_ != nullptr) list_->setGeometry(0, 0, width, height);
}

// Columns and status are filled before the model that refers to them is attached. The first widths
// are set before the signals are connected.
void NavigationView::CreateList() {
  const Tour* tour = Manager::Instance().destinationTour;
  columns_ = RoadbookColumns(words_, tour != nullptr ? WStringView(tour->name) : WStringView());
  LoadStatus();
  model_ = std::make_unique<RoadbookModel>(columns_, status_, scale);
  list_ = new QTableView(window);
  list_->setObjectName(QStringLiteral("Roadbook"));
  list_->setModel(model_.get());
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  list_->setWordWrap(false);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The hardware keys belong to the main window; it hands the list its own.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(24 * scale);
  list_->horizontalHeader()->setSectionsMovable(true);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->horizontalHeader()->setStretchLastSection(false);
  ApplyWidths();
  // The focused row: white on green.
  list_->setStyleSheet(
      QStringLiteral("QTableView { background: white; color: black; gridline-color: #c0c0c0; }"
                     "QTableView::item:selected { background: rgb(0, 128, 0); color: white; }"));
  // These connections use the list as context and so end with it; no lambda can run after
  // DestroyList.
  QObject::connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, list_,
                   [this](int section) { HeaderTapped(section); });
  QObject::connect(list_->horizontalHeader(), &QHeaderView::sectionResized, list_,
                   [this](int section, int, int newSize) { SectionResized(section, newSize); });
  QObject::connect(list_->horizontalHeader(), &QHeaderView::sectionMoved, list_, [this] {
    if (!arranging_) columnsChanged_ = true;
  });
  events_ = std::make_unique<RoadbookEvents>(*this);
  list_->viewport()->installEventFilter(events_.get());
  list_->horizontalHeader()->viewport()->installEventFilter(events_.get());
  QObject::connect(list_, &QTableView::clicked, list_, [this](const QModelIndex& i) { RowTapped(i.row()); });
  QObject::connect(list_, &QTableView::doubleClicked, list_, [this](const QModelIndex&) {
    if (onLeaveFullScreen) onLeaveFullScreen();
  });
}

void NavigationView::Activate() {
  if (list_ == nullptr) CreateList();
  list_->setGeometry(0, 0, width, height);
  // Sorted before the model is reset and before the destination's row is looked up, since that row
  // number holds for the new order only.
  SortRoadbook(Shown(), sortMode_, Here(), status_.get());
  model_->Reset();
  ApplyWidths();
  // The destination's row is focused at once: the guide moves the focus
  // only when the receiver moves, and someone standing at a cache opens
  // the list too.
  selectedIndex_ = DestinationRow();
  list_->show();
  list_->raise();
  ShowSelection(true);
}

// Compares coordinates exactly. Where several entries share a position the first one in the
// present order counts; -1 means no destination or no match.
int NavigationView::DestinationRow() const {
  const Manager& manager = Manager::Instance();
  if (!manager.HasDestination()) return -1;
  const WaypointList& list = Shown();
  for (std::size_t i = 0; i < list.entries.size(); ++i)
    if (list.entries[i].point.lat == manager.destinationPoint.lat &&
        list.entries[i].point.lon == manager.destinationPoint.lon)
      return static_cast<int>(i);
  return -1;
}

void NavigationView::Deactivate() {
  if (list_ == nullptr) return;
  // Widths and order are read from the header, so they have to be stored before the list goes. The
  // model and the status follow after the table that reads them.
  if (columnsChanged_) StoreColumns();
  DestroyList();
  events_.reset();
  model_.reset();
  status_.reset();
  if (window != nullptr) window->setFocus();
}

// Nothing to draw here: the table is a widget of its own and paints itself.
void NavigationView::Paint(const ViewRect&, QWidget*) {}

void NavigationView::Invalidate(bool) {
  // The distances change with every fix.
  if (model_ != nullptr) model_->CellsChanged();
}

// Does nothing while the table is closed, because CreateList reads columns and status afresh at
// the next opening.
void NavigationView::Reload() {
  if (list_ == nullptr) return;
  const Tour* tour = Manager::Instance().destinationTour;
  columns_ = RoadbookColumns(words_, tour != nullptr ? WStringView(tour->name) : WStringView());
  LoadStatus();
  SortRoadbook(Shown(), sortMode_, Here(), status_.get());
  model_->Reset();
  ApplyWidths();
  ShowSelection(true);
}

int NavigationView::NameColumn() const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].type == kRoadbookName) return static_cast<int>(i);
  return -1;
}

void NavigationView::ApplyWidths() {
  if (list_ == nullptr) return;
  QHeaderView* header = list_->horizontalHeader();
  // Suppresses the moved and resized handlers during the loops below. Moving section i to place i
  // leaves the places before it alone: a shown order 2, 0, 1 becomes 0, 2, 1 and then 0, 1, 2.
  arranging_ = true;
  // The columns in the order of the words (a reset model keeps no moves).
  for (int i = 0; i < header->count(); ++i)
    if (header->visualIndex(i) != i) header->moveSection(header->visualIndex(i), i);
  for (std::size_t i = 0; i < columns_.size(); ++i)
    list_->setColumnWidth(static_cast<int>(i), columns_[i].width * scale);
  arranging_ = false;
  FitNameColumn();
}

// Gives the name column the room the others leave, but no less than its own width. With scale 1, a
// viewport of 320 and a width of 80, others of 200 give 120, while others of 280 keep 80 and the
// table scrolls sideways.
void NavigationView::FitNameColumn() {
  const int name = NameColumn();
  if (list_ == nullptr || name < 0) return;
  QHeaderView* header = list_->horizontalHeader();
  int others = 0;
  for (int i = 0; i < header->count(); ++i)
    if (i != name) others += header->sectionSize(i);
  const int wanted = std::max(columns_[static_cast<std::size_t>(name)].width * scale, list_->viewport()->width() - others);
  // Resizing can bring or remove a scroll bar, which resizes the viewport and leads back here;
  // stopping at an equal width ends that round.
  if (header->sectionSize(name) == wanted) return;
  arranging_ = true;
  header->resizeSection(name, wanted);
  arranging_ = false;
}

// Handles a drag by the user. For other columns the flag is enough, as StoreColumns reads their
// widths from the header; the name column's width on screen is mostly filled room, so its own
// width is worked out here.
void NavigationView::SectionResized(int section, int newSize) {
  if (arranging_ || list_ == nullptr) return;
  columnsChanged_ = true;
  if (section == NameColumn()) {
    // Its own width changes only where the user goes beyond the room the
    // others leave or below its width: within the room it fills anyway.
    QHeaderView* header = list_->horizontalHeader();
    int others = 0;
    for (int i = 0; i < header->count(); ++i)
      if (i != section) others += header->sectionSize(i);
    const int room = list_->viewport()->width() - others;
    RoadbookColumn& c = columns_[static_cast<std::size_t>(section)];
    // With scale 2, room 120 and an own width of 40, a drag to 150 pixels stores 75. A drag to 100
    // keeps 40, one to 60 stores 30, and in both cases the column then fills the 120 again.
    const int asked = std::max(1, newSize / scale);
    c.width = newSize > room ? asked : std::min(c.width, asked);
  }
  FitNameColumn();
}

// Walks the header from left to right, so the stored list gets the order on the screen. With
// columns A, B, C shown as C, A, B, the first step finds logical index 2 at place 0, which counts
// as moved.
void NavigationView::StoreColumns() {
  columnsChanged_ = false;
  if (list_ == nullptr) return;
  QHeaderView* header = list_->horizontalHeader();
  const int name = NameColumn();
  std::vector<RoadbookColumn> shown;
  std::vector<ListColumn> stored;
  bool moved = false;
  for (int v = 0; v < header->count(); ++v) {
    const int logical = header->logicalIndex(v);
    if (logical < 0 || logical >= static_cast<int>(columns_.size())) continue;
    moved = moved || logical != v;
    RoadbookColumn c = columns_[static_cast<std::size_t>(logical)];
    // The name column keeps its own width, since its section may be stretched to fill the room.
    // Others are brought back to unscaled units and held within 1 to 4095.
    if (logical != name) c.width = std::clamp(header->sectionSize(logical) / scale, 1, 0xFFF);
    stored.push_back({static_cast<std::uint32_t>(c.type), static_cast<std::uint32_t>(c.width)});
    shown.push_back(std::move(c));
  }
  SetListColumns(words_, stored);
  // The model refers to this vector, so new contents reach it at once; after a change of order it
  // needs the reset below to match the header again.
  columns_ = std::move(shown);
  if (moved) {
    // The words' order is the shown order now: the columns follow it.
    model_->Reset();
    ApplyWidths();
    ShowSelection(false);
  }
  if (onColumnsChanged) onColumnsChanged(stored);
}

// The remembered row is forgotten even when the table is closed.
void NavigationView::ResetCursor() {
  selectedIndex_ = -1;
  if (list_ == nullptr) return;
  model_->Reset();
  list_->clearSelection();
  list_->scrollToTop();
}

const WaypointEntry* NavigationView::SelectedEntry() const {
  if (selectedIndex_ < 0) return nullptr;
  return WaypointAt(Shown(), static_cast<std::size_t>(selectedIndex_));
}

// The table's current row goes first, because the arrow keys move it without changing
// selectedIndex_.
const WaypointEntry* NavigationView::CursorEntry() const {
  if (list_ != nullptr && list_->currentIndex().isValid())
    return WaypointAt(Shown(), static_cast<std::size_t>(list_->currentIndex().row()));
  return SelectedEntry();
}

// An index outside the list, for instance after the list became shorter, clears the selection and
// is not handed to the model.
void NavigationView::ShowSelection(bool scroll) {
  if (list_ == nullptr || model_ == nullptr) return;
  if (selectedIndex_ < 0 || selectedIndex_ >= model_->rowCount({})) {
    list_->clearSelection();
    return;
  }
  const QModelIndex index = model_->index(selectedIndex_, 0);
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (scroll) list_->scrollTo(index, QAbstractItemView::PositionAtTop);
}

// A negative row is ignored, so the earlier selection stays.
void NavigationView::FollowDestination(const TourPoint&, int selected, bool refresh) {
  if (list_ == nullptr || selected < 0) return;
  selectedIndex_ = selected;
  // Scrolled only when the row is out of sight or the list asked for it.
  const QRect row = list_->visualRect(model_->index(selected, 0));
  // Both the top and the bottom of the row must be inside the viewport; a row cut off at an edge
  // counts as out of sight.
  const bool outOfSight = !row.isValid() || !list_->viewport()->rect().contains(row.topLeft()) ||
                          !list_->viewport()->rect().contains(row.bottomLeft());
  ShowSelection(outOfSight || refresh);
}

// A negative answer from NextRoadbookSort means that this column does not sort, and the tap
// toggles full screen instead.
void NavigationView::HeaderTapped(int section) {
  if (section < 0 || section >= static_cast<int>(columns_.size())) return;
  const int next = NextRoadbookSort(columns_[static_cast<std::size_t>(section)].type, sortMode_);
  if (next < 0) {
    if (onToggleFullScreen) onToggleFullScreen();
    return;
  }
  sortMode_ = next;
  SortRoadbook(Shown(), sortMode_, Here(), status_.get());
  // The sort has moved the entries, so the old number could point to a different one.
  // FollowDestination sets it again when it is given a row.
  selectedIndex_ = -1;
  model_->Reset();
}

// The request is set before the callback, so code run by the tap already finds it.
void NavigationView::RowTapped(int row) {
  refreshRequest_ = true;
  const WaypointEntry* entry = WaypointAt(Shown(), static_cast<std::size_t>(row));
  if (entry != nullptr && onRowTap) onRowTap(*entry);
}

// Returns true when the key is used up here; false leaves it to the main window.
bool NavigationView::OnKey(int key) {
  if (list_ == nullptr) return false;
  switch (key) {
    case kVkReturn:
    case kVkEscape:
    case kVkPageUp:
    case kVkPageDown: return false;  // the main window's
    case kVkUp:
    case kVkDown: {
      const int rows = model_->rowCount({});
      if (rows == 0) return true;
      int row = list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
      // Stops at both ends without wrapping. With no current row (-1) either key goes to row 0: Up
      // by max(0, -2), Down by -1 + 1.
      row = key == kVkUp ? std::max(0, row - 1) : std::min(rows - 1, row + 1);
      const QModelIndex index = model_->index(row, 0);
      list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      list_->scrollTo(index);
      return true;
    }
    default: return false;
  }
}

}  // namespace qf
