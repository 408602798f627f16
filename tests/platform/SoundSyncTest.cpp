#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/SdlSoundPlayer.h"
#include "support/TempDir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// SDL reads the driver name when the player's audio subsystem starts.
class DiskDriver {
 public:
  explicit DiskDriver(const fs::path& out) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  }
  ~DiskDriver() {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
  DiskDriver(const DiskDriver&) = delete;
  DiskDriver& operator=(const DiskDriver&) = delete;
};

TEST(SoundSyncTest, PlayFileSyncReturnsWhenTheSoundIsTaken) {
  testing::TempDir tmp;
  DiskDriver driver(tmp / "out.raw");
  SdlSoundPlayer player;
  ASSERT_TRUE(player.PlayFileSync(fs::path(QUILLFER_SOURCE_DATA_DIR) / "Sound" / "GeoCache.wav"));
  // Nothing is left in the queue when the call returns.
  EXPECT_TRUE(player.WaitUntilDone(0ms));
  EXPECT_FALSE(player.PlayFileSync(tmp / "missing.wav"));
}

}  // namespace
}  // namespace qf
