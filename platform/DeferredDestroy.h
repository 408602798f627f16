#pragma once
// A window that must not be destroyed from inside its own handlers (the
// Manager's window, the settings sheet) asks for its destruction here; the
// main loop carries the request out between two messages. User-interface
// thread only.

#include <functional>

namespace qf {

class DeferredDestroy {
 public:
  // Replaces an earlier request that has not run yet.
  void Request(std::function<void()> destroy);
  bool Requested() const;
  // Clears the request, then runs it (it may request again).
  void RunIfRequested();

 private:
  std::function<void()> destroy_;
};

}  // namespace qf
