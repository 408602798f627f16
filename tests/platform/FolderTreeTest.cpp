/*
 * Checks creating, deleting and copying folder trees by device path, with the results read
 * straight from the host's disk. The fixture builds a small device out of temporary folders and
 * mounts a card in it. Each test lays out files with WriteHost, calls one of the tree functions
 * through the device file system, and compares what Tree or ReadHost then finds. Going around the
 * device file system for the checks keeps an error in its path mapping from hiding itself. Many
 * cases reach one folder by different spellings or through different mounts.
 */
#include "platform/FolderTree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/DeviceFileSystem.h"
#include "support/TempDir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of its statement, so the text is in the file
// before the caller goes on. Missing parent folders are made first, because opening a file does
// not create them.
void WriteHost(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every path below a host folder, "/"-separated, folders with a trailing "/".
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  // Errors end the walk instead of throwing, so a root that does not exist gives an empty list.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root).string();
    // A link to a folder is listed without the slash, like a file. The iterator does not descend
    // into such links by default, so nothing behind one appears.
    if (it->is_directory() && !it->is_symlink()) rel += '/';
    out.push_back(rel);
  }
  // Directory iteration has no defined order; sorting lets the lists be compared as they are.
  std::sort(out.begin(), out.end());
  return out;
}

// "\Host" is the temporary folder, so that nothing reaches the real host.
class FolderTreeTest : public ::testing::Test {
 protected:
  // Four host folders stand behind the device: its root, the program folder, the whole temporary
  // folder as \Host, and the card. The same folder can therefore be reached by two paths, for
  // example \Top and \Host\device\Top, which the delete and copy tests use.
  FolderTreeTest() : files(tmp / "device", kDefaultProgramFolder, tmp / "program", tmp.path()) {
    fs::create_directories(tmp / "device/Top");
    WriteHost(tmp / "program/Sound/GeoCache.wav", "wav");
    WriteHost(tmp / "card/Tours/x.gpx", "gpx");
    EXPECT_TRUE(files.AddMount(u"\\Storage Card", tmp / "card"));
  }

  // Must stay declared before files: members are built in this order, and the paths given to files
  // come from tmp.
  testing::TempDir tmp;
  DeviceFileSystem files;
};

// The cases run in order on one device, so each expected tree includes what the earlier cases
// made. A false result covers both a folder that already exists and one that may not be made, and
// the tree shows that neither changed anything.
TEST_F(FolderTreeTest, CreateFolderPathCreatesAllButTheFirstElement) {
  struct Case {
    const char16_t* path;
    bool result;
    std::vector<std::string> tree;  // the device root afterwards
  } cases[] = {
      {u"\\Top\\New\\Sub", true, {"Top/", "Top/New/", "Top/New/Sub/"}},
      {u"\\top\\new\\sub", false, {"Top/", "Top/New/", "Top/New/Sub/"}},  // exists: nothing new
      {u"\\Top\\New\\Two\\", true, {"Top/", "Top/New/", "Top/New/Sub/", "Top/New/Two/"}},
      {u"/Top/New/Three", true, {"Top/", "Top/New/", "Top/New/Sub/", "Top/New/Three/", "Top/New/Two/"}},
      {u"\\Top", false, {"Top/", "Top/New/", "Top/New/Sub/", "Top/New/Three/", "Top/New/Two/"}},
      {u"\\Missing", false, {"Top/", "Top/New/", "Top/New/Sub/", "Top/New/Three/", "Top/New/Two/"}},
      {u"\\Missing\\A", false, {"Top/", "Top/New/", "Top/New/Sub/", "Top/New/Three/", "Top/New/Two/"}},
      {u"\\\\Other\\A", false, {"Top/", "Top/New/", "Top/New/Sub/", "Top/New/Three/", "Top/New/Two/"}},
      {u"\\", false, {"Top/", "Top/New/", "Top/New/Sub/", "Top/New/Three/", "Top/New/Two/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(CreateFolderPath(files, c.path), c.result);
    EXPECT_EQ(Tree(tmp / "device"), c.tree);
  }
  // Here the first element is the mounted card, so both new folders must land in the card's host
  // folder.
  EXPECT_TRUE(CreateFolderPath(files, u"\\Storage Card\\New\\Sub"));
  EXPECT_TRUE(fs::is_directory(tmp / "card/New/Sub"));
}

TEST_F(FolderTreeTest, CreateFolderPathRefusesPathsOverTheLimit) {
  const WString base = u"\\Top\\";
  // The base has 5 characters, so the fill brings this path to exactly the limit and the next one
  // to a single character more.
  WString fits = base + WString(kMaxCreateFolderPathChars - base.size(), u'a');
  WString longer = base + WString(kMaxCreateFolderPathChars + 1 - base.size(), u'b');
  // The longer path goes first, while the tree still holds nothing but Top, so a partly made
  // folder would show.
  EXPECT_FALSE(CreateFolderPath(files, longer));
  EXPECT_EQ(Tree(tmp / "device"), std::vector<std::string>{"Top/"});
  EXPECT_TRUE(CreateFolderPath(files, fits));
}

TEST_F(FolderTreeTest, DeleteFolderTreeRemovesEverythingBelow) {
  WriteHost(tmp / "device/Top/Del/a.TUR", "a");
  WriteHost(tmp / "device/Top/Del/Sub/b.gpx", "b");
  WriteHost(tmp / "device/Top/Del/Sub/Deeper/c", "c");
  fs::create_directories(tmp / "device/Top/Del/Empty");
  WriteHost(tmp / "device/Top/Keep/k.txt", "k");
  // The link's target is read from the folder the link is in: from Top/Del/Sub, two steps up lead
  // to Top/Keep. A delete that followed it would remove k.txt.
  ASSERT_EQ(symlink("../../Keep", (tmp / "device/Top/Del/Sub/link").c_str()), 0);

  // Spelled in another case and with a trailing separator, so the name has to be matched
  // regardless of case.
  DeleteFolderTree(files, u"\\top\\DEL\\");
  // The link went, the folder it pointed at stayed.
  EXPECT_EQ(Tree(tmp / "device"), (std::vector<std::string>{"Top/", "Top/Keep/", "Top/Keep/k.txt"}));
  DeleteFolderTree(files, u"\\Top\\Missing");  // nothing to do, nothing reported
  EXPECT_EQ(Tree(tmp / "device").size(), 3u);
}

TEST_F(FolderTreeTest, DeleteFolderTreeLeavesMountPointsAlone) {
  WriteHost(tmp / "device/Top/t.TUR", "t");
  // Besides the mount points themselves, the list has the folder above the program folder, and the
  // host folders behind the device root and the card as seen through \Host. After each attempt one
  // file from each of the three places must still be there.
  for (const char16_t* p : {u"\\", u"\\Host", u"\\Program Files\\Quillfer", u"\\Storage Card", u"\\Host\\device",
                            u"\\Host\\card", u"\\Program Files"}) {
    SCOPED_TRACE(ToUtf8(p));
    DeleteFolderTree(files, p);
    EXPECT_EQ(ReadHost(tmp / "device/Top/t.TUR"), "t");
    EXPECT_EQ(ReadHost(tmp / "program/Sound/GeoCache.wav"), "wav");
    EXPECT_EQ(ReadHost(tmp / "card/Tours/x.gpx"), "gpx");
  }
  // A link to a folder is deleted as a link, with or without a trailing
  // separator; the folder it points at stays whole.
  for (const char16_t* p : {u"\\Top\\ToKeep", u"\\Top\\ToKeep\\"}) {
    // The link points at the folder that contains it, so following it would take t.TUR along. The
    // second round can create it again only because the first delete removed it; symlink fails on
    // an existing name.
    ASSERT_EQ(symlink((tmp / "device/Top").c_str(), (tmp / "device/Top/ToKeep").c_str()), 0);
    DeleteFolderTree(files, p);
    EXPECT_FALSE(fs::is_symlink(tmp / "device/Top/ToKeep")) << ToUtf8(p);
    EXPECT_EQ(ReadHost(tmp / "device/Top/t.TUR"), "t") << ToUtf8(p);
  }
  // Below a mount point, folders are ordinary ones.
  DeleteFolderTree(files, u"\\Host\\card\\Tours");
  EXPECT_FALSE(fs::exists(tmp / "card/Tours"));
}

TEST_F(FolderTreeTest, CopyFolderTreeCopiesContentsAndReplacesFiles) {
  WriteHost(tmp / "device/Top/Src/a.TUR", "new a");
  WriteHost(tmp / "device/Top/Src/Sub/b.gpx", "b");
  fs::create_directories(tmp / "device/Top/Src/Empty");
  WriteHost(tmp / "device/Top/Dst/a.TUR", "old a");
  WriteHost(tmp / "device/Top/Dst/keep.txt", "keep");
  ASSERT_EQ(symlink("Sub", (tmp / "device/Top/Src/linked").c_str()), 0);

  // The target differs in case from the existing Dst, yet must be that folder. The copy merges
  // into it: a.TUR is overwritten and keep.txt, which the source lacks, stays.
  CopyFolderTree(files, u"\\Top\\Src\\", u"\\TOP\\dst");
  EXPECT_EQ(ReadHost(tmp / "device/Top/Dst/a.TUR"), "new a");
  EXPECT_EQ(ReadHost(tmp / "device/Top/Dst/Sub/b.gpx"), "b");
  EXPECT_EQ(ReadHost(tmp / "device/Top/Dst/keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(tmp / "device/Top/Dst/Empty"));  // an empty folder has nothing to copy
  EXPECT_FALSE(fs::exists(tmp / "device/Top/Dst/linked"));

  // The target is made along its path (not its first element).
  CopyFolderTree(files, u"\\Top\\Src", u"\\Storage Card\\Backup\\Src");
  EXPECT_EQ(ReadHost(tmp / "card/Backup/Src/Sub/b.gpx"), "b");
  // A missing first element is not created, so this copy has nowhere to go.
  CopyFolderTree(files, u"\\Top\\Src", u"\\Elsewhere");
  EXPECT_FALSE(fs::exists(tmp / "device/Elsewhere"));
}

TEST_F(FolderTreeTest, CopyFolderTreeDoesNothingForEmptyMissingOrSelf) {
  fs::create_directories(tmp / "device/Top/Empty");
  WriteHost(tmp / "device/Top/Src/a.TUR", "a");
  // No case may change anything, so one snapshot serves them all.
  const std::vector<std::string> before = Tree(tmp / "device");
  struct Case {
    const char16_t* source;
    const char16_t* target;
  } cases[] = {
      {u"\\Top\\Empty", u"\\Top\\New"}, {u"\\Top\\Missing", u"\\Top\\New"},
      {u"\\Top\\Src", u"\\Top\\Src"},   {u"\\Top\\Src", u"\\top\\src\\Inner"},
      {u"\\Top", u"\\Top\\Src\\Deep"},  {u"\\Host\\device\\Top", u"\\Top\\Src\\Via"},
      {u"\\", u"\\Top\\Root"},
  };
  // A target inside its own source would make the copy feed on its own output. That has to be
  // noticed in another case too, and when the source is named through \Host, where comparing the
  // path texts alone would not show it.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.source) + " -> " + ToUtf8(c.target));
    CopyFolderTree(files, c.source, c.target);
    EXPECT_EQ(Tree(tmp / "device"), before);
  }
}

TEST_F(FolderTreeTest, CopyFolderTreeStaysInItsMount) {
  WriteHost(tmp / "device/Top/a.TUR", "a");
  // The root also has the card, the program folder and \Host mounted under it. Only the device's
  // own Top may arrive; entering the card would bring in the copy's own target.
  CopyFolderTree(files, u"\\", u"\\Storage Card\\Root");
  EXPECT_EQ(Tree(tmp / "card/Root"), (std::vector<std::string>{"Top/", "Top/a.TUR"}));
}

}  // namespace
}  // namespace qf
