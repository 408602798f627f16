/*
 * Reads and writes a descriptor with bounded waits that a WakeEvent can cut short. WaitReadable
 * polls the descriptor and the wake-up together; Read loops over it and passes what arrives
 * through Filter, which a subclass can override. Once a wait or read finds the device gone, gone_
 * stays set: later reads report the loss and later writes fail at once.
 */
#include "platform/PortStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qf {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, because poll takes a negative time as "wait without limit".
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) close(fd_);
}

void WakeEvent::Signal() {
  if (fd_ < 0) return;
  std::uint64_t one = 1;
  // The counter only saturates; a failed write leaves it signalled anyway.
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

bool WakeEvent::Signaled() const { return Wait(0); }

// Polling does not read the counter, so a wait leaves the signal in place.
bool WakeEvent::Wait(int timeoutMs) const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN) != 0;
}

FdStream::FdStream(int fd, const WakeEvent& wake) : fd_(fd), wake_(wake) {
  if (fd_ >= 0) {
    int flags = fcntl(fd_, F_GETFL);
    // Lets a read or write that finds the descriptor not ready return EAGAIN instead of blocking
    // past the deadline.
    if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    struct stat st;
    socket_ = fstat(fd_, &st) == 0 && S_ISSOCK(st.st_mode);
  } else {
    gone_ = true;
  }
}

FdStream::~FdStream() { CloseFd(); }

void FdStream::CloseFd() {
  if (fd_ >= 0) close(fd_);
  // A second call then does nothing, rather than close a number that may have been reused.
  fd_ = -1;
}

bool FdStream::HungUp() const { return gone_.load(std::memory_order_relaxed); }

void FdStream::MarkGone() { gone_.store(true, std::memory_order_relaxed); }

bool FdStream::SetBaudRate(std::uint32_t) { return true; }

std::size_t FdStream::Filter(std::uint8_t*, std::size_t size) { return size; }

FdStream::Ready FdStream::WaitReadable(int timeoutMs) {
  if (HungUp()) {
    // Nothing will come from a gone device: wait on the wake-up only.
    int wait = timeoutMs < 0 || timeoutMs > kGoneDeviceWaitMs ? kGoneDeviceWaitMs : timeoutMs;
    // Waiting here, for at most kGoneDeviceWaitMs, keeps a caller that reads in a loop from
    // spinning on a lost device.
    return wake_.Wait(wait) ? Ready::Woken : Ready::Gone;
  }
  pollfd p[2] = {{fd_, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
    int r = poll(p, 2, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      MarkGone();
      return Ready::Gone;
    }
    if (r == 0) return Ready::Timeout;
    // The wake-up is tested before the data, so it wins when both are ready; the bytes stay unread
    // for the next call.
    if (p[1].revents & POLLIN) return Ready::Woken;
    // Unread bytes come before a hang-up: read them first.
    if (p[0].revents & POLLIN) return Ready::Data;
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      MarkGone();
      return Ready::Gone;
    }
  }
}

bool FdStream::WaitEvent(int timeoutMs) { return WaitReadable(timeoutMs) == Ready::Data; }

// Returns the number of bytes kept, 0 on a time-out or wake-up, and -1 once the device is gone. A
// negative timeoutMs waits without limit. The deadline is fixed before the loop, so repeated
// passes share one time-out.
long FdStream::Read(std::uint8_t* buffer, std::size_t max, int timeoutMs) {
  if (max == 0) return 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    Ready ready = WaitReadable(timeoutMs < 0 ? -1 : RemainingMs(deadline));
    switch (ready) {
      case Ready::Timeout:
      case Ready::Woken: return 0;
      case Ready::Gone: return -1;
      case Ready::Data: break;
    }
    ssize_t n = read(fd_, buffer, max);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        if (timeoutMs >= 0 && RemainingMs(deadline) == 0) return 0;
        continue;
      }
      // EIO: the other side of a terminal hung up; anything else is as bad.
      MarkGone();
      return -1;
    }
    if (n == 0) {
      // End of file: pipe writer, socket peer or hung-up terminal.
      MarkGone();
      return -1;
    }
    std::size_t kept = Filter(buffer, static_cast<std::size_t>(n));
    // A chunk that Filter drops entirely is no result yet: the loop reads on while time is left.
    if (kept > 0) return static_cast<long>(kept);
    if (timeoutMs >= 0 && RemainingMs(deadline) == 0) return 0;
  }
}

bool FdStream::Write(const std::uint8_t* data, std::size_t size) {
  if (fd_ < 0 || HungUp()) return false;
  // Allows 10 ms a byte and 10 ms more, so 100 bytes get 1010 ms. The limit is looked at only when
  // the descriptor takes no more.
  auto deadline = Clock::now() + std::chrono::milliseconds(10 * size + 10);
  std::size_t done = 0;
  while (done < size) {
    // A socket whose peer has gone must answer EPIPE, not end the process.
    ssize_t n = socket_ ? send(fd_, data + done, size - done, MSG_NOSIGNAL) : write(fd_, data + done, size - done);
    if (n > 0) {
      // A write may take only part of the data; the next pass goes on from there. A false result
      // can therefore follow bytes already sent.
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int wait = RemainingMs(deadline);
      if (wait == 0) return false;
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, wait) <= 0) return false;
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace qf
