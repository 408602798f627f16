/*
 * Test doubles that record calls and replay scripted answers. In the functions here, the message
 * box, progress, poster and clock doubles take a mutex and return copies, so a test can read them
 * while another thread calls in; the wait cursor, timers, sound and file dialogs take no lock. The
 * timers hold no time of their own but read and move the FakeClock they were given. FakePlatform
 * owns one of each kind and registers their addresses through ScopedServices.
 */
#include "support/Fakes.h"

#include <algorithm>

namespace qf::testing {

MessageAnswer FakeMessageBoxes::Show(const MessageBoxRequest& request) {
  std::lock_guard lock(mutex_);
  shown_.push_back(request);
  // The request is recorded before this, so shown() also lists boxes that no queued answer was
  // meant for.
  if (answers_.empty()) return DefaultAnswer(request);
  MessageAnswer a = answers_.front();
  answers_.pop_front();
  return a;
}

void FakeMessageBoxes::QueueAnswer(MessageAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

std::vector<MessageBoxRequest> FakeMessageBoxes::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

void FakeWaitCursor::SetWaiting(bool waiting) {
  if (waiting) {
    ++depth;
    ++shows;
  } else {
    // Not held at zero: a call without its match leaves depth negative, so a test can tell
    // balanced calls by depth == 0.
    --depth;
  }
}

void FakeProgress::SetPercent(int percent) {
  std::lock_guard lock(mutex_);
  // Only the top is capped: 120 is kept as 100, while -5 stays -5. The history gets the capped
  // value too, repeats included.
  percent_ = percent > 100 ? 100 : percent;
  percents_.push_back(percent_);
}

void FakeProgress::SetText(WStringView text) {
  std::lock_guard lock(mutex_);
  text_ = WString(text);
}

void FakeProgress::SetTitle(WStringView title) {
  std::lock_guard lock(mutex_);
  title_ = WString(title);
}

WString FakeProgress::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

void FakeProgress::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool FakeProgress::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

int FakeProgress::percent() const {
  std::lock_guard lock(mutex_);
  return percent_;
}

WString FakeProgress::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::vector<int> FakeProgress::percents() const {
  std::lock_guard lock(mutex_);
  return percents_;
}

namespace {

// Hands the core a window it may free while the fake keeps observing it.
class SharedProgress final : public ProgressWindow {
 public:
  explicit SharedProgress(std::shared_ptr<FakeProgress> target) : target_(std::move(target)) {}
  void SetPercent(int percent) override { target_->SetPercent(percent); }
  void SetText(WStringView text) override { target_->SetText(text); }
  void SetTitle(WStringView title) override { target_->SetTitle(title); }
  void Close() override { target_->Close(); }
  bool Closed() const override { return target_->Closed(); }

 private:
  // Shared with the Record in created_, so freeing this wrapper drops one reference and the test
  // can still read the fake.
  std::shared_ptr<FakeProgress> target_;
};

}  // namespace

std::unique_ptr<ProgressWindow> FakeProgressWindows::Create(WStringView text, bool withOwner) {
  auto window = std::make_shared<FakeProgress>();
  // Set directly, without the window's lock, because no other thread can reach the window before
  // it is in created_.
  window->text_ = WString(text);
  std::lock_guard lock(mutex_);
  created_.push_back({WString(text), withOwner, window});
  return std::make_unique<SharedProgress>(window);
}

std::vector<FakeProgressWindows::Record> FakeProgressWindows::created() const {
  std::lock_guard lock(mutex_);
  // The copied records share their windows, so a Record fetched early still shows later progress.
  return created_;
}

void FakePoster::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  std::lock_guard lock(mutex_);
  posted_.push_back({message, wParam, lParam});
}

std::vector<PostedMessage> FakePoster::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

int FakePoster::Count(std::uint32_t message) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(posted_.begin(), posted_.end(), [&](const PostedMessage& m) { return m.message == message; }));
}

void FakePoster::Clear() {
  std::lock_guard lock(mutex_);
  posted_.clear();
}

FakeClock::FakeClock(Seconds1980 start) : localMs_(static_cast<std::uint64_t>(start) * 1000) {}

CalendarTime FakeClock::LocalTime() const {
  std::lock_guard lock(mutex_);
  // The split keeps the parts below a second: 5250 ms gives second 5 and 250 milliseconds.
  CalendarTime t = FromSeconds1980(static_cast<Seconds1980>(localMs_ / 1000));
  t.milliseconds = static_cast<int>(localMs_ % 1000);
  return t;
}

bool FakeClock::SetLocalTime(const CalendarTime& time) {
  std::lock_guard lock(mutex_);
  // Only the local time jumps. The tick count stays, so timers, which are due by ticks, are not
  // disturbed.
  localMs_ = static_cast<std::uint64_t>(ToSeconds1980(time)) * 1000 + static_cast<std::uint64_t>(time.milliseconds);
  ++setCount_;
  return true;
}

std::uint64_t FakeClock::TickCountMs() const {
  std::lock_guard lock(mutex_);
  return tickMs_;
}

void FakeClock::AdvanceMs(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  tickMs_ += ms;
  localMs_ += ms;
}

Seconds1980 FakeClock::Now() const {
  std::lock_guard lock(mutex_);
  return static_cast<Seconds1980>(localMs_ / 1000);
}

void FakeTimers::SetTimer(unsigned id, unsigned intervalMs) {
  // An interval of 0 would leave the due time where it is after each firing, and the loop in
  // Advance would never end.
  unsigned interval = intervalMs == 0 ? 1 : intervalMs;
  // Setting an identifier that already runs replaces it and starts a full interval from the
  // current tick.
  timers_[id] = {interval, clock_.TickCountMs() + interval};
}

void FakeTimers::KillTimer(unsigned id) { timers_.erase(id); }

unsigned FakeTimers::Interval(unsigned id) const {
  auto it = timers_.find(id);
  // 0 can only mean "not running", as SetTimer stores at least 1.
  return it == timers_.end() ? 0 : it->second.interval;
}

// Steps the clock from one due time to the next up to ms from now. With timer 1 every 30 ms and
// timer 2 every 50 ms, both set at tick 1000, Advance(100) fires 1 at 1030, 2 at 1050, 1 at 1060
// and 1090, and 2 at 1100.
void FakeTimers::Advance(std::uint64_t ms) {
  const std::uint64_t end = clock_.TickCountMs() + ms;
  for (;;) {
    // The earliest due timer; ties go to the lower identifier.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) {
        next = it;
      }
    }
    if (next == timers_.end()) break;
    const unsigned id = next->first;
    const std::uint64_t due = next->second.due;
    clock_.AdvanceMs(due - clock_.TickCountMs());
    // Rescheduled before the handler runs, because the handler may erase this entry and next must
    // not be used afterwards. Counting from due keeps the period exact.
    next->second.due = due + next->second.interval;
    if (handler_) handler_(id);  // may set or kill timers
  }
  // Covers the rest after the last firing, so the clock ends at the same tick whether or not a
  // timer was due.
  clock_.AdvanceMs(end - clock_.TickCountMs());
}

bool FakeSound::PlayFile(const std::filesystem::path& hostFile) {
  played.push_back(hostFile);
  return playable;
}

bool FakeSound::PlayFileSync(const std::filesystem::path& hostFile) {
  played.push_back(hostFile);
  playedSync.push_back(hostFile);
  // The overload with an error code makes a failed lookup answer false instead of throwing.
  std::error_code ec;
  return playable && std::filesystem::is_regular_file(hostFile, ec);
}

void FakeSound::Beep() { ++beeps; }

std::optional<FileDialogResult> FakeFileDialogs::Show(const FileDialogRequest& request) {
  requests.push_back(request);
  if (answers.empty()) return std::nullopt;
  std::optional<FileDialogResult> answer = answers.front();
  answers.pop_front();
  return answer;
}

FakePlatform::FakePlatform() { Install(); }

void FakePlatform::Install(DeviceFileSystem* files, Registry* registry) {
  // Ends the old scope before the new one is built; the assignment below alone would build the new
  // one first and end the old one after it. scope_ is also the last member, so it is destroyed
  // before the fakes it points to.
  scope_.reset();
  PlatformServices s;
  s.messageBoxes = &messageBoxes;
  s.waitCursor = &waitCursor;
  s.progress = &progress;
  s.poster = &poster;
  s.timers = &timers;
  s.sound = &sound;
  s.clock = &clock;
  s.fileDialogs = &fileDialogs;
  s.files = files;
  s.registry = registry;
  scope_ = std::make_unique<ScopedServices>(s);
}

}  // namespace qf::testing
