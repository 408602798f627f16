// libzip loaded at run time: the system's copy binds every entry point;
// a library that is missing or is not libzip makes each archive fail with a
// text naming it instead of crashing the import.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "io/ZipArchive.h"
#include "io/ZipLibrary.h"
#include "support/TempDir.h"

namespace qf {
namespace {

TEST(ZipLibrary, TheSystemLibraryBindsEveryEntryPoint) {
  const ZipLibrary& zip = ZipLibrary::System();
  ASSERT_TRUE(zip.Loaded()) << zip.ErrorText();
  EXPECT_EQ(&zip, &ZipLibrary::System());
  for (const void* entry :
       {reinterpret_cast<const void*>(zip.fdopen), reinterpret_cast<const void*>(zip.get_num_entries),
        reinterpret_cast<const void*>(zip.stat_init), reinterpret_cast<const void*>(zip.stat_index),
        reinterpret_cast<const void*>(zip.discard), reinterpret_cast<const void*>(zip.fopen_index),
        reinterpret_cast<const void*>(zip.fread), reinterpret_cast<const void*>(zip.fclose),
        reinterpret_cast<const void*>(zip.strerror), reinterpret_cast<const void*>(zip.file_strerror),
        reinterpret_cast<const void*>(zip.error_init_with_code),
        reinterpret_cast<const void*>(zip.error_strerror), reinterpret_cast<const void*>(zip.error_fini)})
    EXPECT_NE(entry, nullptr);
}

TEST(ZipLibrary, AnUnusableLibraryFailsEachArchiveNamingIt) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "pq.zip").string();
  // An empty archive: what libzip itself would open.
  std::ofstream(path, std::ios::binary) << std::string("PK\5\6", 4) << std::string(18, '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ZipArchive opened(fd);
  EXPECT_FALSE(opened.Failed()) << opened.ErrorText();

  struct Case {
    const char* fileName;
    const char* says;
  } cases[] = {
      {"libquillfer-no-such-zip.so.9", "cannot load the zip library libquillfer-no-such-zip.so.9"},
      // Present on every system, but no libzip.
      {"libm.so.6", "the zip library libm.so.6 has no zip_fdopen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    const ZipLibrary zip(c.fileName);
    EXPECT_FALSE(zip.Loaded());
    EXPECT_EQ(zip.ErrorText().rfind(c.says, 0), 0u) << zip.ErrorText();
    const ZipArchive archive(fd, zip);
    EXPECT_TRUE(archive.Failed());
    EXPECT_EQ(archive.ErrorText(), zip.ErrorText());
    EXPECT_TRUE(archive.Members().empty());
  }
  close(fd);
}

}  // namespace
}  // namespace qf
