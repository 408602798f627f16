#pragma once
// Power notifications: the queue "PwrQ" of power broadcast records and the
// power thread that reads it. On resume from suspend the thread closes the
// GPS port, lets storage settle for a second, ignores the next two storage
// changes and starts the port-restart worker; a few other transitions are
// reported in message boxes. Whatever feeds the queue (logind's sleep
// signal in the program, tests directly) writes records with Write.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/Text.h"

namespace qf {

class StorageCards;

inline constexpr char16_t kPowerQueueName[] = u"PwrQ";
inline constexpr std::size_t kPowerQueueMessages = 20;
inline constexpr std::size_t kPowerQueueMaxBytes = 10000;

// The power-state flags of a record.
inline constexpr std::uint32_t kPowerOn = 0x00010000;
inline constexpr std::uint32_t kPowerOff = 0x00020000;
inline constexpr std::uint32_t kPowerCritical = 0x00040000;
inline constexpr std::uint32_t kPowerBootOn = 0x00080000;
inline constexpr std::uint32_t kPowerResuming = 0x00200000;
inline constexpr std::uint32_t kPowerReset = 0x00800000;
// The record's message: a power-state transition.
inline constexpr std::uint32_t kPowerTransition = 0x00000001;

// A power broadcast record: message, flags, byte length of the state name
// and the UTF-16 state name with its terminator, as little-endian words.
std::vector<std::uint8_t> PowerRecord(std::uint32_t message, std::uint32_t flags, WStringView stateName = {});
// The flags (the second word) of a record; nothing when it is shorter than
// two words.
std::optional<std::uint32_t> PowerRecordFlags(std::span<const std::uint8_t> record);

class PowerQueue {
 public:
  // False (nothing queued) when the record is larger than the message size
  // or the queue is full.
  bool Write(std::vector<std::uint8_t> record);
  // The oldest record; waits up to wait for one, or until Wake.
  std::optional<std::vector<std::uint8_t>> Read(std::chrono::milliseconds wait);
  // Ends a waiting Read early.
  void Wake();
  std::size_t Pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> records_;
  bool woken_ = false;
};

class PowerThread {
 public:
  struct Actions {
    std::function<void()> closePort;        // destroy the GPS port
    std::function<void()> reopenPort;       // start the port-restart worker
    std::function<void()> invalidateViews;  // every shown view
    std::function<void(unsigned ms)> wait;  // the resume's settling pause
  };

  PowerThread(PowerQueue& queue, StorageCards& storage, Actions actions);
  // Stops the thread.
  ~PowerThread();
  PowerThread(const PowerThread&) = delete;
  PowerThread& operator=(const PowerThread&) = delete;

  void Start();
  // Sets the shutdown flag; the thread handles what is still queued, then
  // ends. Returns once it has.
  void Stop();

  // One record's effect (the thread calls it for every record read).
  void Handle(std::span<const std::uint8_t> record);
  int Resumes() const { return resumes_.load(); }

 private:
  void Run();

  PowerQueue& queue_;
  StorageCards& storage_;
  Actions actions_;
  std::atomic<bool> shutdown_{false};
  std::atomic<int> resumes_{0};
  std::thread thread_;
};

}  // namespace qf
