#include "app/QtMainLoop.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QThread>
#include <utility>

#include "platform/DeferredDestroy.h"

namespace qf {

void RunDeferredDestroysInLoop(QObject* owner, std::vector<DeferredDestroy*> requests) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(owner->thread());
  if (dispatcher == nullptr) return;
  // aboutToBlock comes after every batch of handled events: a window never
  // goes away while one of its own handlers is still on the stack.
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, owner, [requests = std::move(requests)] {
    for (DeferredDestroy* request : requests)
      if (request != nullptr) request->RunIfRequested();
  });
}

}  // namespace qf
