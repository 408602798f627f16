#pragma once
// The symbol picker ("Select POI"): the symbols of the POI store whose
// names do not begin with a digit, as a grid of square cells with a frame
// around the highlighted one. A tap on a symbol, or OK, chooses; the arrows
// (and 4, 6, 8, 2) move the highlight, scrolling by rows; Enter and the
// application key 196 close without a new choice; Cancel chooses nothing.
// The highlight and the scroll position are kept for the next opening.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QScrollBar;
class QDialogButtonBox;

namespace qf {

class SymbolPickerDialog final : public QDialog {
 public:
  enum class Outcome { Chosen, Closed, Cancelled };

  SymbolPickerDialog(QWidget* parent, int scale);

  Outcome Result() const { return outcome_; }
  // The symbol tapped or confirmed (Chosen only).
  const std::string& Choice() const { return choice_; }

  // The grid (for the window's tests): columns, visible rows, the first
  // row shown and a symbol's cell in the dialog's coordinates (empty when
  // it is not shown).
  int Columns() const { return columns_; }
  int VisibleRows() const { return visibleRows_; }
  int TopRow() const { return topRow_; }
  int Highlighted() const;
  QRect CellRect(int index) const;
  QScrollBar* ScrollBar() const { return bar_; }
  const std::vector<std::string>& Names() const { return names_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Layout();
  void Move(int dx, int dy);
  void Choose(int index);
  void Store();
  int HitSymbol(const QPoint& p) const;
  QRect GridArea() const;

  int scale_;
  int cell_;
  std::vector<std::string> names_;
  int columns_ = 1, visibleRows_ = 1, totalRows_ = 0;
  int column_ = 0, row_ = 0, topRow_ = 0;
  QScrollBar* bar_;
  QDialogButtonBox* buttons_;
  bool laying_ = false;
  Outcome outcome_ = Outcome::Cancelled;
  std::string choice_;
};

}  // namespace qf
