#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/SdlSoundPlayer.h"
#include "support/TempDir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSoundFolder = fs::path(QUILLFER_SOURCE_DATA_DIR) / "Sound";

// Sets environment variables for the lifetime of the object. SDL reads
// them when the player starts its audio subsystem, at its first use.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t NonZeroBytes(const std::string& bytes) {
  std::size_t n = 0;
  for (char c : bytes) n += c != 0;
  return n;
}

// Plays through SDL's disk driver, which writes every output sample into a
// file, and returns that file's content once the player is gone.
template <typename Play>
std::string RecordThroughDiskDriver(const testing::TempDir& tmp, Play play) {
  const fs::path out = tmp / "out.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", out.string());
  {
    SdlSoundPlayer player;
    play(player);
    EXPECT_TRUE(player.WaitUntilDone(20s));
  }  // closing the device completes the file
  return ReadFile(out);
}

TEST(SoundTest, DiskDriverRecordsThePlayedSamples) {
  testing::TempDir tmp;
  const std::string recorded = RecordThroughDiskDriver(
      tmp, [](SdlSoundPlayer& player) { EXPECT_TRUE(player.PlayFile(kSoundFolder / "GeoCache.wav")); });
  // At least as many audible bytes as the file has samples (8819), in any
  // output format SDL chose.
  EXPECT_GE(NonZeroBytes(recorded), 8819u);
}

TEST(SoundTest, ANewSoundReplacesTheOnePlaying) {
  testing::TempDir tmp;
  const fs::path longest = kSoundFolder / "Summit.wav";
  const std::size_t alone = NonZeroBytes(
      RecordThroughDiskDriver(tmp, [&](SdlSoundPlayer& player) { EXPECT_TRUE(player.PlayFile(longest)); }));
  const std::size_t replaced = NonZeroBytes(RecordThroughDiskDriver(tmp, [&](SdlSoundPlayer& player) {
    EXPECT_TRUE(player.PlayFile(longest));
    player.Beep();
  }));
  EXPECT_GT(replaced, 0u);         // the beep played
  EXPECT_LT(replaced, alone / 2);  // the long sound did not play to its end
}

TEST(SoundTest, FilesThatCannotBePlayedAnswerFalse) {
  testing::TempDir tmp;
  std::ofstream(tmp / "bad.wav", std::ios::binary) << "RIFF\x10\0\0\0WAVEjunkjunkjunk";
  std::ofstream(tmp / "empty.wav", std::ios::binary);
  fs::create_directories(tmp / "folder.wav");
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  SdlSoundPlayer player;
  ASSERT_TRUE(player.Available());
  for (const char* name : {"missing.wav", "bad.wav", "empty.wav", "folder.wav"})
    EXPECT_FALSE(player.PlayFile(tmp / name)) << name;
  EXPECT_TRUE(player.PlayFile(kSoundFolder / "GeoCache.wav"));
}

TEST(SoundTest, WithoutAnAudioDeviceNothingPlays) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  SdlSoundPlayer player;
  EXPECT_FALSE(player.PlayFile(kSoundFolder / "GeoCache.wav"));
  player.Beep();
  EXPECT_FALSE(player.Available());
  EXPECT_TRUE(player.WaitUntilDone(0ms));
}

TEST(SoundTest, ShippedSoundsPlayAndAreShort) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  SdlSoundPlayer player;
  ASSERT_TRUE(fs::exists(kSoundFolder / "GeoCache.wav"));
  int count = 0;
  for (const auto& entry : fs::directory_iterator(kSoundFolder)) {
    if (entry.path().extension() != ".wav") continue;
    ++count;
    EXPECT_TRUE(player.PlayFile(entry.path())) << entry.path();
    // One second of 16-bit mono at 22050 Hz, and a header.
    EXPECT_LE(entry.file_size(), 22050u * 2 + 1024) << entry.path();
  }
  EXPECT_GE(count, 4);
}

}  // namespace
}  // namespace qf
