/*
 * Holds one callback and moves it into a local before the call, so a request made meanwhile is
 * kept.
 */
#include "platform/DeferredDestroy.h"

#include <utility>

namespace qf {

void DeferredDestroy::Request(std::function<void()> destroy) { destroy_ = std::move(destroy); }

bool DeferredDestroy::Requested() const { return static_cast<bool>(destroy_); }

void DeferredDestroy::RunIfRequested() {
  std::function<void()> destroy;
  destroy.swap(destroy_);
  if (destroy) destroy();
}

}  // namespace qf
