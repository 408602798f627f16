/*
 * Public calls lock mutex_, get a working device from EnsureDeviceLocked and hand raw samples to
 * QueueLocked, which converts them and starts playback. The helpers ending in Locked expect the
 * caller to hold mutex_ and never take it themselves. State moves from Untried to Ready or Failed,
 * and Failed is final. PlayFileSync and WaitUntilDone hold the lock only in short steps, so other
 * threads can still start sounds during a wait.
 */
#include "platform/SdlSoundPlayer.h"

#include <SDL.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/Debug.h"

namespace qf {
namespace {

// What the player asks for; SDL may give the device's own format instead.
constexpr int kWantedRate = 44100;
constexpr SDL_AudioFormat kWantedFormat = AUDIO_S16SYS;
constexpr std::uint8_t kWantedChannels = 1;
constexpr std::uint16_t kBufferFrames = 1024;

// The beep: 880 Hz for 120 ms with 5 ms ramps against clicks.
constexpr int kBeepRate = 22050;
constexpr double kBeepHz = 880.0;
constexpr int kBeepMs = 120;
constexpr int kBeepRampMs = 5;

// Builds 16-bit mono samples: 22050 * 120 / 1000 gives 2646 frames, and the ramp is 110 frames
// after integer division.
std::vector<std::int16_t> MakeBeep() {
  const int frames = kBeepRate * kBeepMs / 1000;
  const int ramp = kBeepRate * kBeepRampMs / 1000;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    double gain = 0.5;
    if (i < ramp) gain *= static_cast<double>(i) / ramp;
    // Mirrors the first ramp: the last frame has frames - 1 - i == 0, so the tone ends at zero
    // just as it starts.
    if (frames - 1 - i < ramp) gain *= static_cast<double>(frames - 1 - i) / ramp;
    const double phase = 2.0 * std::numbers::pi * kBeepHz * i / kBeepRate;
    samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(32767.0 * gain * std::sin(phase)));
  }
  return samples;
}

}  // namespace

struct SdlSoundPlayer::Device {
  // Records that SDL_InitSubSystem succeeded, so the destructor balances it exactly once.
  bool subsystem = false;
  SDL_AudioDeviceID id = 0;
  // The format the device really got; QueueLocked converts to this one, not to the wanted one.
  SDL_AudioSpec format{};
};

SdlSoundPlayer::SdlSoundPlayer() = default;

SdlSoundPlayer::~SdlSoundPlayer() {
  std::lock_guard lock(mutex_);
  // Null when no sound was ever asked for, so SDL audio was never started here.
  if (!device_) return;
  if (device_->id != 0) SDL_CloseAudioDevice(device_->id);
  if (device_->subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSoundPlayer::EnsureDeviceLocked() {
  if (state_ == State::Ready) {
    // A paused device counts as usable; a freshly opened one is paused until QueueLocked starts
    // it.
    if (SDL_GetAudioDeviceStatus(device_->id) != SDL_AUDIO_STOPPED) return true;
    // The device went away (unplugged): open the default one again.
    SDL_CloseAudioDevice(device_->id);
    device_->id = 0;
    return OpenDeviceLocked();
  }
  if (state_ == State::Failed) return false;
  // Set before trying, so every early return below leaves the player failed and later calls don't
  // try again.
  state_ = State::Failed;
  device_ = std::make_unique<Device>();
  // The program handles its own signals; SDL must not take SIGINT/SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    DebugPrint("SdlSoundPlayer: no audio: %s", SDL_GetError());
    return false;
  }
  device_->subsystem = true;
  return OpenDeviceLocked();
}

bool SdlSoundPlayer::OpenDeviceLocked() {
  state_ = State::Failed;
  SDL_AudioSpec wanted{};
  wanted.freq = kWantedRate;
  wanted.format = kWantedFormat;
  wanted.channels = kWantedChannels;
  wanted.samples = kBufferFrames;
  wanted.callback = nullptr;  // samples are queued
  // The null name picks the default output and 0 means playback. With changes allowed, SDL fills
  // device_->format with what it opened, which can differ after a reopen.
  device_->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &device_->format, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (device_->id == 0) {
    DebugPrint("SdlSoundPlayer: no audio device: %s", SDL_GetError());
    return false;
  }
  state_ = State::Ready;
  return true;
}

bool SdlSoundPlayer::QueueLocked(const std::uint8_t* samples, std::uint32_t bytes, std::uint16_t format,
                                 std::uint8_t channels, int rate) {
  const SDL_AudioSpec& out = device_->format;
  SDL_AudioStream* stream = SDL_NewAudioStream(format, channels, rate, out.format, out.channels, out.freq);
  if (stream == nullptr) {
    DebugPrint("SdlSoundPlayer: cannot convert: %s", SDL_GetError());
    return false;
  }
  std::vector<std::uint8_t> converted;
  // The flush pushes out samples the converter still holds back; without it the end of the sound
  // would be missing and the size asked for next too small.
  bool ok = SDL_AudioStreamPut(stream, samples, static_cast<int>(bytes)) == 0 && SDL_AudioStreamFlush(stream) == 0;
  if (ok) {
    converted.resize(static_cast<std::size_t>(SDL_AudioStreamAvailable(stream)));
    const int got =
        converted.empty() ? 0 : SDL_AudioStreamGet(stream, converted.data(), static_cast<int>(converted.size()));
    ok = got >= 0;
    if (ok) converted.resize(static_cast<std::size_t>(got));
  }
  SDL_FreeAudioStream(stream);
  if (!ok) {
    DebugPrint("SdlSoundPlayer: cannot convert: %s", SDL_GetError());
    return false;
  }
  // The new sound replaces whatever is still queued.
  SDL_ClearQueuedAudio(device_->id);
  if (!converted.empty() &&
      SDL_QueueAudio(device_->id, converted.data(), static_cast<std::uint32_t>(converted.size())) != 0) {
    DebugPrint("SdlSoundPlayer: cannot queue: %s", SDL_GetError());
    return false;
  }
  // SDL opens devices paused; on one already running this changes nothing.
  SDL_PauseAudioDevice(device_->id, 0);
  return true;
}

bool SdlSoundPlayer::PlayFile(const std::filesystem::path& hostFile) {
  std::lock_guard lock(mutex_);
  if (!EnsureDeviceLocked()) return false;
  SDL_AudioSpec wav{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV(hostFile.c_str(), &wav, &buffer, &length) == nullptr) {
    DebugPrint("SdlSoundPlayer: %s: %s", hostFile.c_str(), SDL_GetError());
    return false;
  }
  const bool ok = QueueLocked(buffer, length, wav.format, wav.channels, wav.freq);
  // The buffer can go now because the stream and SDL's queue hold their own copies.
  SDL_FreeWAV(buffer);
  return ok;
}

bool SdlSoundPlayer::PlayFileSync(const std::filesystem::path& hostFile) {
  if (!PlayFile(hostFile)) return false;
  // PlayFile has released mutex_ by now, which the wait needs since the mutex isn't recursive.
  // Reaching the limit still counts as played.
  WaitUntilDone(kSyncLimit);
  return true;
}

void SdlSoundPlayer::Beep() {
  // Built once, on the first beep, and shared by later ones.
  static const std::vector<std::int16_t> beep = MakeBeep();
  std::lock_guard lock(mutex_);
  if (!EnsureDeviceLocked()) return;
  QueueLocked(reinterpret_cast<const std::uint8_t*>(beep.data()),
              static_cast<std::uint32_t>(beep.size() * sizeof(std::int16_t)), AUDIO_S16SYS, 1, kBeepRate);
}

bool SdlSoundPlayer::Available() {
  std::lock_guard lock(mutex_);
  return EnsureDeviceLocked();
}

bool SdlSoundPlayer::WaitUntilDone(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Without a ready device there is nothing to wait for. A sound queued by another thread
      // meanwhile extends the wait, up to the same deadline.
      if (state_ != State::Ready || SDL_GetQueuedAudioSize(device_->id) == 0) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qf
