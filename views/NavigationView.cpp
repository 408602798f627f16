#include "views/NavigationView.h"

#include <QAbstractTableModel>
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
  RoadbookModel(const std::vector<RoadbookColumn>& columns, const std::unique_ptr<CacheStatus>& status, int scale)
      : columns_(columns), status_(status), scale_(scale) {}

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
      auto it = icons_.find(symbol);
      if (it == icons_.end()) {
        const QImage image = SymbolImageNamed(symbol);
        it = icons_.emplace(symbol, QPixmap::fromImage(image.scaled(16 * scale_, 16 * scale_, Qt::KeepAspectRatio,
                                                                    Qt::SmoothTransformation)))
                 .first;
      }
      return it->second;
    }
    return ToQString(RoadbookCell(columns_[static_cast<std::size_t>(index.column())].type, *entry, Here(),
                                  CurrentFormatSettings(), status_.get()));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
    return ToQString(columns_[static_cast<std::size_t>(section)].header);
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void CellsChanged() {
    if (rowCount({}) > 0 && columnCount({}) > 0)
      Q_EMIT dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1), {Qt::DisplayRole});
  }

 private:
  const std::vector<RoadbookColumn>& columns_;
  const std::unique_ptr<CacheStatus>& status_;
  int scale_;
  mutable std::map<std::string, QPixmap> icons_;
};

NavigationView::NavigationView(QWidget* owner, OptionWords& words) : QtView(owner), words_(words) {}

NavigationView::~NavigationView() { delete list_; }

void NavigationView::LoadStatus() {
  const Tour* tour = Manager::Instance().destinationTour;
  if (tour == nullptr) {
    status_.reset();
    return;
  }
  // The columns show the short fields only: hints and logs stay in the file.
  status_ = std::make_unique<CacheStatus>(tour->path, FieldNotesLocation(), false);
}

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
  for (std::size_t i = 0; i < columns_.size(); ++i)
    list_->setColumnWidth(static_cast<int>(i), columns_[i].width * scale);
  // The focused row: white on green.
  list_->setStyleSheet(
      QStringLiteral("QTableView { background: white; color: black; gridline-color: #c0c0c0; }"
                     "QTableView::item:selected { background: rgb(0, 128, 0); color: white; }"));
  QObject::connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, list_,
                   [this](int section) { HeaderTapped(section); });
  QObject::connect(list_, &QTableView::clicked, list_, [this](const QModelIndex& i) { RowTapped(i.row()); });
  QObject::connect(list_, &QTableView::doubleClicked, list_, [this](const QModelIndex&) {
    if (onLeaveFullScreen) onLeaveFullScreen();
  });
}

void NavigationView::Activate() {
  if (list_ == nullptr) CreateList();
  list_->setGeometry(0, 0, width, height);
  SortRoadbook(Shown(), sortMode_, Here(), status_.get());
  model_->Reset();
  selectedIndex_ = -1;
  list_->show();
  list_->raise();
}

void NavigationView::Deactivate() {
  if (list_ == nullptr) return;
  delete list_;
  list_ = nullptr;
  model_.reset();
  status_.reset();
  if (window != nullptr) window->setFocus();
}

void NavigationView::Paint(const ViewRect&, QWidget*) {}

void NavigationView::Invalidate(bool) {
  // The distances change with every fix.
  if (model_ != nullptr) model_->CellsChanged();
}

void NavigationView::Reload() {
  if (list_ == nullptr) return;
  const Tour* tour = Manager::Instance().destinationTour;
  columns_ = RoadbookColumns(words_, tour != nullptr ? WStringView(tour->name) : WStringView());
  LoadStatus();
  SortRoadbook(Shown(), sortMode_, Here(), status_.get());
  model_->Reset();
  for (std::size_t i = 0; i < columns_.size(); ++i)
    list_->setColumnWidth(static_cast<int>(i), columns_[i].width * scale);
  ShowSelection(true);
}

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

const WaypointEntry* NavigationView::CursorEntry() const {
  if (list_ != nullptr && list_->currentIndex().isValid())
    return WaypointAt(Shown(), static_cast<std::size_t>(list_->currentIndex().row()));
  return SelectedEntry();
}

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

void NavigationView::FollowDestination(const TourPoint&, int selected, bool refresh) {
  if (list_ == nullptr || selected < 0) return;
  selectedIndex_ = selected;
  // Scrolled only when the row is out of sight or the list asked for it.
  const QRect row = list_->visualRect(model_->index(selected, 0));
  const bool outOfSight = !row.isValid() || !list_->viewport()->rect().contains(row.topLeft()) ||
                          !list_->viewport()->rect().contains(row.bottomLeft());
  ShowSelection(outOfSight || refresh);
}

void NavigationView::HeaderTapped(int section) {
  if (section < 0 || section >= static_cast<int>(columns_.size())) return;
  const int next = NextRoadbookSort(columns_[static_cast<std::size_t>(section)].type, sortMode_);
  if (next < 0) {
    if (onToggleFullScreen) onToggleFullScreen();
    return;
  }
  sortMode_ = next;
  SortRoadbook(Shown(), sortMode_, Here(), status_.get());
  selectedIndex_ = -1;
  model_->Reset();
}

void NavigationView::RowTapped(int row) {
  refreshRequest_ = true;
  const WaypointEntry* entry = WaypointAt(Shown(), static_cast<std::size_t>(row));
  if (entry != nullptr && onRowTap) onRowTap(*entry);
}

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
