#pragma once
// Test doubles for the platform services: they record what the core asked
// for, answer questions from a script and keep time only when told to.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Services.h"

namespace qf::testing {

class FakeMessageBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(const MessageBoxRequest& request) override;
  // Answers given in order; when none is queued the default button answers.
  void QueueAnswer(MessageAnswer answer);
  std::vector<MessageBoxRequest> shown() const;

 private:
  mutable std::mutex mutex_;
  std::deque<MessageAnswer> answers_;
  std::vector<MessageBoxRequest> shown_;
};

class FakeWaitCursor : public WaitCursor {
 public:
  void SetWaiting(bool waiting) override;
  int depth = 0;  // > 0 while waiting
  int shows = 0;  // times it was turned on
};

class FakeProgressWindows;

class FakeProgress : public ProgressWindow {
 public:
  void SetPercent(int percent) override;
  void SetText(WStringView text) override;
  void SetTitle(WStringView title) override;
  void Close() override;
  bool Closed() const override;

  int percent() const;
  WString text() const;
  WString title() const;
  std::vector<int> percents() const;

 private:
  friend class FakeProgressWindows;
  mutable std::mutex mutex_;
  int percent_ = 0;
  std::vector<int> percents_;
  WString text_;
  WString title_;
  bool closed_ = false;
};

// Windows it created stay observable after the core freed them.
class FakeProgressWindows : public ProgressWindows {
 public:
  std::unique_ptr<ProgressWindow> Create(WStringView text, bool withOwner) override;

  struct Record {
    WString initialText;
    bool withOwner = false;
    std::shared_ptr<FakeProgress> window;
  };
  std::vector<Record> created() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Record> created_;
};

struct PostedMessage {
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

class FakePoster : public MessagePoster {
 public:
  void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
  std::vector<PostedMessage> posted() const;
  int Count(std::uint32_t message) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<PostedMessage> posted_;
};

// A clock that moves only when a test advances it.
class FakeClock : public DeviceClock {
 public:
  explicit FakeClock(Seconds1980 start = ToSeconds1980(2009, 3, 23, 12, 0, 0));
  CalendarTime LocalTime() const override;
  bool SetLocalTime(const CalendarTime& time) override;
  std::uint64_t TickCountMs() const override;

  void AdvanceMs(std::uint64_t ms);
  Seconds1980 Now() const;
  int setCount() const { return setCount_; }

 private:
  mutable std::mutex mutex_;
  std::uint64_t tickMs_ = 1000;
  std::uint64_t localMs_;  // milliseconds since 1980
  int setCount_ = 0;
};

// Timers over a FakeClock: Advance fires every timer that falls due, in
// time order, calling the handler as the main window would.
class FakeTimers : public TimerService {
 public:
  explicit FakeTimers(FakeClock& clock) : clock_(clock) {}
  void SetTimer(unsigned id, unsigned intervalMs) override;
  void KillTimer(unsigned id) override;

  void SetHandler(std::function<void(unsigned id)> handler) { handler_ = std::move(handler); }
  void Advance(std::uint64_t ms);
  bool IsRunning(unsigned id) const { return timers_.count(id) != 0; }
  unsigned Interval(unsigned id) const;

 private:
  struct Timer {
    unsigned interval;
    std::uint64_t due;
  };
  FakeClock& clock_;
  std::map<unsigned, Timer> timers_;
  std::function<void(unsigned)> handler_;
};

class FakeSound : public SoundPlayer {
 public:
  bool PlayFile(const std::filesystem::path& hostFile) override;
  // Records the call in played and playedSync; answers playable when the
  // file exists (a missing file cannot be played).
  bool PlayFileSync(const std::filesystem::path& hostFile) override;
  void Beep() override;

  bool playable = true;                           // what PlayFile answers
  std::vector<std::filesystem::path> played;      // every PlayFile and PlayFileSync call
  std::vector<std::filesystem::path> playedSync;  // the PlayFileSync calls
  int beeps = 0;
};

// Answers file dialogs from a queue (empty queue: cancelled) and records
// every request.
class FakeFileDialogs : public FileDialogs {
 public:
  std::optional<FileDialogResult> Show(const FileDialogRequest& request) override;

  std::deque<std::optional<FileDialogResult>> answers;
  std::vector<FileDialogRequest> requests;
};

// All fakes at once, installed for the lifetime of the object.
class FakePlatform {
 public:
  FakePlatform();
  FakeMessageBoxes messageBoxes;
  FakeWaitCursor waitCursor;
  FakeProgressWindows progress;
  FakePoster poster;
  FakeClock clock;
  FakeTimers timers{clock};
  FakeSound sound;
  FakeFileDialogs fileDialogs;

  // Installs the fakes plus the given file system and registry, if any.
  void Install(DeviceFileSystem* files = nullptr, Registry* registry = nullptr);

 private:
  std::unique_ptr<ScopedServices> scope_;
};

}  // namespace qf::testing
