/*
 * Shows symbol names as a scrolling grid and reports which one was picked and how the dialog
 * ended. The highlight is held as a column and a row relative to topRow_, so scrolling with the
 * bar moves it to another symbol. Layout derives the grid from the window size and must run before
 * painting or hit tests, which both rely on CellRect. Keys go through Move, taps through HitSymbol
 * to Choose, and Store copies the position into the PoiStore singleton for the next opening.
 */
#include "pois/SymbolPickerDialog.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include "app/QtShellDialog.h"
#include "pois/PoiStore.h"
#include "pois/QtDialogTexts.h"
#include "pois/QtSymbolImage.h"

namespace qf {

SymbolPickerDialog::SymbolPickerDialog(QWidget* parent, int scale)
    : QDialog(parent), scale_(std::max(1, scale)), cell_(44 * std::max(1, scale)) {
  setObjectName(QStringLiteral("SelectPoi"));
  setWindowTitle(DialogText(kStrSelectPoi, u"Select POI"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  // The empty test comes first because front() on an empty string is undefined; a symbol without a
  // name is therefore listed too.
  for (const Symbol& s : PoiStore::Instance().Symbols())
    if (s.name.empty() || s.name.front() < '0' || s.name.front() > '9') names_.push_back(s.name);
  bar_ = new QScrollBar(Qt::Vertical, this);
  buttons_ = new QDialogButtonBox(this);
  buttons_->addButton(DialogText(kStrOk, u"OK"), QDialogButtonBox::AcceptRole)->setObjectName("Ok");
  buttons_->addButton(DialogText(kStrCancel, u"Cancel"), QDialogButtonBox::RejectRole)->setObjectName("Cancel");
  // The keys belong to the grid: a focused button would take the arrows to
  // move the focus between OK and Cancel. The buttons are for taps.
  for (QAbstractButton* b : buttons_->buttons()) {
    static_cast<QPushButton*>(b)->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
  }
  bar_->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::StrongFocus);
  connect(buttons_, &QDialogButtonBox::accepted, this, [this] { Choose(Highlighted()); });
  connect(buttons_, &QDialogButtonBox::rejected, this, [this] {
    outcome_ = Outcome::Cancelled;
    Store();
    reject();
  });
  connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
    // The layout's own settings are no scrolling by the user.
    if (v == topRow_ || laying_) return;
    topRow_ = v;
    Store();
    update();
  });
  const PoiStore::PickerState& kept = PoiStore::Instance().Picker();
  column_ = kept.column;
  row_ = kept.row;
  topRow_ = kept.scrollPosition;
  PlaceShellDialog(*this, parent, DialogSize::Large);
  // Needs the bar, the buttons and the kept position in place. It fits that position to this
  // window, whose grid may differ from the one it was stored for.
  Layout();
}

QRect SymbolPickerDialog::GridArea() const {
  const int buttonsHeight = buttons_->sizeHint().height() + 4;
  return QRect(0, 0, width(), std::max(cell_, height() - buttonsHeight));
}

void SymbolPickerDialog::Layout() {
  // setRange and setValue can emit valueChanged; without the flag the handler would overwrite
  // topRow_ and store a half-finished layout.
  laying_ = true;
  const QRect area = GridArea();
  const int n = static_cast<int>(names_.size());
  columns_ = std::max(1, (area.width() - 4) / cell_);
  visibleRows_ = std::max(1, area.height() / cell_);
  totalRows_ = (n + columns_ - 1) / columns_;
  const bool scrolls = columns_ * visibleRows_ < n;
  // The bar takes width, so the columns are counted again. With 30 symbols, cells of 44 and an
  // area of 240 x 176, 5 columns x 4 rows hold only 20; beside a bar of 17 there are still 5
  // columns, giving 6 rows in total and a bar range of 0 to 2.
  if (scrolls) {
    const int barWidth = 17 * scale_;
    columns_ = std::max(1, (area.width() - barWidth) / cell_);
    totalRows_ = (n + columns_ - 1) / columns_;
    bar_->setGeometry(area.right() - barWidth + 1, 0, barWidth, area.height());
  }
  bar_->setVisible(scrolls);
  bar_->setRange(0, std::max(0, totalRows_ - visibleRows_));
  bar_->setPageStep(visibleRows_);
  topRow_ = std::clamp(topRow_, 0, std::max(0, totalRows_ - visibleRows_));
  bar_->setValue(topRow_);
  column_ = std::clamp(column_, 0, columns_ - 1);
  row_ = std::clamp(row_, 0, visibleRows_ - 1);
  if (n > 0 && Highlighted() >= n) {
    const int last = n - 1;
    row_ = std::clamp(last / columns_ - topRow_, 0, visibleRows_ - 1);
    column_ = last % columns_;
  }
  const int h = buttons_->sizeHint().height();
  buttons_->setGeometry(4, height() - h - 2, width() - 8, h);
  laying_ = false;
  update();
}

void SymbolPickerDialog::resizeEvent(QResizeEvent*) { Layout(); }

int SymbolPickerDialog::Highlighted() const { return columns_ * (topRow_ + row_) + column_; }

QRect SymbolPickerDialog::CellRect(int index) const {
  if (index < 0 || index >= static_cast<int>(names_.size())) return {};
  // With 5 columns, topRow_ 2 and cells of 44, index 17 is in row 3, shown as row 1, column 2, at
  // (88, 44).
  const int r = index / columns_ - topRow_;
  if (r < 0 || r >= visibleRows_) return {};
  return QRect((index % columns_) * cell_, r * cell_, cell_, cell_);
}

void SymbolPickerDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(GridArea(), Qt::white);
  const int symbol = 40 * scale_;
  const int inset = (cell_ - symbol) / 2;
  for (int i = columns_ * topRow_; i < static_cast<int>(names_.size()); ++i) {
    const QRect c = CellRect(i);
    // Indices ascend from the first visible row, so the first empty rectangle means that the rest
    // lie below the view.
    if (c.isNull()) break;
    p.drawImage(QRect(c.left() + inset, c.top() + inset, symbol, symbol), SymbolImageNamed(names_[i]));
  }
  const QRect h = CellRect(Highlighted());
  if (!h.isNull()) {
    p.setPen(QPen(Qt::black, 3 * scale_));
    p.setBrush(Qt::NoBrush);
    p.drawRect(h.adjusted(1, 1, -2, -2));
  }
}

void SymbolPickerDialog::Store() {
  PoiStore::PickerState& kept = PoiStore::Instance().Picker();
  kept.column = column_;
  kept.row = row_;
  kept.columns = columns_;
  kept.rows = visibleRows_;
  kept.scrollPosition = topRow_;
  kept.scrollRange = bar_->maximum();
}

void SymbolPickerDialog::Move(int dx, int dy) {
  column_ = std::clamp(column_ + dx, 0, columns_ - 1);
  // The highlight moves inside the view first; only at its edge does the view scroll. With 4
  // visible rows, going down from row 3 keeps row 3 and raises topRow_ by one. Columns stop at the
  // edge and do not wrap.
  row_ += dy;
  if (row_ < 0) {
    row_ = 0;
    --topRow_;
  } else if (row_ >= visibleRows_) {
    row_ = visibleRows_ - 1;
    ++topRow_;
  }
  topRow_ = std::clamp(topRow_, 0, std::max(0, totalRows_ - visibleRows_));
  const int n = static_cast<int>(names_.size());
  if (n > 0 && Highlighted() >= n) {
    // Past the last symbol: back onto it.
    const int last = n - 1;
    // With 28 symbols, 5 columns, topRow_ 2, row 3 and column 4, the highlight would be 29; the
    // last index 27 gives row 3, column 2.
    row_ = std::clamp(last / columns_ - topRow_, 0, visibleRows_ - 1);
    column_ = last % columns_;
  }
  // topRow_ is already set, so the bar's handler sees an equal value and returns; storing and
  // repainting are done here.
  bar_->setValue(topRow_);
  Store();
  update();
}

void SymbolPickerDialog::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_4: Move(-1, 0); return;
    case Qt::Key_Right:
    case Qt::Key_6: Move(1, 0); return;
    case Qt::Key_Up:
    case Qt::Key_8: Move(0, -1); return;
    case Qt::Key_Down:
    case Qt::Key_2: Move(0, 1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F6:  // 196
      // Ends with the same dialog code 0 as a cancel, so callers must use Result() to tell the two
      // apart.
      outcome_ = Outcome::Closed;
      Store();
      done(0);
      return;
    case Qt::Key_F5:  // 195, the OK of the menu bar
      Choose(Highlighted());
      return;
    case Qt::Key_Escape:
      outcome_ = Outcome::Cancelled;
      Store();
      reject();
      return;
    default: QDialog::keyPressEvent(e);
  }
}

int SymbolPickerDialog::HitSymbol(const QPoint& p) const {
  const int symbol = 40 * scale_;
  const int inset = (cell_ - symbol) / 2;
  for (int i = columns_ * topRow_; i < static_cast<int>(names_.size()); ++i) {
    const QRect c = CellRect(i);
    if (c.isNull()) break;
    // At scale 1 the target covers offsets 2 to 42 of a 44-pixel cell; a tap in the gap between
    // symbols hits nothing.
    const QRect s(c.left() + inset, c.top() + inset, symbol + 1, symbol + 1);  // edges included
    if (s.contains(p)) return i;
  }
  return -1;
}

void SymbolPickerDialog::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int i = HitSymbol(e->position().toPoint());
  if (i >= 0) Choose(i);
}

void SymbolPickerDialog::contextMenuEvent(QContextMenuEvent* e) {
  const int i = HitSymbol(e->pos());
  if (i < 0) return;
  QMenu menu(this);
  menu.addAction(QString::fromStdString(names_[i]));
  menu.exec(e->globalPos());
}

void SymbolPickerDialog::Choose(int index) {
  // With an empty list OK ends up here and the dialog stays open.
  if (index < 0 || index >= static_cast<int>(names_.size())) return;
  choice_ = names_[index];
  outcome_ = Outcome::Chosen;
  Store();
  done(1);
}

}  // namespace qf
