/*
 * Builds an event on a POSIX semaphore, where a count above zero means signalled. The constructor
 * opens the semaphore and drains it, Set posts to it, and WaitFor takes the count through a handle
 * of its own. The two sides meet only through the name from SystemNameFor.
 */
#include "platform/NamedEvent.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/Debug.h"

namespace qf {

namespace {

constexpr mode_t kEventMode = 0600;  // this user only

// Mode and count 0 apply only on creation; an existing semaphore keeps its count.
sem_t* OpenSemaphore(const std::string& systemName) { return sem_open(systemName.c_str(), O_CREAT, kEventMode, 0u); }

}  // namespace

std::string NamedEvent::SystemNameFor(std::string_view name) {
  std::string result = "/";
  // For uid 1000, "a/b" becomes "/a_b.1000".
  for (char c : name) result += (c == '/') ? '_' : c;  // one path component
  result += '.';
  result += std::to_string(static_cast<unsigned long>(getuid()));
  return result;
}

NamedEvent::NamedEvent(std::string_view name) : systemName_(SystemNameFor(name)) {
  sem_ = OpenSemaphore(systemName_);
  if (sem_ == SEM_FAILED) {
    DebugPrint("NamedEvent: cannot open %s (errno %d)", systemName_.c_str(), errno);
    return;
  }
  while (sem_trywait(sem_) == 0) {
  }
}

bool NamedEvent::IsSignalled(std::string_view name) {
  // Without O_CREAT, asking never creates the event.
  sem_t* sem = sem_open(SystemNameFor(name).c_str(), 0);
  if (sem == SEM_FAILED) return false;
  int value = 0;
  const bool set = sem_getvalue(sem, &value) == 0 && value > 0;
  sem_close(sem);
  return set;
}

NamedEvent::~NamedEvent() {
  if (sem_ != SEM_FAILED) sem_close(sem_);
}

bool NamedEvent::Set() {
  if (sem_ == SEM_FAILED) return false;
  // Keeps two threads sharing this object from both reading 0 and posting twice.
  std::lock_guard<std::mutex> g(mutex_);
  int value = 0;
  if (sem_getvalue(sem_, &value) == 0 && value > 0) return true;  // signalled already
  return sem_post(sem_) == 0;
}

bool NamedEvent::IsSet() const {
  if (sem_ == SEM_FAILED) return false;
  int value = 0;
  return sem_getvalue(sem_, &value) == 0 && value > 0;
}

bool NamedEvent::WaitFor(std::string_view name, int timeoutMs) {
  sem_t* sem = OpenSemaphore(SystemNameFor(name));
  if (sem == SEM_FAILED) return false;
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  // Carries into seconds: 1500 ms from .7 s gives 1200000000 ns, hence 2 s and 200000000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int rc;
  // The deadline is absolute, so retrying after a signal handler does not lengthen the wait.
  do {
    rc = sem_timedwait(sem, &deadline);
  } while (rc != 0 && errno == EINTR);
  sem_close(sem);
  return rc == 0;
}

}  // namespace qf
