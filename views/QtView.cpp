/*
 * Mirrors View's rectangle onto the Qt window, leaving the window alone when there is none.
 */
#include "views/QtView.h"

#include <QRect>
#include <QWidget>

namespace qf {

void QtView::SetRect(const ViewRect& r) {
  View::SetRect(r);
  if (window != nullptr) window->setGeometry(r.left, r.top, width, height);
}

void QtView::UpdateSize() {
  if (window == nullptr) return;
  width = window->width();
  height = window->height();
}

void QtView::MoveBy(int dx, int dy) {
  View::MoveBy(dx, dy);
  if (window != nullptr) window->move(rect.left, rect.top);
}

void QtView::Invalidate(bool /*erase*/) {
  if (window == nullptr) return;
  // QWidget::update queues the repaint, so several calls before the next paint event merge into
  // one.
  window->update(QRect(client.left, client.top, client.Width(), client.Height()));
}

}  // namespace qf
