#pragma once
// Base of every page the main window can show. A view draws into a child
// window of the main window (the info strip or the view area; several views
// share one window); the frame decides which views are shown and moves the
// windows to the views' rectangles (AppFrame).
//
// This base is toolkit-free: the window is an opaque handle here, and the
// operations on it (placing, sizing, repainting) are QtView's, the base of
// every view the program shows.
#include <cstdint>

#include "platform/Text.h"

class QWidget;
class QPainter;

namespace qf {

struct ViewRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const ViewRect&) const = default;
};

class View {
 public:
  View() = default;
  explicit View(QWidget* owner) : window(owner) {}
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  virtual ~View();

  virtual WString GetName() const;  // "NoName"
  // Stores the rectangle (in the main window's coordinates), takes its
  // width/height and sets the client rectangle to 0,0,width,height; a
  // QtView also moves the window to it.
  virtual void SetRect(const ViewRect& r);
  // A QtView takes width/height from the window's client area.
  virtual void UpdateSize();
  // Shifts the rectangle, keeping the size; a QtView moves the window too.
  virtual void MoveBy(int dx, int dy);
  // A QtView asks the window to repaint the client rectangle.
  virtual void Invalidate(bool erase);
  virtual void SetDC(QPainter* painter);
  virtual void Activate();
  virtual void Deactivate();
  // Draws with dc (the painter set by SetDC) in the window's own
  // coordinates: the client rectangle 0,0,width,height.
  virtual void Paint(const ViewRect& update, QWidget* owner);
  // Input the main window routes to the shown view (true = handled):
  // taps in the view window's coordinates, keys as virtual-key codes.
  virtual bool OnTap(int x, int y);
  virtual bool OnKey(int key);

  ViewRect rect, client;
  QWidget* window = nullptr;
  QPainter* dc = nullptr;
  int width = 100, height = 200;
  View* partner = nullptr;
};

}  // namespace qf
