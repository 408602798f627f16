#pragma once
// Process-wide install points. The composition root (or a test) installs
// an implementation of a narrow interface, or a value every thread reads;
// the code that uses it takes what is installed, or a stand-in while
// nothing is. One small template instead of a mutex, a pointer and a
// Set/Current pair written out at each point.
//
// Define an install point as a function-local static, so that it exists
// before its first use from any other static's constructor.

#include <atomic>
#include <mutex>
#include <utility>

namespace qf {

// A pointer to an installed object; the installer keeps the object alive
// while it is installed. Reads and writes are safe from any thread.
template <class T>
class Installed {
 public:
  constexpr Installed() = default;
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

  // The installed object, or null.
  T* Get() const noexcept { return current_.load(std::memory_order_acquire); }
  // The installed object, or standIn when none is.
  T& Or(T& standIn) const noexcept {
    T* object = Get();
    return object ? *object : standIn;
  }
  // Installs object (null: none) and returns the one it replaces.
  T* Set(T* object) noexcept { return current_.exchange(object, std::memory_order_acq_rel); }

 private:
  std::atomic<T*> current_{nullptr};
};

// Installs an object for the lifetime of the scope, then puts back what was
// installed before (tests, short-lived tools).
template <class T>
class InstalledScope {
 public:
  InstalledScope(Installed<T>& point, T* object) : point_(point), previous_(point.Set(object)) {}
  ~InstalledScope() { point_.Set(previous_); }
  InstalledScope(const InstalledScope&) = delete;
  InstalledScope& operator=(const InstalledScope&) = delete;

 private:
  Installed<T>& point_;
  T* previous_;
};

// A value copied in and out under a lock (settings one thread installs and
// others read). Starts as T{}.
template <class T>
class InstalledValue {
 public:
  InstalledValue() = default;
  InstalledValue(const InstalledValue&) = delete;
  InstalledValue& operator=(const InstalledValue&) = delete;

  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace qf
