#pragma once
// Key strokes fed into the window system's input queue, as if typed: they
// reach shortcuts and access keys the way real keys do (a key event sent
// to a widget would bypass them).

#include <QEvent>
#include <QString>
#include <vector>

class QWindow;

namespace qf {

struct InjectedKey {
  QEvent::Type type = QEvent::KeyPress;  // KeyPress or KeyRelease
  int key = 0;                           // Qt::Key
  Qt::KeyboardModifiers modifiers;       // the modifiers held with it
  QString text;
};

// The sequence Alt down, key down, key up, Alt up.
std::vector<InjectedKey> AltKeyStrokes(int key, const QString& text);

// Queues the keys for window; they are handled after the current event,
// in order. Nothing happens when the window is gone by then.
void InjectKeys(QWindow* window, std::vector<InjectedKey> keys);

}  // namespace qf
