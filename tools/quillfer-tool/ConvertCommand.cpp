// quillfer-tool convert: rewrites old tour files in the current format
// version with the navigator's own converter, keeping each old file beside
// the new one as FILE_old.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/quillfer-tool/Commands.h"
#include "tools/quillfer-tool/TourFileCommands.h"
#include "tours/TourDocument.h"

namespace qf::tool {

namespace {

constexpr const char* kHelp =
    "Usage: quillfer-tool convert FILE.TUR...\n"
    "\n"
    "Rewrites each tour file in format version 9: points of versions below 7\n"
    "get altitudes in centimetres, speeds in 0.1 km/h and synthesised times,\n"
    "version 4 points get their UTM words, blocks are rebuilt from the tiles,\n"
    "deleted points and records are left out and texts stay attached. The\n"
    "old file is kept as FILE.TUR_old. The new file is written aside and\n"
    "takes the file's name only when it is complete. A file that is not a\n"
    "tour file (or only its start tag), for which FILE.TUR_old is taken, or\n"
    "that cannot be converted in its folder (read-only, disk full) is left\n"
    "as it is; the reason goes to standard error and the exit code is 1.\n"
    "Prints one line per file: file, points converted, old version, old file.\n";

}  // namespace

int ConvertMain(int argc, char** argv) {
  std::vector<const char*> files;
  if (const std::optional<int> done = ReadPathArguments(argc, argv, kHelp, &files)) return *done;
  TourFileSession session;
  int status = 0;
  for (const char* file : files) {
    const WString path = session.DevicePath(file);
    if (session.files().IsFolder(path)) {
      std::fprintf(stderr, "quillfer-tool convert: %s: is a folder, not a tour file\n", file);
      status = 1;
      continue;
    }
    const ConvertResult result = ConvertTourFile(path);
    if (!result.ok) {
      // The converter names files in the device's form; the user gave host paths.
      std::fprintf(stderr, "quillfer-tool convert: %s: not converted: %s\n", file,
                   session.NativePathsIn(result.error).c_str());
      status = 1;
      continue;
    }
    std::printf("%s\t%u points\tversion %u\t%s\n", file, result.points, result.fromVersion,
                session.NativePath(result.oldPath).c_str());
  }
  return status;
}

}  // namespace qf::tool
