#pragma once
// The latest received sentence of every sentence type, one row per type in
// the order the types were first heard (NmeaRowTable). The "Stop" button
// (and the Tab key while held down) freezes the rows; the scroll bar moves
// them sideways by up to one view width. New sentences repaint only the
// rows whose text changed. A sentence whose checksum does not match is
// shown on a red row.

#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <functional>

#include "views/NmeaRows.h"
#include "views/QtView.h"

namespace qf {

class NmeaView : public QtView {
 public:
  static constexpr int kButtonId = 300;
  static constexpr int kScrollMaximum = 99;  // range 0 ... 199 less the page of 100

  explicit NmeaView(QWidget* owner);
  ~NmeaView() override;

  WString GetName() const override;  // "NMEA Message View"
  void SetRect(const ViewRect& r) override;
  // Creates the button and the scroll bar.
  void Activate() override;
  // Removes them; the scroll position goes back to 0.
  void Deactivate() override;
  // Takes the port's latest sentences and repaints the rows that changed
  // (everything when erase is set); nothing while frozen.
  void Invalidate(bool erase) override;
  void Paint(const ViewRect& update, QWidget* owner) override;
  // Tab down freezes, Tab up (-9) continues.
  bool OnKey(int key) override;

  void SetFrozen(bool frozen);
  bool Frozen() const { return frozen_; }
  int ScrollPosition() const { return scroll_; }
  const NmeaRowTable& Rows() const { return rows_; }
  // Row index to its rectangle in the window (the scroll position applied).
  ViewRect RowRect(int row) const;
  int RowHeight() const;
  QPushButton* Button() const { return button_; }
  QScrollBar* ScrollBar() const { return scrollBar_; }

  // Any scroll action (the main window restores the backlight).
  std::function<void()> onScrolled;

 private:
  void PlaceControls();
  void SetScrollPosition(int position);
  void TakeSentences();
  int RowAreaHeight() const;

  NmeaRowTable rows_;
  int scroll_ = 0;
  int paintedScroll_ = 0;
  bool frozen_ = false;
  // Children of the view's window, which may go first.
  QPointer<QPushButton> button_;
  QPointer<QScrollBar> scrollBar_;
};

}  // namespace qf
