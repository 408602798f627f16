// quillfer-tool convert, repair and scan on files in a temporary folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/ToolRunner.h"
#include "tours/TourFormat.h"

namespace qf {
namespace {

using testing::RunTool;
using testing::TempDir;

// A version-6 file without property header: one block, three 8-word points.
std::vector<std::uint8_t> SixFile(std::uint32_t blockLength = 0) {
  // The head is ten words, 40 bytes: the start entry (-3, 1000), the version entry (-5, 6) and a
  // block entry whose -6 stands at byte 16 and whose last word is blockLength. Three 32-byte
  // points bring the file to 136 bytes.
  std::vector<std::uint8_t> b;
  for (std::int32_t w : {-3, 1000, -5, 6, -6, 0, 116355, 116355, 0}) AppendWord(b, Word(w));
  AppendWord(b, blockLength);
  for (std::uint32_t i = 0; i < 3; ++i)
    for (std::uint32_t w : {i, 1000 + 100 * i, 1000u, 450 + i, 12u, 500000u, 5300000u, 32u | 0x55u << 16})
      AppendWord(b, w);
  return b;
}

void Put(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(file.parent_path());
  // The stream is a temporary, so it is closed at the end of this statement and the bytes are
  // written out before the tool opens the file.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TourFileCommands : public ::testing::Test {
 protected:
  // dir is initialised before this body runs and destroyed after the destructor's body, so the
  // variable names an existing folder for as long as it is set. The tool, started as a child
  // process, reads it from there.
  TourFileCommands() { ::setenv("QUILLFER_DEVICE_ROOT", (dir / "device").c_str(), 1); }
  ~TourFileCommands() override { ::unsetenv("QUILLFER_DEVICE_ROOT"); }
  TempDir dir;
};

TEST_F(TourFileCommands, ConvertKeepsTheOldFile) {
  const std::filesystem::path file = dir / "six.TUR";
  Put(file, SixFile());
  auto r = RunTool({"convert", file.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, file.string() + "\t3 points\tversion 6\t" + file.string() + "_old\n");
  EXPECT_EQ(std::filesystem::file_size(file.string() + "_old"), SixFile().size());
  // Each point gains one 4-byte word: 136 + 3 * 4 = 148 bytes.
  EXPECT_EQ(std::filesystem::file_size(file), SixFile().size() + 3 * 4);  // 9-word points
  r = RunTool({"info", file.string()});
  EXPECT_NE(r.out.find("altitude\t450.00 m\t452.00 m\n"), std::string::npos) << r.out;

  r = RunTool({"convert", file.string()});  // the old file's name is taken
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("not converted"), std::string::npos);
  EXPECT_EQ(RunTool({"convert"}).exitCode, 2);
}

// What cannot be converted or repaired is named as the user gave it: no
// device path ("\\Host\\..."), and a folder is called a folder.
TEST_F(TourFileCommands, RefusalsNameHostPathsAndFolders) {
  std::ofstream(dir / "notes.TUR") << "plain text";
  std::filesystem::create_directories(dir / "lists.TUR");
  const struct {
    const char* command;
    const char* name;
    const char* says;
  } cases[] = {
      {"convert", "notes.TUR", "not a tour file"},
      {"convert", "lists.TUR", "is a folder, not a tour file"},
      {"repair", "lists.TUR", "is a folder, not a tour file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.name);
    const auto r = RunTool({c.command, (dir / c.name).string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\\Host"), std::string::npos) << r.err;
  }
}

TEST_F(TourFileCommands, RepairReportsWhatItFixed) {
  const std::filesystem::path file = dir / "cut.TUR";
  // 999 is a wrong length for the first block: its three points take 96 bytes. The next block
  // entry therefore starts at 40 + 96 = 136, the offset reported as the last block.
  std::vector<std::uint8_t> bytes = SixFile(999);
  for (std::int32_t w : {-6, 116356, 116355, 232711, 0, 0, 7, 200000}) AppendWord(bytes, Word(w));  // cut point
  Put(file, bytes);
  Put(dir / "junk.TUR", {1, 2, 3});
  // One call with a damaged, a missing and an unreadable file: the first is still repaired and
  // reported on standard output, while the other two make the exit code 1.
  auto r = RunTool({"repair", file.string(), (dir / "none.TUR").string(), (dir / "junk.TUR").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "file\t" + file.string() + "\nblocks\t2\nrepaired\t1\nblock\t16\t999\t96\ntail cut\t8\nlast block\t136\n");
  EXPECT_NE(r.err.find("none.TUR: no such file\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("junk.TUR: not a tour file\n"), std::string::npos) << r.err;
  EXPECT_EQ(std::filesystem::file_size(file), bytes.size() - 8);
  // A second run has nothing left to do, so the block and tail lines are missing and the count is
  // 0.
  r = RunTool({"repair", file.string()});
  EXPECT_EQ(r.out, "file\t" + file.string() + "\nblocks\t2\nrepaired\t0\nlast block\t136\n");
}

TEST_F(TourFileCommands, ScanListsWhatTheNavigatorWould) {
  Put(dir / "t" / "a.TUR", SixFile());
  Put(dir / "t" / "Sub" / "b.TUR", SixFile());
  Put(dir / "t" / "OSMtiles" / "c.TUR", SixFile());
  Put(dir / "t" / "notes.txt", {1, 2});
  const auto r = RunTool({"scan", (dir / "t").string(), (dir / "missing").string()});
  // The missing folder is said and fails the run; the others are listed.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "quillfer-tool scan: " + (dir / "missing").string() + ": no such folder\n");
  const std::string head = "type\tname\tdate\tlength\tvisible\tfile\n";
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  const std::string rest = r.out.substr(head.size());
  // Names, lengths (12.8 m of walk), invisible without a header, the paths.
  const std::size_t second = rest.find('\n') + 1;
  // The first line keeps its newline in a, and b takes everything after it, so an unwanted third
  // tour would show up in b.
  const std::string a = rest.substr(0, second), b = rest.substr(second);
  EXPECT_EQ(a.substr(0, 7), "tour\ta\t");
  // A file without a header is dated by the file system, in ISO 8601.
  int year = 0, month = 0, day = 0;
  char tab = 0;
  // The date starts at character 7, after "tour", a tab, "a" and a tab. The fourth conversion
  // takes the character after the day, which proves that the field ends there.
  EXPECT_EQ(std::sscanf(a.c_str() + 7, "%4d-%2d-%2d%c", &year, &month, &day, &tab), 4) << a;
  EXPECT_EQ(tab, '\t') << a;
  EXPECT_NE(a.find("\t12\t0\t" + (dir / "t" / "a.TUR").string() + "\n"), std::string::npos) << a;
  EXPECT_EQ(b.substr(0, 7), "tour\tb\t");
  EXPECT_NE(b.find((dir / "t" / "Sub" / "b.TUR").string()), std::string::npos) << b;
  EXPECT_EQ(b.find('\n'), b.size() - 1);  // nothing from the OSM folder
}

// A .TUR file that is no tour stays in the list, as the navigator lists
// it, but is not passed off as a tour of some length: its length is "-" and
// standard error says what it is.
TEST_F(TourFileCommands, ScanSaysWhichFilesAreNoTours) {
  Put(dir / "t" / "a.TUR", SixFile());
  Put(dir / "t" / "empty.TUR", {});
  Put(dir / "t" / "notes.TUR", {'h', 'e', 'l', 'l', 'o', '\n'});
  const auto r = RunTool({"scan", (dir / "t").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const struct {
    const char* name;
    const char* length;
    const char* says;  // null: no line on standard error
  } cases[] = {
      {"a", "12", nullptr},
      {"empty", "-", "empty file, not a tour file"},
      {"notes", "-", "not a tour file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (dir / "t" / (std::string(c.name) + ".TUR")).string();
    const std::size_t row = r.out.find(std::string("tour\t") + c.name + "\t");
    ASSERT_NE(row, std::string::npos) << r.out;
    const std::string line = r.out.substr(row, r.out.find('\n', row) - row);
    EXPECT_NE(line.find(std::string("\t") + c.length + "\t0\t" + file), std::string::npos) << line;
    const std::string said = "quillfer-tool scan: " + file + ": ";
    if (c.says)
      EXPECT_NE(r.err.find(said + c.says + "\n"), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err.find(said), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace qf
