// Kills a process that keeps rewriting the registry and checks that what is
// left on disk is always one whole generation.

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "support/HelperProcess.h"
#include "support/TempDir.h"

namespace qf {
namespace {

constexpr char16_t kKey[] = u"SOFTWARE\\CrashTest";

// Same text as the helper writes for generation n.
WString ExpectedText(unsigned n) {
  WString text;
  for (unsigned i = 0; i < n % 37; ++i) text += WFormat("%u;", n);
  return text;
}

class Writer {
 public:
  explicit Writer(const std::filesystem::path& file) : child_("registry_writer", {file.string()}) {}

  bool Started() const { return child_.Started(); }

  // Waits for the next committed generation; false when the writer ended.
  bool NextReport() {
    const std::optional<std::string> line = child_.NextLine();
    if (!line) return false;
    last_ = static_cast<unsigned>(std::stoul(*line));
    return true;
  }

  // SIGKILL, then collect the reports it made before dying. True when it
  // died of the signal (rather than ending on its own).
  bool Kill() {
    const bool killed = child_.Kill();
    while (NextReport()) {
    }
    return killed;
  }

  // The last generation reported as committed, 0 when none.
  unsigned Last() const { return last_; }

 private:
  testing::HelperProcess child_;
  unsigned last_ = 0;
};

TEST(RegistryCrashTest, KilledWriterLeavesOneWholeGeneration) {
  testing::TempDir dir;
  std::filesystem::path file = dir / "registry.dat";
  std::random_device seedSource;
  unsigned seed = seedSource();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  unsigned previous = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Writer writer(file);
    ASSERT_TRUE(writer.Started()) << "cannot start " << QUILLFER_TEST_HELPER_DIR << "/registry_writer";
    // Kill after 0-3 committed generations plus a random pause of up to 2 ms;
    // the pause only moves the kill to a different point of the write.
    int reports = std::uniform_int_distribution<int>(0, 3)(random);
    for (int i = 0; i < reports; ++i) ASSERT_TRUE(writer.NextReport()) << "writer ended early";
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    ASSERT_TRUE(writer.Kill()) << "writer ended on its own";

    Registry reg(file);
    unsigned committed = std::max(writer.Last(), previous);
    if (committed == 0 && reg.Loaded() == Registry::LoadResult::Missing) continue;
    ASSERT_EQ(reg.Loaded(), Registry::LoadResult::Loaded) << "torn or missing registry file";
    RegKey key = reg.Key(RegRoot::LocalMachine, kKey);
    std::uint32_t gen = 0;
    ASSERT_EQ(key.GetDword(u"gen", &gen), RegStatus::Ok);
    // Every reported generation is durable; at most one more may have landed
    // between its rename and its report.
    ASSERT_GE(gen, committed);
    ASSERT_LE(gen, committed + 1);
    for (int i = 0; i < 50; ++i) {
      std::uint32_t v = 0;
      ASSERT_EQ(key.GetDword(WFormat("v%02d", i), &v), RegStatus::Ok);
      ASSERT_EQ(v, gen) << "value " << i;
    }
    WString text;
    ASSERT_EQ(key.GetString(u"text", &text), RegStatus::Ok);
    EXPECT_EQ(text, ExpectedText(gen));
    EXPECT_EQ(key.Subkey(u"Sub").SubkeyNames(), std::vector<WString>{WFormat("%u", gen)});
    previous = gen;
  }
  EXPECT_GT(previous, 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "registry.dat.corrupt"));
}

}  // namespace
}  // namespace qf
