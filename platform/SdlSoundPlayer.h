#pragma once
// Sound playback through SDL2 audio.
//
// The audio subsystem starts at the first use, not at construction, so the
// driver chosen by SDL_AUDIODRIVER (and the disk driver's SDL_DISKAUDIOFILE)
// is read then. One output device is opened at the first sound and kept
// until the player goes; every sound is converted to its format and queued.
// A new sound replaces the one still playing. When the subsystem or the
// device cannot be started the player stays silent for its lifetime:
// PlayFile answers false (the caller takes its fallback) and Beep does
// nothing.
//
// Thread-safe; the samples are played on SDL's audio thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/Services.h"

namespace qf {

class SdlSoundPlayer : public SoundPlayer {
 public:
  SdlSoundPlayer();
  ~SdlSoundPlayer() override;
  SdlSoundPlayer(const SdlSoundPlayer&) = delete;
  SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

  // Loads the whole .wav file, then returns while it plays. False for a
  // missing or unreadable file and when there is no audio device.
  bool PlayFile(const std::filesystem::path& hostFile) override;
  // PlayFile, then waits until the device has taken the sound (at most
  // kSyncLimit, so that a long file cannot hang the caller).
  bool PlayFileSync(const std::filesystem::path& hostFile) override;
  static constexpr std::chrono::milliseconds kSyncLimit{15000};
  // A short generated tone.
  void Beep() override;

  // Whether an output device is open (tries to open it on the first call).
  bool Available();
  // Waits until the device has taken every queued sample, at most limit;
  // true when nothing is left to play.
  bool WaitUntilDone(std::chrono::milliseconds limit);

 private:
  struct Device;
  bool EnsureDeviceLocked();
  bool OpenDeviceLocked();
  bool QueueLocked(const std::uint8_t* samples, std::uint32_t bytes, std::uint16_t format, std::uint8_t channels,
                   int rate);

  std::mutex mutex_;
  enum class State { Untried, Ready, Failed } state_ = State::Untried;
  std::unique_ptr<Device> device_;
};

}  // namespace qf
