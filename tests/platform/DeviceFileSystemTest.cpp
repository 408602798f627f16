/*
 * Tests how device paths with backslashes and no regard for case map to host files, and the file
 * operations built on that mapping. A path belongs to its deepest mount; each existing part takes
 * its spelling from the disk, and ".." or a link may not lead out of a confined mount. The fixture
 * fills a temporary folder with one host folder per mount, so tests act through device paths and
 * check the result directly on the host. The last test covers the default folders taken from the
 * environment.
 */
#include "platform/DeviceFileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders as needed and replaces an existing file. The stream closes at the end
// of its statement, so the contents are there for the next call.
void WriteHost(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Host paths compared without regard to a trailing separator.
bool SameHost(const fs::path& a, const fs::path& b) {
  // Joining an empty part adds a separator where there is none, so "device" and "device/" become
  // equal. The comparison works on the text alone, so the paths need not exist.
  return (a / "").lexically_normal() == (b / "").lexically_normal();
}

// A file that cannot be opened reads as an empty string, so comparing with real contents also
// shows that the file is there.
std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "\Host" is mounted on the temporary folder itself, so that nothing a test
// does through it can reach the real host.
class DeviceFileSystemTest : public ::testing::Test {
 protected:
  // The device root, the program folder and the storage card are sibling folders on the host,
  // though the device shows the last two below its root. A file that ends up in the wrong mount is
  // therefore in a visibly different place.
  DeviceFileSystemTest() : files(tmp / "device", kDefaultProgramFolder, tmp / "program", tmp.path()) {
    WriteHost(tmp / "device/My Documents/Tessory/a.TUR", "tour");
    WriteHost(tmp / "device/My Documents/Tessory/b.tur", "b");
    // The name is split into two literals because a hex escape takes as many hex digits as follow,
    // and the "be" of "ber" would be read as part of it.
    WriteHost(tmp /
                  "device/\xC3\x9C"
                  "ber/x.txt",
              "x");  // "Über"
    WriteHost(tmp / "program/Sound/GeoCache.wav", "wav");
    WriteHost(tmp / "card/Tours/old.gpx", "gpx");
    WriteHost(tmp / "outside/secret.txt", "secret");
    EXPECT_TRUE(files.AddMount(u"\\Storage Card", tmp / "card"));
  }

  // The device path of a folder below the temporary folder, through "\Host".
  WString HostDevice(const std::string& rel) const { return u"\\Host\\" + FromUtf8(rel); }

  // Must be declared before the file system: the constructor builds its paths from it, and it has
  // to outlive it.
  testing::TempDir tmp;
  DeviceFileSystem files;
};

TEST_F(DeviceFileSystemTest, MapsDevicePathsToHostPaths) {
  // Parts that exist take the spelling on disk and the rest keeps the caller's: "\MY
  // DOCUMENTS\NewFolder\X.TXT" becomes "\My Documents\NewFolder\X.TXT". Either slash separates, a
  // missing leading one means the root, and empty parts, "." and a trailing separator drop out.
  // "\Program Files\Other" is outside the program mount, so it goes to the device root.
  struct Case {
    const char16_t* device;
    const char* host;        // below the temporary folder
    const char16_t* normal;  // the device path in normal form
  } cases[] = {
      {u"\\My Documents\\Tessory\\a.TUR", "device/My Documents/Tessory/a.TUR", u"\\My Documents\\Tessory\\a.TUR"},
      {u"\\my documents\\TESSORY\\A.tur", "device/My Documents/Tessory/a.TUR", u"\\My Documents\\Tessory\\a.TUR"},
      {u"/My Documents/tessory\\a.TUR", "device/My Documents/Tessory/a.TUR", u"\\My Documents\\Tessory\\a.TUR"},
      {u"My Documents\\Tessory\\new.gpx", "device/My Documents/Tessory/new.gpx", u"\\My Documents\\Tessory\\new.gpx"},
      {u"\\MY DOCUMENTS\\NewFolder\\X.TXT", "device/My Documents/NewFolder/X.TXT", u"\\My Documents\\NewFolder\\X.TXT"},
      {u"\\My Documents\\.\\Tessory\\..\\Tessory\\\\a.TUR\\", "device/My Documents/Tessory/a.TUR",
       u"\\My Documents\\Tessory\\a.TUR"},
      {u"\\\u00FCBER\\X.txt",
       "device/\xC3\x9C"
       "ber/x.txt",
       u"\\\u00DCber\\x.txt"},
      {u"\\", "device", u"\\"},
      {u"", "device", u"\\"},
      {u"\\program files\\quillfer\\sound\\geocache.WAV", "program/Sound/GeoCache.wav",
       u"\\Program Files\\Quillfer\\Sound\\GeoCache.wav"},
      {u"\\Program Files\\Other\\x", "device/Program Files/Other/x", u"\\Program Files\\Other\\x"},
      {u"\\STORAGE CARD\\tours\\OLD.GPX", "card/Tours/old.gpx", u"\\Storage Card\\Tours\\old.gpx"},
      {u"\\host\\OUTSIDE\\secret.txt", "outside/secret.txt", u"\\Host\\outside\\secret.txt"},
      {u"\\Host", "", u"\\Host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.device));
    ResolvedPath r = files.Resolve(c.device);
    ASSERT_TRUE(r) << FileErrorName(r.error);
    EXPECT_TRUE(SameHost(r.host, tmp / c.host)) << r.host;
    // Compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(ToUtf8(r.device), ToUtf8(c.normal));
  }
}

TEST_F(DeviceFileSystemTest, CaseVariantsResolveStably) {
  // Three files whose names differ only in case, which needs a host file system that tells case
  // apart.
  WriteHost(tmp / "device/dup/Name.txt", "mixed");
  WriteHost(tmp / "device/dup/NAME.txt", "upper");
  WriteHost(tmp / "device/dup/name.TXT", "lower");
  // The exact name wins; otherwise the first in byte order.
  EXPECT_EQ(files.Resolve(u"\\dup\\name.TXT").host.filename(), "name.TXT");
  EXPECT_EQ(files.Resolve(u"\\dup\\Name.txt").host.filename(), "Name.txt");
  // No file has exactly this name, since the last one ends in "TXT". Capitals sort before small
  // letters in byte order, so NAME.txt comes first; the choice does not depend on the order in
  // which the host lists the folder.
  EXPECT_EQ(files.Resolve(u"\\dup\\name.txt").host.filename(), "NAME.txt");
  EXPECT_EQ(files.Resolve(u"\\DUP\\nAmE.tXt").host.filename(), "NAME.txt");
}

TEST_F(DeviceFileSystemTest, RefusesDotDotLeavingItsMount) {
  // The limit is the mount's own root, not the device's: "\Program Files\Quillfer\..\x" is refused
  // although it would still name a place on the device.
  const char16_t* refused[] = {
      u"\\..\\x",
      u"\\My Documents\\..\\..\\x",
      u"\\Host\\..\\My Documents",
      u"\\Program Files\\Quillfer\\..\\x",
      u"\\Storage Card\\Tours\\..\\..\\x",
      u"..",
  };
  for (const char16_t* p : refused) {
    SCOPED_TRACE(ToUtf8(p));
    EXPECT_EQ(files.Resolve(p).error, FileError::OutsideMount);
    // Opening goes through the same check, so a refused path does not create a file either.
    EXPECT_FALSE(files.Open(p, FileOpen::CreateAlways));
  }
  // A ".." that stays within its mount is simply folded away.
  EXPECT_EQ(files.Resolve(u"\\My Documents\\..\\x").host, tmp / "device/x");
  EXPECT_EQ(files.Resolve(u"\\Host\\device\\..\\outside").host, tmp / "outside");
}

TEST_F(DeviceFileSystemTest, SymlinkLeavingAConfinedMountIsRefused) {
  // Links out of a mount come in three kinds: absolute, absolute to a file that does not exist
  // yet, and relative. The last two links stay inside, one of them with a target still to be made.
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "device/escape").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "outside/new.txt").c_str(), (tmp / "device/dangling-out").c_str()), 0);
  ASSERT_EQ(symlink("../outside", (tmp / "program/up").c_str()), 0);
  ASSERT_EQ(symlink("Tessory", (tmp / "device/My Documents/inside").c_str()), 0);
  ASSERT_EQ(symlink("fresh.txt", (tmp / "device/dangling-in").c_str()), 0);

  for (const char16_t* p :
       {u"\\escape\\secret.txt", u"\\ESCAPE", u"\\dangling-out", u"\\Program Files\\Quillfer\\up\\secret.txt"}) {
    SCOPED_TRACE(ToUtf8(p));
    EXPECT_EQ(files.Resolve(p).error, FileError::OutsideMount);
    EXPECT_FALSE(files.Exists(p));
  }
  FileError error = FileError::None;
  EXPECT_FALSE(files.Open(u"\\dangling-out", FileOpen::CreateAlways, &error));
  EXPECT_EQ(error, FileError::OutsideMount);
  // Opening with CreateAlways follows a dangling link and makes its target, so the refusal has to
  // come before the host open. This shows that nothing was made outside.
  EXPECT_FALSE(fs::exists(tmp / "outside/new.txt"));

  // Links that stay inside are followed, also to a file still to be made.
  DeviceFile f = files.Open(u"\\My Documents\\inside\\a.TUR", FileOpen::Read);
  ASSERT_TRUE(f);
  char buf[4];
  EXPECT_TRUE(f.ReadExactly(buf, 4));
  EXPECT_EQ(std::string(buf, 4), "tour");
  // The file is created under the link's target name, in the mount where the link lies.
  EXPECT_TRUE(files.Open(u"\\dangling-in", FileOpen::OpenAlways));
  EXPECT_TRUE(fs::exists(tmp / "device/fresh.txt"));

  // The listing leaves out what cannot be reached.
  std::vector<FileInfo> entries;
  ASSERT_TRUE(files.FindFiles(u"\\*.*", entries));
  for (const FileInfo& e : entries) EXPECT_NE(ToUtf8(e.name), "escape");
  // A search without wildcards finds the entry itself. It is a folder by its target and still
  // marked as a link, so a caller can tell it from a real folder. Success means at least one
  // entry, so the first may be used.
  ASSERT_TRUE(files.FindFiles(u"\\My Documents\\inside", entries));
  EXPECT_TRUE(entries[0].isFolder);
  EXPECT_TRUE(entries[0].isLink);

  // "\Host" is the host: links are its own business.
  EXPECT_TRUE(files.Exists(HostDevice("device/escape/secret.txt")));
}

TEST_F(DeviceFileSystemTest, TranslatesNativePathsAndRoundTrips) {
  // A host path goes to the deepest mount that contains it, and to "\Host" when no other does. The
  // ".." is folded as text, so the folder "new" need not exist. Going back must give the same
  // place again.
  struct Case {
    const char* host;  // below the temporary folder
    const char16_t* device;
  } cases[] = {
      {"device/My Documents/Tessory/a.TUR", u"\\My Documents\\Tessory\\a.TUR"},
      {"device", u"\\"},
      {"device/", u"\\"},
      {"device/new/../My Documents", u"\\My Documents"},
      {"program/Sound/GeoCache.wav", u"\\Program Files\\Quillfer\\Sound\\GeoCache.wav"},
      {"card/Tours", u"\\Storage Card\\Tours"},
      {"outside/pq.gpx", u"\\Host\\outside\\pq.gpx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    WString device = files.ToDevicePath(tmp / c.host);
    EXPECT_EQ(ToUtf8(device), ToUtf8(c.device));
    std::optional<fs::path> back = files.ToHostPath(device);
    ASSERT_TRUE(back);
    EXPECT_TRUE(SameHost(*back, tmp / c.host)) << *back;
  }

  // The real host: "\Host" is "/", everything outside the mounts goes there.
  DeviceFileSystem real(tmp / "device", kDefaultProgramFolder, tmp / "program");
  EXPECT_EQ(ToUtf8(real.ToDevicePath("/home/u/Downloads/pq.gpx")), "\\Host\\home\\u\\Downloads\\pq.gpx");
  EXPECT_EQ(ToUtf8(real.ToDevicePath(tmp / "device/x.gpx")), "\\x.gpx");
  EXPECT_EQ(real.ToHostPath(u"\\Host\\home\\u\\Downloads\\pq.gpx"), fs::path("/home/u/Downloads/pq.gpx"));

  // A program folder inside the device root: the deeper mount wins.
  DeviceFileSystem nested(tmp / "device", kDefaultProgramFolder, tmp / "device/Program Files/Quillfer");
  EXPECT_EQ(ToUtf8(nested.ToDevicePath(tmp / "device/Program Files/Quillfer/x")), "\\Program Files\\Quillfer\\x");
}

TEST_F(DeviceFileSystemTest, RefusesPathsLongerThanTheDevice) {
  // With the leading backslash the path is exactly as long as allowed; one more character is
  // refused.
  WString name(kMaxDevicePathChars - 1, u'n');
  EXPECT_TRUE(files.Resolve(u"\\" + name));
  EXPECT_EQ(files.Resolve(u"\\" + name + u"n").error, FileError::PathTooLong);
  std::vector<FileInfo> entries;
  // The folder alone would just fit, so the pattern counts towards the length too.
  EXPECT_EQ(files.FindFiles(u"\\" + name + u"\\*", entries), FileError::PathTooLong);
}

TEST(DevicePatternTest, MatchesAsTheDevice) {
  // A pattern has to cover the whole name, and "?" stands for exactly one character. Dots have
  // special cases: "*.*" also matches a name without one, "x.*" matches plain "x", and "*."
  // matches names without an extension. Case is ignored beyond ASCII as well, as the umlaut row
  // shows.
  struct Case {
    const char16_t* name;
    const char16_t* pattern;
    bool match;
  } cases[] = {
      {u"a.TUR", u"*.tur", true},
      {u"a.tur.bak", u"*.TUR", false},
      {u"README", u"*.*", true},
      {u"x.gpx", u"*.*", true},
      {u"x.gpx", u"*.GPX", true},
      {u"x.gpxx", u"*.gpx", false},
      {u"ab.c", u"a?.c", true},
      {u"a.c", u"a?.c", false},
      {u"abc", u"a*c", true},
      {u"abcd", u"a*c", false},
      {u"x", u"x.*", true},
      {u"noext", u"*.", true},
      {u"a.b", u"*.", false},
      {u"anything", u"*", true},
      {u"GC12AB.gpx", u"gc*ab.*", true},
      {u"\u00C4rger.txt", u"\u00E4*", true},
      {u"a.TUR", u"a.TUR", true},
      {u"a.TUR", u"b.TUR", false},
      {u"aXbXc", u"*X*X*", true},
      {u"aXb", u"*X*X*", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesDevicePattern(c.name, c.pattern), c.match) << ToUtf8(c.name) << " ~ " << ToUtf8(c.pattern);
  }
}

TEST_F(DeviceFileSystemTest, ListsFoldersWithMountsAndPatterns) {
  // This folder must not give a second "Host" entry next to the mount.
  fs::create_directories(tmp / "device/Host");  // shadowed by the mount
  fs::create_directories(tmp / "device/empty");
  std::vector<FileInfo> entries;
  ASSERT_TRUE(files.FindFiles(u"\\*.*", entries));
  std::vector<std::string> names;
  for (const FileInfo& e : entries) {
    names.push_back(ToUtf8(e.name));
    EXPECT_TRUE(e.isFolder);
  }
  // Mounts are listed in their parent folder although the device root on the host has no such
  // folders. "Program Files" appears just because a mount lies below it. The order ignores case,
  // or "empty" would come after the capitals.
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "Host", "My Documents", "Program Files", "Storage Card",
                                             "\xC3\x9C"
                                             "ber"}));

  ASSERT_TRUE(files.FindFiles(u"\\program files\\*", entries));
  // The host has no folder here at all; the one entry is the program mount.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(ToUtf8(entries[0].name), "Quillfer");

  ASSERT_TRUE(files.FindFiles(u"\\MY DOCUMENTS\\Tessory\\*.TUR", entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(ToUtf8(entries[0].name), "a.TUR");
  EXPECT_EQ(entries[0].size, 4u);
  EXPECT_FALSE(entries[0].isFolder);
  EXPECT_EQ(ToUtf8(entries[1].name), "b.tur");

  // A search that finds nothing is an error of its own, also in an empty folder, and differs from
  // a folder that does not exist. A file used as a folder counts as a missing path.
  EXPECT_EQ(files.FindFiles(u"\\My Documents\\Tessory\\*.gpx", entries), FileError::NoMoreFiles);
  EXPECT_EQ(files.FindFiles(u"\\empty\\*.*", entries), FileError::NoMoreFiles);
  EXPECT_EQ(files.FindFiles(u"\\missing\\*.*", entries), FileError::PathNotFound);
  EXPECT_EQ(files.FindFiles(u"\\My Documents\\Tessory\\a.TUR\\*.*", entries), FileError::PathNotFound);
  // A failed search empties the list, so results of an earlier search cannot be mistaken for its
  // own.
  EXPECT_TRUE(entries.empty());
  // The search form of the tree's items: no leading backslash.
  ASSERT_TRUE(files.FindFiles(u"Storage Card\\Tours\\*.*", entries));
  EXPECT_EQ(ToUtf8(entries[0].name), "old.gpx");
}

TEST_F(DeviceFileSystemTest, ReportsAttributesSizesAndTimes) {
  const WString tour = u"\\My Documents\\Tessory\\a.TUR";
  std::optional<FileInfo> info = files.Stat(tour);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 4u);
  EXPECT_FALSE(info->isFolder);
  EXPECT_EQ(info->Attributes(), kAttrNormal);
  EXPECT_EQ(files.FileSize(tour), 4u);
  struct stat st {};
  // The host's own stat is the reference for the time, in whole seconds.
  ASSERT_EQ(stat((tmp / "device/My Documents/Tessory/a.TUR").c_str(), &st), 0);
  EXPECT_EQ(files.ModifiedTime(tour), st.st_mtim.tv_sec);
  // The call succeeds although one of the two attributes cannot be kept; just read-only comes
  // back.
  EXPECT_TRUE(files.SetAttributes(tour, kAttrReadOnly | kAttrHidden));
  EXPECT_EQ(files.Attributes(tour), kAttrReadOnly);  // hidden has no place on Linux
  EXPECT_TRUE(files.SetAttributes(tour, kAttrNormal));
  EXPECT_EQ(files.Attributes(tour), kAttrNormal);

  EXPECT_EQ(files.Attributes(u"\\My Documents"), kAttrFolder);
  // A missing file gives all bits set, not 0 and not an error object, so test for this value
  // before looking at single bits.
  EXPECT_EQ(files.Attributes(u"\\missing.txt"), 0xFFFFFFFFu);
  EXPECT_FALSE(files.FileSize(u"\\My Documents"));
  // Mount points and the folders above them exist even without host folders.
  fs::remove_all(tmp / "card");
  EXPECT_TRUE(files.IsFolder(u"\\Storage Card"));
  EXPECT_TRUE(files.IsFolder(u"\\Program Files"));
  EXPECT_FALSE(files.IsFolder(u"\\Program Files\\Other"));
  // Neither "new" nor "x" exists, so the space can be asked for before a target is created.
  std::optional<DeviceFileSystem::Space> space = files.DiskSpace(u"\\My Documents\\new\\x");
  ASSERT_TRUE(space);
  EXPECT_GT(space->total, 0u);
  EXPECT_LE(space->free, space->total);
}

TEST_F(DeviceFileSystemTest, DeletesCreatesAndRemoves) {
  // A missing file and a missing folder above it are told apart. DeleteFile does not remove
  // folders.
  EXPECT_EQ(files.DeleteFile(u"\\My Documents\\Tessory\\missing"), FileError::NotFound);
  EXPECT_EQ(files.DeleteFile(u"\\My Documents\\nowhere\\missing"), FileError::PathNotFound);
  EXPECT_EQ(files.DeleteFile(u"\\My Documents\\Tessory"), FileError::AccessDenied);
  ASSERT_TRUE(files.SetAttributes(u"\\My Documents\\Tessory\\b.tur", kAttrReadOnly));
  // Linux itself would allow this, since deleting a file depends on the rights of its folder. The
  // read-only check is thus made by the file system class, and the next line shows that the file
  // survived.
  EXPECT_EQ(files.DeleteFile(u"\\My Documents\\Tessory\\B.TUR"), FileError::AccessDenied);
  EXPECT_TRUE(fs::exists(tmp / "device/My Documents/Tessory/b.tur"));
  EXPECT_TRUE(files.DeleteFile(u"\\my documents\\tessory\\A.TUR"));
  EXPECT_FALSE(fs::exists(tmp / "device/My Documents/Tessory/a.TUR"));

  EXPECT_TRUE(files.CreateFolder(u"\\My Documents\\New"));
  EXPECT_TRUE(fs::is_directory(tmp / "device/My Documents/New"));
  EXPECT_EQ(files.CreateFolder(u"\\my documents\\NEW"), FileError::AlreadyExists);
  // One level is created at a time: the folder "A" is missing, so "B" is not made.
  EXPECT_EQ(files.CreateFolder(u"\\My Documents\\A\\B"), FileError::PathNotFound);
  EXPECT_EQ(files.CreateFolder(u"\\Storage Card"), FileError::AlreadyExists);

  EXPECT_EQ(files.RemoveFolder(u"\\My Documents"), FileError::NotEmpty);
  // The folder was made as "New" and is found by another spelling. It is empty, unlike the one
  // refused just before.
  EXPECT_TRUE(files.RemoveFolder(u"\\My Documents\\new"));
  EXPECT_FALSE(fs::exists(tmp / "device/My Documents/New"));
}

TEST_F(DeviceFileSystemTest, RefusesToDeleteOrMoveMountPoints) {
  fs::create_directories(tmp / "device");
  // The last three name the mounted folders by their host location, through "\Host". Deleting one
  // of those would take the mount's contents just the same, so mount points have to be recognised
  // by host path as well as by device path.
  const WString mounts[] = {u"\\",
                            u"\\Host",
                            u"\\host\\",
                            u"\\Program Files\\Quillfer",
                            u"\\Storage Card",
                            HostDevice("device"),
                            HostDevice("program/"),
                            HostDevice("card/../card")};
  for (const WString& m : mounts) {
    SCOPED_TRACE(ToUtf8(m));
    EXPECT_TRUE(files.IsMountPoint(m));
    EXPECT_EQ(files.RemoveFolder(m), FileError::MountPoint);
    // The error is left open here; what counts is that the call fails.
    EXPECT_FALSE(files.DeleteFile(m));
    EXPECT_EQ(files.MoveFile(m, u"\\moved"), FileError::MountPoint);
  }
  EXPECT_FALSE(files.IsMountPoint(u"\\My Documents"));
  EXPECT_TRUE(fs::is_directory(tmp / "card"));
  EXPECT_TRUE(fs::is_directory(tmp / "program"));
  EXPECT_FALSE(fs::exists(tmp / "device/moved"));

  // A new mount is refused when its name is taken in any case, when it lies below "\Host", and at
  // the root.
  EXPECT_FALSE(files.AddMount(u"\\storage card", tmp / "other"));
  EXPECT_FALSE(files.AddMount(u"\\Host\\x", tmp / "other"));
  EXPECT_FALSE(files.AddMount(u"\\", tmp / "other"));
  // The built-in mounts stay; one added by AddMount can be removed, again by any spelling.
  EXPECT_FALSE(files.RemoveMount(u"\\Host"));
  EXPECT_FALSE(files.RemoveMount(u"\\Program Files\\Quillfer"));
  EXPECT_TRUE(files.RemoveMount(u"\\STORAGE CARD"));
  // Without the mount the same device path falls back to the device root, where no such folder
  // exists, so the caller's spelling is kept.
  EXPECT_EQ(files.Resolve(u"\\Storage Card\\Tours").host, tmp / "device/Storage Card/Tours");
}

TEST_F(DeviceFileSystemTest, CopiesFiles) {
  const WString a = u"\\My Documents\\Tessory\\a.TUR";
  const WString b = u"\\My Documents\\Tessory\\b.tur";
  // Moves the source's time far from now. Otherwise a copy that simply got the current time could
  // pass the comparison below.
  fs::last_write_time(tmp / "device/My Documents/Tessory/a.TUR", fs::file_time_type(std::chrono::hours(1000)));

  // The last argument forbids replacing an existing target, which is found here by another
  // spelling.
  EXPECT_EQ(files.CopyFile(a, u"\\my documents\\tessory\\B.TUR", true), FileError::AlreadyExists);
  EXPECT_EQ(ReadHost(tmp / "device/My Documents/Tessory/b.tur"), "b");
  EXPECT_TRUE(files.CopyFile(a, b, false));
  EXPECT_EQ(ReadHost(tmp / "device/My Documents/Tessory/b.tur"), "tour");
  EXPECT_EQ(files.ModifiedTime(b), files.ModifiedTime(a));

  EXPECT_TRUE(files.CopyFile(a, u"\\Storage Card\\a.tur", true));
  EXPECT_EQ(ReadHost(tmp / "card/a.tur"), "tour");
  // Onto itself, by another spelling: refused, contents kept.
  EXPECT_EQ(files.CopyFile(a, u"\\MY DOCUMENTS\\TESSORY\\A.tur", false), FileError::SameFile);
  EXPECT_EQ(ReadHost(tmp / "device/My Documents/Tessory/a.TUR"), "tour");
  EXPECT_EQ(files.CopyFile(u"\\missing", u"\\x", false), FileError::NotFound);
  EXPECT_EQ(files.CopyFile(a, u"\\nowhere\\x", false), FileError::PathNotFound);
  EXPECT_FALSE(files.CopyFile(u"\\My Documents", u"\\x", false));
  // No temporary file is left behind.
  std::vector<FileInfo> entries;
  ASSERT_TRUE(files.FindFiles(u"\\My Documents\\Tessory\\*", entries));
  // These are a.TUR and b.tur, so neither a temporary file nor a second spelling was added.
  EXPECT_EQ(entries.size(), 2u);
}

TEST_F(DeviceFileSystemTest, MovesFilesAndFolders) {
  // Moving does not replace an existing file, and b.tur counts as existing under this spelling.
  EXPECT_EQ(files.MoveFile(u"\\My Documents\\Tessory\\a.TUR", u"\\My Documents\\Tessory\\B.TUR"),
            FileError::AlreadyExists);
  EXPECT_TRUE(files.MoveFile(u"\\My Documents\\Tessory\\a.TUR", u"\\My Documents\\Tessory\\c.TUR"));
  EXPECT_EQ(ReadHost(tmp / "device/My Documents/Tessory/c.TUR"), "tour");
  // A change of case only renames in place.
  EXPECT_TRUE(files.MoveFile(u"\\My Documents\\Tessory\\c.TUR", u"\\My Documents\\Tessory\\C.tur"));
  // The target name already matches the source when case is ignored, so this move has to be let
  // through the check for an existing target.
  EXPECT_TRUE(fs::exists(tmp / "device/My Documents/Tessory/C.tur"));
  EXPECT_FALSE(fs::exists(tmp / "device/My Documents/Tessory/c.TUR"));
  // With exactly the same name there is nothing to rename, and the target counts as existing.
  EXPECT_EQ(files.MoveFile(u"\\My Documents\\Tessory\\C.tur", u"\\My Documents\\Tessory\\C.tur"),
            FileError::AlreadyExists);

  // A folder can move from one mount to another together with the files in it.
  EXPECT_TRUE(files.MoveFile(u"\\My Documents\\Tessory", u"\\Storage Card\\Tessory"));
  EXPECT_EQ(ReadHost(tmp / "card/Tessory/C.tur"), "tour");
  EXPECT_EQ(files.MoveFile(u"\\missing", u"\\x"), FileError::NotFound);
  // A mount point as the target is an existing name; as the source it gives MountPoint instead.
  EXPECT_EQ(files.MoveFile(u"\\Storage Card\\Tours", u"\\Storage Card"), FileError::AlreadyExists);
}

TEST(DeviceFileSystemDefaultsTest, PicksTheDefaultFolders) {
  // Restores the variables when the test ends, also when it ends early, so later tests in the same
  // process see the real environment.
  struct SavedEnv {
    const char* name;
    std::optional<std::string> value;
    explicit SavedEnv(const char* n) : name(n) {
      // The value is copied because the pointer from getenv may become invalid once the variable
      // is set again.
      if (const char* v = std::getenv(n)) value = v;
    }
    // A variable that was not set before is removed again, which differs from setting it to an
    // empty text.
    ~SavedEnv() { value ? setenv(name, value->c_str(), 1) : unsetenv(name); }
  } saved[] = {SavedEnv("QUILLFER_DEVICE_ROOT"), SavedEnv("XDG_DATA_HOME"), SavedEnv("HOME"),
               SavedEnv("QUILLFER_DATA_DIR")};

  // All three are set at first and then taken away in order of precedence. The program's own
  // variable is used as it is, while the other two get subfolders added: "/x/data" becomes
  // "/x/data/quillfer/device".
  setenv("QUILLFER_DEVICE_ROOT", "/r/device", 1);
  setenv("XDG_DATA_HOME", "/x/data", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(DefaultDeviceRoot(), fs::path("/r/device"));
  unsetenv("QUILLFER_DEVICE_ROOT");
  EXPECT_EQ(DefaultDeviceRoot(), fs::path("/x/data/quillfer/device"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultDeviceRoot(), fs::path("/home/u/.local/share/quillfer/device"));

  setenv("QUILLFER_DATA_DIR", "/opt/q/data", 1);
  // Used unchanged, with no subfolder added.
  EXPECT_EQ(DefaultProgramDataFolder(), fs::path("/opt/q/data"));
  unsetenv("QUILLFER_DATA_DIR");
  // Tests run from the build tree.
  EXPECT_EQ(DefaultProgramDataFolder(), fs::path(QUILLFER_SOURCE_DATA_DIR));
  EXPECT_EQ(ToUtf8(DeviceFileSystem::WithDefaults().ProgramFolder()), "\\Program Files\\Quillfer");
}

}  // namespace
}  // namespace qf
