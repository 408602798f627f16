#include "platform/Services.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Debug.h"

namespace qf {

namespace {

// Headless stand-ins, used where the program installed nothing.

class LoggedMessageBoxes final : public MessageBoxes {
 public:
  MessageAnswer Show(const MessageBoxRequest& request) override {
    MessageAnswer answer = DefaultAnswer(request);
    // The answer is logged as its number: a YesNo box whose default is the second button ends in
    // "-> 7".
    DebugPrint("MessageBox \"%s\": %s -> %d", ToUtf8(request.caption).c_str(), ToUtf8(request.text).c_str(),
               static_cast<int>(answer));
    return answer;
  }
};

class NoWaitCursor final : public WaitCursor {
 public:
  void SetWaiting(bool) override {}
};

class SilentProgress final : public ProgressWindow {
 public:
  void SetPercent(int) override {}
  void SetText(WStringView) override {}
  // Closing is remembered although nothing is shown, so a caller that polls Closed() still sees
  // its own Close().
  void Close() override { closed_ = true; }
  bool Closed() const override { return closed_; }

 private:
  bool closed_ = false;
};

class SilentProgressWindows final : public ProgressWindows {
 public:
  std::unique_ptr<ProgressWindow> Create(WStringView, bool) override { return std::make_unique<SilentProgress>(); }
};

class DroppingPoster final : public MessagePoster {
 public:
  void Post(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
};

class NoTimers final : public TimerService {
 public:
  void SetTimer(unsigned, unsigned) override {}
  void KillTimer(unsigned) override {}
};

class NoSound final : public SoundPlayer {
 public:
  // The inherited PlayFileSync forwards here, so it reports false as well.
  bool PlayFile(const std::filesystem::path&) override { return false; }
  void Beep() override {}
};

// Without a user interface every file dialog is cancelled.
class CancelledFileDialogs final : public FileDialogs {
 public:
  std::optional<FileDialogResult> Show(const FileDialogRequest&) override { return std::nullopt; }
};

struct StandIns {
  LoggedMessageBoxes messageBoxes;
  NoWaitCursor waitCursor;
  SilentProgressWindows progress;
  DroppingPoster poster;
  NoTimers timers;
  NoSound sound;
  HostDeviceClock clock;
  CancelledFileDialogs fileDialogs;
};

StandIns& Defaults() {
  static StandIns standIns;
  return standIns;
}

PlatformServices WithStandIns(const PlatformServices& s) {
  StandIns& d = Defaults();
  PlatformServices r = s;
  if (!r.messageBoxes) r.messageBoxes = &d.messageBoxes;
  if (!r.waitCursor) r.waitCursor = &d.waitCursor;
  if (!r.progress) r.progress = &d.progress;
  if (!r.poster) r.poster = &d.poster;
  if (!r.timers) r.timers = &d.timers;
  if (!r.sound) r.sound = &d.sound;
  if (!r.clock) r.clock = &d.clock;
  if (!r.fileDialogs) r.fileDialogs = &d.fileDialogs;
  return r;
}

PlatformServices& Current() {
  static PlatformServices current = WithStandIns({});
  return current;
}

[[noreturn]] void Missing(const char* what) {
  std::fprintf(stderr, "quillfer: internal error: no %s installed\n", what);
  std::abort();
}

}  // namespace

MessageAnswer DefaultAnswer(const MessageBoxRequest& request) {
  // Rows follow the order of MessageButtons, columns the default button. Short rows repeat their
  // last answer, so OkCancel with default 2 gives Cancel.
  static constexpr MessageAnswer kButtons[][3] = {
      {MessageAnswer::Ok, MessageAnswer::Ok, MessageAnswer::Ok},
      {MessageAnswer::Ok, MessageAnswer::Cancel, MessageAnswer::Cancel},
      {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::No},
      {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Cancel},
      {MessageAnswer::Retry, MessageAnswer::Cancel, MessageAnswer::Cancel},
      {MessageAnswer::Abort, MessageAnswer::Retry, MessageAnswer::Ignore},
  };
  // An index outside 0 to 2 falls back to the first button.
  int index = request.defaultButton < 0 || request.defaultButton > 2 ? 0 : request.defaultButton;
  return kButtons[static_cast<int>(request.buttons)][index];
}

const PlatformServices& Services() { return Current(); }

ScopedServices::ScopedServices(const PlatformServices& services) : previous_(Current()) {
  Current() = WithStandIns(services);
}

ScopedServices::~ScopedServices() { Current() = previous_; }

void InstallServices(const PlatformServices& services) { Current() = WithStandIns(services); }

DeviceFileSystem& Files() {
  if (!Current().files) Missing("device file system");
  return *Current().files;
}

Registry& Reg() {
  if (!Current().registry) Missing("registry");
  return *Current().registry;
}

std::optional<FileDialogResult> ShowFileDialog(const FileDialogRequest& request) {
  return Current().fileDialogs->Show(request);
}

MessageAnswer ShowMessage(const MessageBoxRequest& request) { return Current().messageBoxes->Show(request); }

void SetWaitCursor(bool waiting) { Current().waitCursor->SetWaiting(waiting); }

void PostToMainWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  Current().poster->Post(message, wParam, lParam);
}

}  // namespace qf
