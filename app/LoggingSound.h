#pragma once
// A sound player that writes every attempt to the debug output before
// handing it to the real player: on a machine without an audio device the
// log still shows which sound was asked for and what stood in for it.

#include "platform/Services.h"

namespace qf {

class LoggingSoundPlayer final : public SoundPlayer {
 public:
  explicit LoggingSoundPlayer(SoundPlayer& player) : player_(player) {}
  bool PlayFile(const std::filesystem::path& hostFile) override;
  bool PlayFileSync(const std::filesystem::path& hostFile) override;
  void Beep() override;

 private:
  SoundPlayer& player_;
};

}  // namespace qf
