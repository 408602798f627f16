#pragma once
// A view drawn into a Qt child window: View's rectangle bookkeeping plus
// the window operations (move, size, repaint) on its QWidget.
#include "views/View.h"

namespace qf {

class QtView : public View {
 public:
  using View::View;

  // View's rectangle, then the window moved to it.
  void SetRect(const ViewRect& r) override;
  // Width/height from the window's client area.
  void UpdateSize() override;
  // Shifts the rectangle and the window, keeping the size.
  void MoveBy(int dx, int dy) override;
  // Asks the window to repaint the client rectangle.
  void Invalidate(bool erase) override;
};

}  // namespace qf
