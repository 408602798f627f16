/*
 * Keeps a view's rectangle and size in step and gives the other operations harmless defaults for
 * derived views to override.
 */
#include "views/View.h"

namespace qf {

View::~View() = default;

WString View::GetName() const { return u"NoName"; }

void View::SetRect(const ViewRect& r) {
  rect = r;
  width = r.Width();
  height = r.Height();
  client = ViewRect{0, 0, width, height};
}

void View::UpdateSize() {}

// Width, height and client stay valid, since both edges move by the same amount.
void View::MoveBy(int dx, int dy) {
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
}

void View::Invalidate(bool /*erase*/) {}

void View::SetDC(QPainter* painter) { dc = painter; }
void View::Activate() {}
void View::Deactivate() {}
void View::Paint(const ViewRect& /*update*/, QWidget* /*owner*/) {}
bool View::OnTap(int /*x*/, int /*y*/) { return false; }
bool View::OnKey(int /*key*/) { return false; }

}  // namespace qf
