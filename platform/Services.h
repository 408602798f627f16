#pragma once
// The narrow interfaces through which the core reaches the user and the
// device: message boxes, the wait cursor, progress windows, messages posted
// to the main window, main-window timers, sound and the clock, plus the
// device's file system and registry.
//
// The program installs real implementations at start-up; tests install
// fakes (tests/support). Without an installed implementation each service
// has a headless stand-in: message boxes are logged and answered with their
// default button, progress and cursor calls do nothing, posted messages and
// timers are dropped, sound is silent and the clock is the host's.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/DeviceClock.h"
#include "platform/Text.h"

namespace qf {

class DeviceFileSystem;
class Registry;

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageIcon { None, Information, Warning, Error, Question };
// The numbers are the platform's own answer codes.
enum class MessageAnswer { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxRequest {
  WString text;
  WString caption;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  int defaultButton = 0;  // 0 = first button, 1 = second, 2 = third
  bool topMost = false;
  bool withoutOwner = false;  // shown from a worker thread
  bool setForeground = false;
  // The file the message is about (a device path; empty: none). Several
  // imports report side by side in the same words, so the box names the
  // file above its text, which stays as it is.
  WString subject;
};

// The answer a box gives when nobody can click it: its default button.
MessageAnswer DefaultAnswer(const MessageBoxRequest& request);

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual MessageAnswer Show(const MessageBoxRequest& request) = 0;
};

class WaitCursor {
 public:
  virtual ~WaitCursor() = default;
  virtual void SetWaiting(bool waiting) = 0;
};

// One progress window: a line of text above a bar from 0 to 100. Calls may
// come from a worker thread.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual void SetPercent(int percent) = 0;
  virtual void SetText(WStringView text) = 0;
  // The window's caption: the file an import reads, so that imports side by
  // side can be told apart. Windows without a caption ignore it.
  virtual void SetTitle(WStringView) {}
  virtual void Close() = 0;
  virtual bool Closed() const = 0;
};

class ProgressWindows {
 public:
  virtual ~ProgressWindows() = default;
  // Called on the user-interface thread. withOwner: owned by the main window.
  virtual std::unique_ptr<ProgressWindow> Create(WStringView text, bool withOwner) = 0;
};

// Window messages to the main window (WM_GPS_FIX and friends). Thread-safe.
class MessagePoster {
 public:
  virtual ~MessagePoster() = default;
  virtual void Post(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) = 0;
};

// Main-window timers by identifier; periodic until killed, like the
// platform's SetTimer. Setting a running timer restarts it.
class TimerService {
 public:
  virtual ~TimerService() = default;
  virtual void SetTimer(unsigned id, unsigned intervalMs) = 0;
  virtual void KillTimer(unsigned id) = 0;
};

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Plays a .wav file asynchronously; false when it cannot be played.
  virtual bool PlayFile(const std::filesystem::path& hostFile) = 0;
  // Plays a .wav file and returns when it has been played; false when it
  // cannot be played. Players that cannot wait play it asynchronously.
  virtual bool PlayFileSync(const std::filesystem::path& hostFile) { return PlayFile(hostFile); }
  // The short system sound used when no file can be played.
  virtual void Beep() = 0;
};

// The program's own file and folder dialog. filter is a list of
// description/pattern pairs, each part ended by '\n' and the list by an
// empty part ("TOUR Files\n*.tur\n\n"); filterIndex counts pairs from 0.
struct FileDialogRequest {
  enum class Kind { Open, Save, Folder };
  Kind kind = Kind::Open;
  WString title;
  WString filter;
  WString folder;  // where the dialog starts
  int filterIndex = 0;
  WString proposedName;      // the name a save dialog proposes
  bool allowFolder = false;  // an open dialog may return a folder
};
struct FileDialogResult {
  WString path;  // device path of the chosen file or folder
  int filterIndex = 0;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Runs the dialog on the user-interface thread; nothing when cancelled.
  virtual std::optional<FileDialogResult> Show(const FileDialogRequest& request) = 0;
};

struct PlatformServices {
  MessageBoxes* messageBoxes = nullptr;
  WaitCursor* waitCursor = nullptr;
  ProgressWindows* progress = nullptr;
  MessagePoster* poster = nullptr;
  TimerService* timers = nullptr;
  SoundPlayer* sound = nullptr;
  DeviceClock* clock = nullptr;
  FileDialogs* fileDialogs = nullptr;
  DeviceFileSystem* files = nullptr;  // no stand-in: must be installed
  Registry* registry = nullptr;       // no stand-in: must be installed
};

// The installed services; members never null except files and registry.
const PlatformServices& Services();

// Installs the given services (null members take the headless stand-in)
// for the lifetime of the object, restoring the previous set afterwards.
class ScopedServices {
 public:
  explicit ScopedServices(const PlatformServices& services);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  PlatformServices previous_;
};

// Installs services for the rest of the run (the program's start-up).
void InstallServices(const PlatformServices& services);

// The device file system and registry; abort with a message when the
// program forgot to install them.
DeviceFileSystem& Files();
Registry& Reg();

// Shortcuts used throughout the core.
MessageAnswer ShowMessage(const MessageBoxRequest& request);
void SetWaitCursor(bool waiting);
std::optional<FileDialogResult> ShowFileDialog(const FileDialogRequest& request);
void PostToMainWindow(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

// Shows the wait cursor for the lifetime of the object.
class WaitCursorScope {
 public:
  WaitCursorScope() { SetWaitCursor(true); }
  ~WaitCursorScope() { SetWaitCursor(false); }
  WaitCursorScope(const WaitCursorScope&) = delete;
  WaitCursorScope& operator=(const WaitCursorScope&) = delete;
};

}  // namespace qf
