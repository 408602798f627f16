// Several writers on one registry file: processes started together, and two
// stores in one process standing in for the navigator and the tool.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "support/HelperProcess.h"
#include "support/TempDir.h"

namespace qf {
namespace {

constexpr RegRoot kLM = RegRoot::LocalMachine;
constexpr char16_t kKey[] = u"SOFTWARE\\CrashTest";
constexpr char16_t kWriters[] = u"SOFTWARE\\CrashTest\\Writers";

// Each child gets the file, the number 4 and its own name, "w0" to "w59", so no two write the same
// value. A name missing at the end means that one writer's save replaced another's with a view
// that lacked it.
TEST(RegistryWritersTest, ConcurrentWriterProcessesAllKeepTheirSaves) {
  testing::TempDir dir;
  const std::filesystem::path file = dir / "registry.dat";
  {
    // Values nobody of the writers touches must survive them all.
    Registry seed(file);
    // This save also creates the file, so the reading loop below can demand Loaded from its first
    // pass, even if no child has saved yet.
    ASSERT_EQ(seed.SetString(kLM, kKey, u"untouched", u"kept"), RegStatus::Ok);
  }
  constexpr int kWriterCount = 60;
  constexpr int kGenerations = 4;
  // All children are started before the first Wait, so that their saves can overlap. Waiting
  // inside the start loop would run them one after another.
  std::vector<std::unique_ptr<testing::HelperProcess>> writers;
  for (int i = 0; i < kWriterCount; ++i) {
    writers.push_back(std::make_unique<testing::HelperProcess>(
        "registry_writer",
        std::vector<std::string>{file.string(), std::to_string(kGenerations), "w" + std::to_string(i)}));
    ASSERT_TRUE(writers.back()->Started());
  }
  // Meanwhile the file is always whole.
  int reads = 0;
  for (int i = 0; i < 200; ++i) {
    Registry reader(file);
    ASSERT_EQ(reader.Loaded(), Registry::LoadResult::Loaded) << "read " << i;
    ++reads;
  }
  // The final check may load the file only after this loop: until a writer has exited, its last
  // generation may still be on the way.
  for (int i = 0; i < kWriterCount; ++i) EXPECT_EQ(writers[i]->Wait(), 0) << "writer " << i;

  Registry result(file);
  ASSERT_EQ(result.Loaded(), Registry::LoadResult::Loaded);
  for (int i = 0; i < kWriterCount; ++i) {
    std::uint32_t gen = 0;
    EXPECT_EQ(result.GetDword(kLM, kWriters, WFormat("w%d", i), &gen), RegStatus::Ok) << "writer " << i;
    EXPECT_EQ(gen, static_cast<std::uint32_t>(kGenerations)) << "writer " << i;
  }
  WString text;
  EXPECT_EQ(result.GetString(kLM, kKey, u"untouched", &text), RegStatus::Ok);
  EXPECT_EQ(text, u"kept");
  // A damaged file is set aside under this name, so its absence shows that no writer took
  // another's save for damage.
  EXPECT_FALSE(std::filesystem::exists(dir / "registry.dat.corrupt"));
  // No writer's temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("registry.dat.tmp")) << entry.path();
}

// file_ is built from dir_, so dir_ has to stay declared first.
class TwoWritersTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::filesystem::path file_ = dir_ / "registry.dat";
};

// The navigator keeps its store from start to exit; the tool changes values
// in between. The navigator's later saves write only what it changed.
TEST_F(TwoWritersTest, SaveKeepsWhatAnotherWriterStoredSinceLoading) {
  {
    Registry first(file_);
    first.SetString(kLM, kKey, u"LAN", u"DEU");
    first.SetDword(kLM, kKey, u"cfg1", 1);
    first.SetDword(kLM, kKey, u"gone", 7);
    first.CreateKey(kLM, u"SOFTWARE\\CrashTest\\Old");
  }
  // Loaded before the tool runs, so this store goes on holding DEU, cfg1 = 1, gone = 7 and the Old
  // key while the file moves on. Opened any later, it would have nothing stale to write back.
  Registry navigator(file_);
  {
    Registry tool(file_);
    ASSERT_EQ(tool.SetString(kLM, kKey, u"LAN", u"SWE"), RegStatus::Ok);
    ASSERT_EQ(tool.SetDword(kLM, kKey, u"fromTool", 5), RegStatus::Ok);
    ASSERT_EQ(tool.DeleteValue(kLM, kKey, u"gone"), RegStatus::Ok);
    ASSERT_EQ(tool.DeleteKey(kLM, u"SOFTWARE\\CrashTest\\Old"), RegStatus::Ok);
  }
  // Saving the value it loaded is no change; cfg1 is.
  {
    Registry::Batch batch(navigator);
    // DEU equals what this store loaded, so it is not written and the tool's SWE stays in the
    // file. cfg1 goes from 1 to 2 and is written.
    navigator.SetString(kLM, kKey, u"LAN", u"DEU");
    navigator.SetDword(kLM, kKey, u"cfg1", 2);
    navigator.CreateKey(kLM, u"SOFTWARE\\CrashTest\\New");
    ASSERT_EQ(batch.Commit(), RegStatus::Ok);
  }

  // A new store shows what is in the file, not what the navigator holds in memory.
  Registry after(file_);
  WString lan;
  std::uint32_t v = 0;
  EXPECT_EQ(after.GetString(kLM, kKey, u"LAN", &lan), RegStatus::Ok);
  EXPECT_EQ(lan, u"SWE");
  EXPECT_EQ(after.GetDword(kLM, kKey, u"cfg1", &v), RegStatus::Ok);
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(after.GetDword(kLM, kKey, u"fromTool", &v), RegStatus::Ok);
  EXPECT_EQ(v, 5u);
  // The navigator's view still has this value and the Old key. A save of the whole view would
  // bring both back.
  EXPECT_FALSE(after.HasValue(kLM, kKey, u"gone"));
  EXPECT_FALSE(after.KeyExists(kLM, u"SOFTWARE\\CrashTest\\Old"));
  EXPECT_TRUE(after.KeyExists(kLM, u"SOFTWARE\\CrashTest\\New"));

  // A value the navigator does change itself wins, in the order of writes.
  ASSERT_EQ(navigator.SetString(kLM, kKey, u"LAN", u""), RegStatus::Ok);
  Registry last(file_);
  EXPECT_EQ(last.GetString(kLM, kKey, u"LAN", &lan), RegStatus::Ok);
  EXPECT_EQ(lan, u"");
  // The tool's value has to outlast the navigator's second save too, made from the same early
  // view.
  EXPECT_EQ(last.GetDword(kLM, kKey, u"fromTool", &v), RegStatus::Ok);
}

// Normally a save adds only its changes to what the file holds. A damaged file offers nothing to
// add to, so "a", saved earlier and unchanged since, must be written again along with "b".
TEST_F(TwoWritersTest, WriteAfterTheFileWasDamagedSetsItAsideAndWritesTheWholeView) {
  Registry navigator(file_);
  navigator.SetDword(kLM, kKey, u"a", 1);
  {
    std::FILE* f = std::fopen(file_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("QuillferRegistry 1\n[HKEY_LOC", f);
    // Closing flushes the cut-off text to disk. It has to happen before the next SetDword, or the
    // navigator could meet a different file.
    std::fclose(f);
  }
  ASSERT_EQ(navigator.SetDword(kLM, kKey, u"b", 2), RegStatus::Ok);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "registry.dat.corrupt"));
  Registry after(file_);
  ASSERT_EQ(after.Loaded(), Registry::LoadResult::Loaded);
  EXPECT_TRUE(after.HasValue(kLM, kKey, u"a"));
  EXPECT_TRUE(after.HasValue(kLM, kKey, u"b"));
}

TEST_F(TwoWritersTest, TemporaryFilesOfKilledWritersAreRemoved) {
  std::FILE* f = std::fopen((dir_ / "registry.dat.tmp.Ab12Cd").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The name differs from the leftover above in having no dot and suffix after "tmp", so a
  // clean-up that matched only the start "registry.dat.tmp" would wrongly take it.
  f = std::fopen((dir_ / "registry.dat.tmpfoo").c_str(), "wb");  // not one of ours
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  Registry reg(file_);
  ASSERT_EQ(reg.SetDword(kLM, kKey, u"a", 1), RegStatus::Ok);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "registry.dat.tmp.Ab12Cd"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "registry.dat.tmpfoo"));
}

}  // namespace
}  // namespace qf
