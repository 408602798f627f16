#pragma once
// What the program's main loop does besides dispatching: the deferred
// destruction of windows that asked for it from inside their own handlers.

#include <vector>

class QObject;

namespace qf {

class DeferredDestroy;

// Runs the requests, in this order, each time the loop has handled what was
// queued (before it waits for more). The connection ends with owner.
void RunDeferredDestroysInLoop(QObject* owner, std::vector<DeferredDestroy*> requests);

}  // namespace qf
