// Kills a process that keeps rewriting the registry and checks that what is
// left on disk is always one whole generation.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "support/TempDir.h"

extern char** environ;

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
  explicit Writer(const std::filesystem::path& file) {
    std::string helper = std::string(QUILLFER_TEST_HELPER_DIR) + "/registry_writer";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string fileArg = file.string();
    char* argv[] = {helper.data(), fileArg.data(), nullptr};
    if (posix_spawn(&pid_, helper.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Writer() {
    if (pid_ > 0) Kill();
    if (out_ >= 0) ::close(out_);
  }

  bool Started() const { return pid_ > 0 && out_ >= 0; }

  // Waits for the next committed generation; false when the writer ended.
  // The poll limit only keeps a hung writer from hanging the test.
  bool NextReport() {
    while (true) {
      std::size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        last_ = static_cast<unsigned>(std::stoul(pending_.substr(0, nl)));
        pending_.erase(0, nl + 1);
        return true;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      char buffer[256];
      ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // SIGKILL, then collect the reports it made before dying. True when it
  // died of the signal (rather than ending on its own).
  bool Kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    while (NextReport()) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // The last generation reported as committed, 0 when none.
  unsigned Last() const { return last_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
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
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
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
