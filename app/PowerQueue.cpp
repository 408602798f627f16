/*
 * Passes power records as byte vectors from their writers to a worker thread through a bounded
 * first-in, first-out queue. The worker decodes only the flags word of a record and acts on that.
 * Stopping raises an atomic flag and then wakes the queue, so the worker drains what is left and
 * is joined before its object goes away.
 */
#include "app/PowerQueue.h"

#include "app/StorageCards.h"
#include "platform/Debug.h"
#include "platform/Services.h"

namespace qf {

namespace {

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Call(const std::function<void()>& f) {
  if (f) f();
}

void PowerBox(const char16_t* text) {
  MessageBoxRequest box;
  box.text = text;
  box.caption = u"Power";
  box.withoutOwner = true;
  box.setForeground = true;
  ShowMessage(box);
}

// How long the thread waits for a record before it looks at the shutdown
// flag again.
constexpr std::chrono::milliseconds kPollWait{500};
constexpr unsigned kResumeSettleMs = 1000;
constexpr int kChangesIgnoredAfterResume = 2;

}  // namespace

std::vector<std::uint8_t> PowerRecord(std::uint32_t message, std::uint32_t flags, WStringView stateName) {
  std::vector<std::uint8_t> out;
  PutWord(out, message);
  PutWord(out, flags);
  // The length counts bytes and includes the two-byte terminator: a two-letter name gives (2 + 1)
  // * 2 = 6, an empty one 2.
  PutWord(out, static_cast<std::uint32_t>((stateName.size() + 1) * 2));
  for (char16_t c : stateName) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::optional<std::uint32_t> PowerRecordFlags(std::span<const std::uint8_t> record) {
  if (record.size() < 8) return std::nullopt;
  // Each byte is widened before its shift, so the top one cannot overflow a signed int. Bytes 00
  // 00 20 00 give 0x00200000.
  return static_cast<std::uint32_t>(record[4]) | static_cast<std::uint32_t>(record[5]) << 8 |
         static_cast<std::uint32_t>(record[6]) << 16 | static_cast<std::uint32_t>(record[7]) << 24;
}

bool PowerQueue::Write(std::vector<std::uint8_t> record) {
  if (record.size() > kPowerQueueMaxBytes) return false;
  {
    std::lock_guard lock(mutex_);
    if (records_.size() >= kPowerQueueMessages) return false;
    records_.push_back(std::move(record));
  }
  changed_.notify_all();
  return true;
}

std::optional<std::vector<std::uint8_t>> PowerQueue::Read(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [this] { return !records_.empty() || woken_; });
  // The flag is used up by whichever read ends first, even one that returns a record. A Wake that
  // comes before the wait leaves it set, so that wake is not lost.
  woken_ = false;
  if (records_.empty()) return std::nullopt;
  std::vector<std::uint8_t> record = std::move(records_.front());
  records_.pop_front();
  return record;
}

void PowerQueue::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

std::size_t PowerQueue::Pending() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

PowerThread::PowerThread(PowerQueue& queue, StorageCards& storage, Actions actions)
    : queue_(queue), storage_(storage), actions_(std::move(actions)) {}

PowerThread::~PowerThread() { Stop(); }

void PowerThread::Start() {
  if (thread_.joinable()) return;
  shutdown_.store(false);
  thread_ = std::thread([this] { Run(); });
}

void PowerThread::Stop() {
  shutdown_.store(true);
  queue_.Wake();
  if (thread_.joinable()) thread_.join();
}

void PowerThread::Run() {
  for (;;) {
    // Both conditions must hold, so records queued before a stop are still handled; a read that
    // comes back empty ends in the second check below.
    if (shutdown_.load() && queue_.Pending() == 0) return;
    if (auto record = queue_.Read(kPollWait)) {
      Handle(*record);
      continue;
    }
    if (shutdown_.load()) return;
  }
}

void PowerThread::Handle(std::span<const std::uint8_t> record) {
  const auto flags = PowerRecordFlags(record);
  if (!flags) return;
  DebugPrint("power: flags 0x%08X", *flags);
  // The whole word is compared, so a record that combines two flags lands in the default case.
  switch (*flags) {
    case kPowerResuming:
      resumes_.fetch_add(1);
      Call(actions_.closePort);
      // Storage stays marked not ready for the whole pause, and the views are invalidated last,
      // after the port's reopening has been requested.
      storage_.SetReady(false);
      if (actions_.wait) actions_.wait(kResumeSettleMs);
      storage_.SetReady(true);
      storage_.Suppress(kChangesIgnoredAfterResume);
      Call(actions_.reopenPort);
      Call(actions_.invalidateViews);
      break;
    case kPowerReset: PowerBox(u"Power Reset"); break;
    case kPowerBootOn: PowerBox(u"Power Boot On"); break;
    case kPowerOff: PowerBox(u"Power Off"); break;
    case kPowerCritical: PowerBox(u"Power Critical"); break;
    default: break;  // on, idle and the rest
  }
}

}  // namespace qf
