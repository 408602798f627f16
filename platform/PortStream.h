#pragma once
// The byte stream a GPS port reads: a serial device, a gpsd connection or,
// in tests, any descriptor such as a pipe. One thread reads while another
// may write commands; a third may ask the reader to return at once through
// the wake-up event, which every wait also watches.
//
// The descriptor belongs to the stream and is closed only by its
// destructor, which the owner runs after the reading thread has left: a
// descriptor closed under a blocked read neither reliably wakes it on Linux
// nor stays unused (the number is handed out again).

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qf {

// A sticky wake-up signal (an eventfd): once signalled, every wait that
// watches it returns at once, for ever.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  int fd() const { return fd_; }
  // Thread-safe and async-signal-safe.
  void Signal();
  bool Signaled() const;
  // Waits up to timeoutMs for the signal; true when signalled.
  bool Wait(int timeoutMs) const;

 private:
  int fd_ = -1;
};

class PortStream {
 public:
  virtual ~PortStream() = default;

  // Waits up to timeoutMs (negative: no limit) for received bytes or a line
  // error. False on time-out, wake-up and when the device is gone.
  virtual bool WaitEvent(int timeoutMs) = 0;

  // Reads at most max bytes, waiting up to timeoutMs for the first one.
  // Returns the count (> 0), 0 when nothing arrived in time or the wake-up
  // was signalled, -1 when the read failed or the device is gone. A gone
  // device keeps answering -1, each call waiting its time-out (or until the
  // wake-up), so a reading loop never spins.
  virtual long Read(std::uint8_t* buffer, std::size_t max, int timeoutMs) = 0;

  // Writes all bytes, waiting at most 10 ms per byte plus 10 ms; false when
  // not all of them went out.
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;

  // Reconfigures the line speed; false where it failed. Streams without a
  // line speed (gpsd, pipes) accept every rate.
  virtual bool SetBaudRate(std::uint32_t baud) = 0;

  // True once the peer hung up (device unplugged, link lost, master side
  // of a pseudo-terminal closed, connection ended).
  virtual bool HungUp() const = 0;
};

// A stream over an open descriptor. Takes ownership of fd (made
// non-blocking); wake is borrowed and must outlive the stream.
class FdStream : public PortStream {
 public:
  FdStream(int fd, const WakeEvent& wake);
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  bool WaitEvent(int timeoutMs) override;
  long Read(std::uint8_t* buffer, std::size_t max, int timeoutMs) override;
  bool Write(const std::uint8_t* data, std::size_t size) override;
  bool SetBaudRate(std::uint32_t baud) override;
  bool HungUp() const override;

  int fd() const { return fd_; }

 protected:
  // Hook for streams that filter what they receive in place; returns the
  // bytes kept.
  virtual std::size_t Filter(std::uint8_t* buffer, std::size_t size);
  // Called by the destructor of a subclass that must act before the
  // descriptor goes; closes it.
  void CloseFd();

 private:
  enum class Ready { Data, Timeout, Woken, Gone };
  Ready WaitReadable(int timeoutMs);
  void MarkGone();

  int fd_;
  bool socket_ = false;
  const WakeEvent& wake_;
  std::atomic<bool> gone_{false};
};

// Milliseconds a reading loop waits between attempts on a gone device.
inline constexpr int kGoneDeviceWaitMs = 250;

}  // namespace qf
