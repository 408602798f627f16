#pragma once
// A named, automatically resetting event that other processes can wait
// for: a POSIX named semaphore whose count stays at most 1. Setting it
// releases one waiter (or the next one to come); a wait consumes the
// signal. The name is made per user, so that two users' programs never
// share one event.

#include <semaphore.h>

#include <mutex>
#include <string>
#include <string_view>

namespace qf {

class NamedEvent {
 public:
  // Opens or creates the event "name" of this user, not signalled: a count
  // left by an earlier run (semaphores outlive their processes) is
  // cleared.
  explicit NamedEvent(std::string_view name);
  // Closes this process's handle; the event stays for other processes.
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  bool IsOpen() const { return sem_ != SEM_FAILED; }
  // Signals the event; false when it is not open or cannot be posted.
  bool Set();
  // Whether the event is signalled now (for tests and diagnostics; the
  // signal is not consumed).
  bool IsSet() const;
  const std::string& SystemName() const { return systemName_; }

  // "/<name>.<uid>", the semaphore name of an event.
  static std::string SystemNameFor(std::string_view name);
  // Whether the event of that name is signalled now, without waiting and
  // without consuming the signal; false when no program has made it.
  static bool IsSignalled(std::string_view name);
  // For an observer: opens the event (creating it when no program has yet)
  // and waits for it up to timeoutMs; true when it was signalled.
  static bool WaitFor(std::string_view name, int timeoutMs);

 private:
  sem_t* sem_ = SEM_FAILED;
  std::string systemName_;
  std::mutex mutex_;
};

}  // namespace qf
