/*
 * Passes sounds on to another player and logs them. A file's line is written after the call, since
 * it carries the result; the beep returns none and is logged first.
 */
#include "app/LoggingSound.h"

#include <system_error>

#include "platform/Debug.h"

namespace qf {

namespace {

void Report(const std::filesystem::path& file, bool played) {
  std::error_code error;
  // Tells the two failure texts apart; with error passed in, a bad path yields false instead of an
  // exception.
  const bool exists = std::filesystem::is_regular_file(file, error);
  DebugPrint("sound: %s: %s", file.c_str(),
             played   ? "played"
             : exists ? "not played (no audio device)"
                      : "not played (no such file)");
}

}  // namespace

bool LoggingSoundPlayer::PlayFile(const std::filesystem::path& hostFile) {
  const bool played = player_.PlayFile(hostFile);
  Report(hostFile, played);
  return played;
}

bool LoggingSoundPlayer::PlayFileSync(const std::filesystem::path& hostFile) {
  const bool played = player_.PlayFileSync(hostFile);
  Report(hostFile, played);
  return played;
}

void LoggingSoundPlayer::Beep() {
  DebugPrint("sound: system beep");
  player_.Beep();
}

}  // namespace qf
