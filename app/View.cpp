/*
 * Keeps a view's stored rectangle and its optional window in step, with default handlers that do
 * nothing or return false. SetRect and MoveBy also work before a window exists, changing only the
 * stored numbers.
 */
#include "app/View.h"

#include <QRect>
#include <QWidget>

namespace qf {

View::~View() = default;

WString View::GetName() const { return u"NoName"; }

void View::SetRect(const ViewRect& r) {
  rect = r;
  width = r.Width();
  height = r.Height();
  client = ViewRect{0, 0, width, height};
  if (window != nullptr) window->setGeometry(r.left, r.top, width, height);
}

void View::UpdateSize() {
  if (window == nullptr) return;
  width = window->width();
  height = window->height();
}

// Opposite edges shift equally, so width, height and client stay valid.
void View::MoveBy(int dx, int dy) {
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
  if (window != nullptr) window->move(rect.left, rect.top);
}

void View::Invalidate(bool /*erase*/) {
  if (window == nullptr) return;
  // Only queues the repaint: painting follows from the event loop, and requests made before then
  // are merged.
  window->update(QRect(client.left, client.top, client.Width(), client.Height()));
}

void View::SetDC(QPainter* painter) { dc = painter; }
void View::Activate() {}
void View::Deactivate() {}
void View::Paint(const ViewRect& /*update*/, QWidget* /*owner*/) {}
bool View::OnTap(int /*x*/, int /*y*/) { return false; }
bool View::OnKey(int /*key*/) { return false; }

}  // namespace qf
