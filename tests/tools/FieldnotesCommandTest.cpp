// quillfer-tool fieldnotes: appends, lists and writes the upload file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"
#include "tools/ToolRunner.h"

namespace qf {
namespace {

using testing::RunTool;

// Runs the fieldnotes command and compares exit codes, output and the files it leaves. The first
// test takes one visits file through adding, listing and uploading, so its steps depend on their
// order; the second gives no file and lets the tool place it below the device folder named in the
// environment. Utf16 builds the expected upload bytes with a zero byte after each character, which
// is right for ASCII only.
std::string Utf16(const std::string& ascii) {
  std::string out;
  // Braces make a string of two characters; parentheses would ask for c copies of a zero byte.
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST(FieldnotesCommand, AddsListsAndWritesTheUploadFile) {
  testing::TempDir dir;
  const std::string file = (dir / "geocache_visits.txt").string();
  auto r = RunTool({"fieldnotes", "--file", file, "--add", "GC1234", "Found it", "Nice \"spot\"", "--time",
                    "2026-12-18T10:05Z"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The text holds quotes, so the line wraps it in quotes and doubles those inside.
  EXPECT_EQ(r.out, "GC1234,2026-12-18T10:05Z,Found it,\"Nice \"\"spot\"\"\"\n");
  // This visit is not a find, so --found below has something to leave out.
  r = RunTool({"fieldnotes", "--file", file, "--add", "GC9", "Didn't find it", "no", "--time", "2026-12-18T11:00Z"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  r = RunTool({"fieldnotes", "--file", file});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "GC1234\t2026-12-18T10:05Z\tFound it\tNice \"spot\"\n"
            "GC9\t2026-12-18T11:00Z\tDidn't find it\tno\n");
  const std::string upload = (dir / "upload.txt").string();
  // --found narrows both the listing and the upload file to the first visit.
  r = RunTool({"fieldnotes", "--file", file, "--found", "--write", upload});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "GC1234\t2026-12-18T10:05Z\tFound it\tNice \"spot\"\n");
  std::ifstream in(upload, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // FF FE is the byte order mark of little-endian UTF-16; the line ends in CR LF.
  EXPECT_EQ(bytes, "\xFF\xFE" + Utf16("GC1234,2026-12-18T10:05Z,Found it,\"Nice \"\"spot\"\"\"\r\n"));

  // Bad arguments exit with 2: an unknown log type, a comma inside the code, an unreadable time,
  // an unknown option. The file errors further down exit with 1.
  EXPECT_EQ(RunTool({"fieldnotes", "--file", file, "--add", "GC1", "Lost it", "x"}).exitCode, 2);
  EXPECT_EQ(RunTool({"fieldnotes", "--file", file, "--add", "GC,1", "Found it", "x"}).exitCode, 2);
  EXPECT_EQ(RunTool({"fieldnotes", "--file", file, "--add", "GC1", "Found it", "x", "--time", "noon"}).exitCode, 2);
  EXPECT_EQ(RunTool({"fieldnotes", "--bogus"}).exitCode, 2);
  // A missing folder is made; a file inside a file cannot be written.
  r = RunTool({"fieldnotes", "--file", (dir / "new" / "folder" / "visits.txt").string(), "--add", "GC1", "Found it", "x"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "new" / "folder" / "visits.txt"));
  // The step above made visits.txt a regular file, so it cannot serve as a folder here.
  r = RunTool({"fieldnotes", "--file", (dir / "new" / "folder" / "visits.txt" / "such.txt").string(), "--add", "GC1",
               "Found it", "x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot be written"), std::string::npos) << r.err;
  // An upload file given as a folder is named as one.
  r = RunTool({"fieldnotes", "--file", file, "--write", (dir / "new").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find((dir / "new").string() + " is a folder, not a file"), std::string::npos) << r.err;
}

// A user who never started the navigator has no device folder yet: the
// first visit logged with the tool makes it instead of failing.
TEST(FieldnotesCommand, FirstVisitOnADeviceThatDoesNotExistYet) {
  testing::TempDir dir;
  // Neither fresh nor device is created beforehand; only dir exists.
  const std::filesystem::path root = dir / "fresh" / "device";
  testing::ProgramOptions options;
  options.environment = {"QUILLFER_DEVICE_ROOT=" + root.string()};
  auto r = testing::RunProgram(QUILLFER_TOOL_PATH,
                               {"fieldnotes", "--add", "GC1234", "Found it", "TFTC", "--time", "2026-12-18T10:05Z"},
                               options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "My Documents" / "Tessory" / "geocache_visits.txt"));
  r = testing::RunProgram(QUILLFER_TOOL_PATH, {"fieldnotes"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "GC1234\t2026-12-18T10:05Z\tFound it\tTFTC\n");
}

}  // namespace
}  // namespace qf
