// quillfer-tool repair: what the navigator does to an interrupted recording
// before it continues it: the end of the file made whole and the block
// headers' length words set, reporting each change.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/quillfer-tool/Commands.h"
#include "tools/quillfer-tool/TourFileCommands.h"
#include "tours/TourDocument.h"

namespace qf::tool {

namespace {

// Runs the block repair over the paths given and prints what was found and changed, with failures
// on standard error. ReadPathArguments either ends the command or fills the list; the one session
// then maps each path to a device path, a Tour is made on it, and RepairBlocks fills the
// RepairReport the printed lines come from. A file that fails does not stop the ones after it: it
// sets the shared exit status to 1, which no later success clears.
constexpr const char* kHelp =
    "Usage: quillfer-tool repair FILE.TUR...\n"
    "\n"
    "Repairs tour files left by an interrupted recording or import, in place:\n"
    "an entry cut short at the end is cut off (a cut text block is padded),\n"
    "and every block header's length word is set to the distance to the next\n"
    "header. Prints 'key<TAB>value' lines per file:\n"
    "  file, blocks, repaired (the count), one 'block<TAB>offset<TAB>old\n"
    "  length<TAB>new length' line per header set, 'tail cut' and 'tail padded'\n"
    "  (bytes) when the end was repaired, 'unreadable' (bytes at the end that\n"
    "  cannot be read and were left alone) and 'last block' (its offset).\n"
    "Files are separated by an empty line. A missing file, a file that is not\n"
    "a tour file, or one that needs a repair that cannot be written\n"
    "(read-only, disk full: 'not repaired' counts the length words left, one\n"
    "'block not set' line each), is reported on standard error and makes the\n"
    "exit code 1.\n";

}  // namespace

int RepairMain(int argc, char** argv) {
  std::vector<const char*> files;
  // A value here is a finished exit code, so the command ends before a session is made.
  if (const std::optional<int> done = ReadPathArguments(argc, argv, kHelp, &files)) return *done;
  TourFileSession session;
  int status = 0;
  bool first = true;
  for (const char* file : files) {
    const WString path = session.DevicePath(file);
    // The empty path is tested first, so the file system is not asked about it; below it falls to
    // the "no such file" message.
    if (path.empty() || !session.files().IsFile(path)) {
      std::fprintf(stderr, "quillfer-tool repair: %s: %s\n", file,
                   !path.empty() && session.files().IsFolder(path) ? "is a folder, not a tour file" : "no such file");
      status = 1;
      continue;
    }
    Tour tour(u"", path);
    RepairReport report;
    // The returned offset is used only after report.readable has been tested; for an unreadable
    // file no line goes to standard output.
    const std::uint32_t last = RepairBlocks(tour, &report);
    if (!report.readable) {
      std::fprintf(stderr, "quillfer-tool repair: %s: not a tour file\n", file);
      status = 1;
      continue;
    }
    // The flag is cleared by the first file that gets a report, not by the first argument. A
    // missing file followed by two good ones gives one empty line, between the two good ones.
    if (!first) std::printf("\n");
    first = false;
    std::printf("file\t%s\n", file);
    std::printf("blocks\t%u\n", report.blocks);
    std::printf("repaired\t%zu\n", report.repaired.size());
    for (const BlockRepair& r : report.repaired)
      std::printf("block\t%u\t%u\t%u\n", r.headerOffset, r.oldLength, r.newLength);
    // The three tail lines appear only for non-zero byte counts, so a missing key means zero.
    if (report.tail.cut) std::printf("tail cut\t%llu\n", static_cast<unsigned long long>(report.tail.cut));
    if (report.tail.padded) std::printf("tail padded\t%llu\n", static_cast<unsigned long long>(report.tail.padded));
    if (report.tail.unreadable)
      std::printf("unreadable\t%llu\n", static_cast<unsigned long long>(report.tail.unreadable));
    std::printf("last block\t%u\n", last);
    // A write error comes on top of the lines already printed, so such a file has both a record on
    // standard output and a message on standard error.
    if (report.writeError != FileError::None) {
      // What the file still needs is listed; none of it was written.
      if (!report.failed.empty()) std::printf("not repaired\t%zu\n", report.failed.size());
      for (const BlockRepair& r : report.failed)
        std::printf("block not set\t%u\t%u\t%u\n", r.headerOffset, r.oldLength, r.newLength);
      std::fprintf(stderr, "quillfer-tool repair: %s: cannot write: %s\n", file, FileErrorName(report.writeError));
      status = 1;
    }
  }
  return status;
}

}  // namespace qf::tool
