#include "app/QtKeyInjection.h"

#include <QMetaObject>
#include <QPointer>
#include <QWindow>
#include <utility>

// QtGui's entry for synthetic key input into the window system's queue (the
// one its test library drives): unlike QCoreApplication::sendEvent it runs
// the shortcut map first.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                    const QString& text, bool autorepeat, ushort count);

namespace qf {

std::vector<InjectedKey> AltKeyStrokes(int key, const QString& text) {
  return {
      {QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, QString()},
      {QEvent::KeyPress, key, Qt::AltModifier, text},
      {QEvent::KeyRelease, key, Qt::AltModifier, text},
      {QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, QString()},
  };
}

void InjectKeys(QWindow* window, std::vector<InjectedKey> keys) {
  if (window == nullptr) return;
  QPointer<QWindow> target(window);
  QMetaObject::invokeMethod(
      window,
      [target, keys = std::move(keys)] {
        for (const InjectedKey& k : keys) {
          if (target.isNull()) return;
          qt_handleKeyEvent(target.data(), k.type, k.key, k.modifiers, k.text, false, 1);
        }
      },
      Qt::QueuedConnection);
}

}  // namespace qf
