/*
 * Exercises device files on a real temporary folder: device paths such as \Tours\a.TUR are opened
 * through DeviceFileSystem and the results are checked through the handle, by device path or
 * directly on the host. The first group covers open modes, positions, large offsets, ownership of
 * the descriptor and file information. The second covers safe replacement, where a part file is
 * created beside its target, written, and then moved over it with ReplaceFile. Each test gets its
 * own folder tree, so no file carries over from one to the next.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/DeviceFile.h"
#include "platform/DeviceFileSystem.h"
#include "support/TempDir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

class DeviceFileTest : public ::testing::Test {
 protected:
  // Only Tours is created below the device root, which leaves \Nowhere free to stand for a missing
  // folder.
  DeviceFileTest() : files(tmp / "device", kDefaultProgramFolder, tmp / "program", tmp.path()) {
    fs::create_directories(tmp / "device/Tours");
  }

  // Opens a fresh handle, so it sees what reached the file and not the position or state of the
  // handle that wrote it.
  std::string ReadAll(const WString& path) {
    DeviceFile f = files.Open(path, FileOpen::Read);
    std::string out(f.Size().value_or(0), '\0');
    EXPECT_TRUE(f.ReadExactly(out.data(), out.size()));
    return out;
  }

  // Must be declared before files: members are initialised in this order, and files is built from
  // paths inside tmp.
  testing::TempDir tmp;
  DeviceFileSystem files;
};

TEST_F(DeviceFileTest, OpenModesFollowTheDeviceDispositions) {
  const WString path = u"\\Tours\\a.TUR";
  FileError error = FileError::None;
  EXPECT_FALSE(files.Open(path, FileOpen::Read, &error));
  EXPECT_EQ(error, FileError::NotFound);
  // Even a mode that creates files does not create folders, and the error tells a missing folder
  // from a missing file.
  EXPECT_FALSE(files.Open(u"\\Nowhere\\a.TUR", FileOpen::CreateAlways, &error));
  EXPECT_EQ(error, FileError::PathNotFound);
  EXPECT_FALSE(files.Open(u"\\Tours", FileOpen::Read, &error));
  EXPECT_EQ(error, FileError::AccessDenied);
  EXPECT_FALSE(files.Open(u"\\", FileOpen::Read, &error));
  EXPECT_EQ(error, FileError::AccessDenied);

  {
    DeviceFile f = files.Open(path, FileOpen::CreateNew, &error);
    ASSERT_TRUE(f);
    // The variable still held AccessDenied from the call before, so this also shows that a
    // successful open resets it.
    EXPECT_EQ(error, FileError::None);
    EXPECT_TRUE(f.Write("abcdef", 6));
  }
  // Names match without regard to case, so this finds a.TUR and CreateNew refuses it.
  EXPECT_FALSE(files.Open(u"\\TOURS\\A.tur", FileOpen::CreateNew, &error));
  EXPECT_EQ(error, FileError::AlreadyExists);
  // OpenAlways keeps the content of an existing file, as the read below confirms; CreateAlways
  // further down empties it.
  EXPECT_TRUE(files.Open(path, FileOpen::OpenAlways));
  EXPECT_EQ(ReadAll(path), "abcdef");
  {
    DeviceFile f = files.Open(path, FileOpen::Read);
    EXPECT_FALSE(f.Write("x", 1));
  }
  EXPECT_TRUE(files.Open(u"\\tours\\A.TUR", FileOpen::CreateAlways));
  EXPECT_EQ(files.FileSize(path), 0u);
  EXPECT_FALSE(fs::exists(tmp / "device/Tours/A.TUR"));  // the existing file was truncated, no new one
}

TEST_F(DeviceFileTest, ReadsWritesSeeksAndTruncates) {
  DeviceFile f = files.Open(u"\\Tours\\t.TUR", FileOpen::CreateAlways);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.Write("0123456789", 10));
  EXPECT_EQ(f.Position(), 10u);
  EXPECT_EQ(f.Size(), 10u);

  EXPECT_EQ(f.Seek(2, SeekOrigin::Begin), 2u);
  char buf[16] = {};
  std::size_t n = 0;
  ASSERT_TRUE(f.Read(buf, 3, &n));
  EXPECT_EQ(std::string(buf, n), "234");
  // Two before the end of ten bytes is offset 8, so the next read asks for 16 bytes and gets only
  // "89".
  EXPECT_EQ(f.Seek(-2, SeekOrigin::End), 8u);
  ASSERT_TRUE(f.Read(buf, sizeof buf, &n));
  EXPECT_EQ(std::string(buf, n), "89");
  ASSERT_TRUE(f.Read(buf, sizeof buf, &n));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);
  // Where Read reports a short count as success, ReadExactly fails unless every byte arrives.
  EXPECT_FALSE(f.ReadExactly(buf, 1));
  EXPECT_EQ(f.Seek(-3, SeekOrigin::Current), 7u);
  // A seek to before the start is refused and leaves the position at 7.
  EXPECT_FALSE(f.Seek(-1, SeekOrigin::Begin));
  EXPECT_EQ(f.Position(), 7u);

  // Explicit offsets leave the position alone.
  ASSERT_TRUE(f.WriteAt(1, "AB", 2));
  ASSERT_TRUE(f.ReadExactlyAt(0, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "0AB3");
  // Only two bytes remain from offset 8, so the exact read of four fails while ReadAt returns
  // those two.
  EXPECT_FALSE(f.ReadExactlyAt(8, buf, 4));
  EXPECT_TRUE(f.ReadAt(8, buf, 4, &n));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(f.Position(), 7u);

  // SetEndOfFile at the position, then writing beyond the end leaves zeros.
  ASSERT_TRUE(f.SetEnd());
  EXPECT_EQ(f.Size(), 7u);
  // Seeking past the end is allowed and does not grow the file; the write at 9 does, and bytes 7
  // and 8 become zeros.
  EXPECT_EQ(f.Seek(2, SeekOrigin::End), 9u);
  ASSERT_TRUE(f.Write("Z", 1));
  ASSERT_TRUE(f.ReadExactlyAt(5, buf, 5));
  // The explicit length is needed because the expected text contains zero bytes.
  EXPECT_EQ(std::string(buf, 5), std::string("56\0\0Z", 5));
  ASSERT_TRUE(f.SetSize(3));
  EXPECT_EQ(f.Size(), 3u);
  // Shrinking the file to 3 bytes does not pull the position back; it stays at 10, just after the
  // "Z".
  EXPECT_EQ(f.Position(), 10u);
  EXPECT_TRUE(f.Flush());
  f.Close();
  EXPECT_EQ(ReadAll(u"\\Tours\\t.TUR"), "0AB");
}

TEST_F(DeviceFileTest, HandlesOffsetsBeyondFourGigabytes) {
  DeviceFile f = files.Open(u"\\Tours\\big.TUR", FileOpen::CreateAlways);
  ASSERT_TRUE(f);
  // 5 GiB + 3 does not fit in 32 bits: cut to that width it would land at 1 GiB + 3, and the size
  // and seek checks would fail.
  const std::uint64_t far = (std::uint64_t{5} << 30) + 3;  // sparse on the host
  ASSERT_TRUE(f.WriteAt(far, "end", 3));
  EXPECT_EQ(f.Size(), far + 3);
  EXPECT_EQ(f.Seek(-3, SeekOrigin::End), far);
  char buf[3];
  ASSERT_TRUE(f.ReadExactly(buf, 3));
  EXPECT_EQ(std::string(buf, 3), "end");
  EXPECT_EQ(files.FileSize(u"\\Tours\\big.TUR"), far + 3);
  // Offset plus length would wrap round to 0 in 64 bits, so the write has to be refused.
  EXPECT_FALSE(f.WriteAt(UINT64_MAX - 1, "xx", 2));
}

TEST_F(DeviceFileTest, IsMoveOnlyAndClosesItsDescriptor) {
  DeviceFile a = files.Open(u"\\Tours\\m.TUR", FileOpen::CreateAlways);
  ASSERT_TRUE(a);
  const int fd = a.Descriptor();
  DeviceFile b = std::move(a);
  EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_FALSE(a.Write("x", 1));
  EXPECT_EQ(b.Descriptor(), fd);
  EXPECT_TRUE(b.Write("x", 1));

  DeviceFile c = files.Open(u"\\Tours\\n.TUR", FileOpen::CreateAlways);
  const int other = c.Descriptor();
  c = std::move(b);  // closes n.TUR's descriptor
  // fcntl fails on a descriptor that is not open, which shows that the move assignment closed the
  // one c held before.
  EXPECT_EQ(fcntl(other, F_GETFD), -1);
  EXPECT_EQ(c.Descriptor(), fd);
  { DeviceFile d = std::move(c); }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  // One byte: the write through b arrived, the one through the emptied a did not.
  EXPECT_EQ(files.FileSize(u"\\Tours\\m.TUR"), 1u);
}

TEST_F(DeviceFileTest, StatsAnOpenFile) {
  DeviceFile f = files.Open(u"\\Tours\\s.TUR", FileOpen::CreateAlways);
  ASSERT_TRUE(f.Write("12345", 5));
  std::optional<FileInfo> info = f.Stat();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 5u);
  EXPECT_FALSE(info->isFolder);
  EXPECT_GT(info->created, 0);
  EXPECT_EQ(info->modified, files.ModifiedTime(u"\\Tours\\s.TUR"));
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

class PartFileTest : public ::testing::Test {
 protected:
  PartFileTest() : files(tmp / "device", kDefaultProgramFolder, tmp / "program", tmp.path()) {
    fs::create_directories(tmp / "device/Tours");
  }
  testing::TempDir tmp;
  DeviceFileSystem files;
};

// A replacement is written beside its target and takes its place whole;
// the existing file keeps its own name, whatever case the caller used.
TEST_F(PartFileTest, APartFileReplacesItsTargetWhole) {
  {
    DeviceFile old = files.Open(u"\\Tours\\caches.tur", FileOpen::CreateNew);
    ASSERT_TRUE(old.Write("old", 3));
  }
  WString part;
  DeviceFile f = files.CreatePartFile(u"\\Tours\\CACHES.TUR", &part);
  ASSERT_TRUE(f);
  // Compares only the start of the name, as the part after "part-" is left to CreatePartFile. The
  // name is built from the existing file's lower case, not the caller's capitals.
  EXPECT_EQ(part.rfind(u"\\Tours\\.caches.tur.part-", 0), 0u) << ToUtf8(part);
  ASSERT_TRUE(f.Write("new list", 8));
  EXPECT_EQ(testing::ReadFileBytes(tmp / "device/Tours/caches.tur"), "old");  // not yet
  EXPECT_TRUE(files.ReplaceFile(part, u"\\Tours\\CACHES.TUR"));
  EXPECT_EQ(testing::ReadFileBytes(tmp / "device/Tours/caches.tur"), "new list");
  EXPECT_FALSE(files.Exists(part));
  EXPECT_FALSE(fs::exists(tmp / "device/Tours/CACHES.TUR"));
}

// A finished list or export is as readable as any other file of the user:
// a new one takes the creation mask, a replaced one keeps its permissions.
TEST_F(PartFileTest, AFinishedFileHasTheUsersPermissionsNotThePartsPrivateOnes) {
  struct Case {
    // Without an old file the result is 0666 less the mask, so 022 gives 0644 and 077 gives 0600.
    // With one the mask has no say: 0644 survives a mask of 077.
    mode_t mask;
    int existingMode;  // -1: no file to replace
    mode_t expected;
  };
  const Case cases[] = {{022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {022, 0640, 0640}, {077, 0644, 0644}};
  // The mask belongs to the whole process, so the old value is kept and put back after the loop.
  const mode_t saved = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << "mask " << c.mask << " existing " << c.existingMode);
    const fs::path host = tmp / "device/Tours/shared.gpx";
    fs::remove(host);
    if (c.existingMode >= 0) {
      DeviceFile old = files.Open(u"\\Tours\\shared.gpx", FileOpen::CreateNew);
      ASSERT_TRUE(old.Write("old", 3));
      old.Close();
      // Set with chmod because the mode given at creation would be narrowed by the mask.
      ASSERT_EQ(chmod(host.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
    umask(c.mask);
    WString part;
    DeviceFile f = files.CreatePartFile(u"\\Tours\\shared.gpx", &part);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f.Write("new", 3));
    f.Close();
    ASSERT_TRUE(files.ReplaceFile(part, u"\\Tours\\shared.gpx"));
    struct stat st {};
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    // Keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  umask(saved);
}

// Only part files nobody holds open are leftovers; those of a writer that
// still runs stay, and so do other files' parts.
TEST_F(PartFileTest, LeftoversGoButARunningWritersPartStays) {
  WString live;
  DeviceFile writer = files.CreatePartFile(u"\\Tours\\a.TUR", &live);
  ASSERT_TRUE(writer);
  WString left;
  // The returned handle is a temporary and is destroyed at the end of this statement, leaving a
  // part that nobody holds open.
  files.CreatePartFile(u"\\Tours\\a.TUR", &left);  // closed at once: as if its writer was killed
  WString other;
  files.CreatePartFile(u"\\Tours\\b.TUR", &other);
  EXPECT_EQ(files.RemoveLeftoverParts(u"\\Tours\\a.TUR"), 1);
  EXPECT_TRUE(files.Exists(live));
  EXPECT_FALSE(files.Exists(left));
  EXPECT_TRUE(files.Exists(other));
  writer.Close();
  // Once its writer has closed it, the same part counts as a leftover and goes.
  EXPECT_EQ(files.RemoveLeftoverParts(u"\\Tours\\a.TUR"), 1);
  EXPECT_FALSE(files.Exists(live));
}

}  // namespace
}  // namespace qf
