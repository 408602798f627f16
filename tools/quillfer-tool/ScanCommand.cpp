// quillfer-tool scan: the list the navigator builds from its search folders,
// made with the same scan: every tour file below the folders, with its type,
// name, date, length and visibility.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/quillfer-tool/Commands.h"
#include "tools/quillfer-tool/TourFileCommands.h"
#include "tours/TourMapList.h"
#include "tours/TourWalker.h"

namespace qf::tool {

namespace {

// Collects the tour files of all the folders into one list and prints it as a tab-separated table.
// The folder loop fills the TourMapList first, and printing starts only after the last folder, so
// rows are grouped by type across folders and not folder by folder. Each Tour is walked once to
// get its length, and its path is turned back into a native one for the last column.
constexpr const char* kHelp =
    "Usage: quillfer-tool scan FOLDER...\n"
    "\n"
    "Scans the folders as the navigator scans its search folders (sub-folders\n"
    "included, folders whose name begins with OSM left out, files with the\n"
    "extension TUR read) and prints the list it builds, tours first, then\n"
    "cache lists, in list order, as a table with the columns\n"
    "  type, name, date, length (metres, from a walk), visible, file\n"
    "Like the navigator's scan, it saves each file's properties back into its\n"
    "header. Dates are ISO 8601 (a stored date in no known form is printed\n"
    "as stored). A file with the extension TUR that is not a tour file (an\n"
    "empty one, say) stays in the list, as in the navigator's, with the\n"
    "length \"-\", and is named on standard error. A folder that does not\n"
    "exist is reported on standard error and makes the exit code 1; the\n"
    "others are still listed.\n";

// Keeps a name from breaking the table: tab, CR and LF each become one space, so "a\tb\r\n" gives
// "a b" and two spaces. Testing single bytes is enough, since the bytes of a multi-byte UTF-8
// character are all 0x80 or above.
std::string OneLine(WStringView text) {
  std::string out;
  for (char c : ToUtf8(text)) out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

}  // namespace

int ScanMain(int argc, char** argv) {
  std::vector<const char*> folders;
  if (const std::optional<int> done = ReadPathArguments(argc, argv, kHelp, &folders)) return *done;
  TourFileSession session;
  TourMapList list;
  int status = 0;
  for (const char* folder : folders) {
    const WString path = session.DevicePath(folder);
    // A bad folder adds nothing to the list and sets the exit code, but the loop goes on to the
    // other folders.
    if (path.empty() || !session.files().IsFolder(path)) {
      std::fprintf(stderr, "quillfer-tool scan: %s: no such folder\n", folder);
      status = 1;
      continue;
    }
    list.ScanFolder(path);
  }
  std::printf("type\tname\tdate\tlength\tvisible\tfile\n");
  for (std::uint8_t type : {kTourMapTour, kTourMapCacheList}) {
    for (TourMap* item : list.Items(type)) {
      // Items hands out the base type; an entry that is not a Tour has no row.
      Tour* tour = dynamic_cast<Tour*>(item);
      if (!tour) continue;
      // The navigator measures tours only; the tool measures both kinds.
      std::string length = "-";
      {
        TourWalker walker(tour);
        // When the walk fails the length stays "-", which the code below takes as the sign of
        // failure. No number prints as a lone "-", so the two cannot be confused.
        if (walker.Walk()) length = std::to_string(static_cast<std::int64_t>(walker.distance));
      }
      const std::string file = session.NativePath(tour->path);
      if (length == "-") {
        // The navigator lists any file named .TUR; what it is not is said.
        const bool empty = session.files().FileSize(tour->path).value_or(1) == 0;
        // A size that cannot be had counts as 1, so only a file known to hold zero bytes is called
        // empty. The exit status is left alone and the row is still printed.
        std::fprintf(stderr, "quillfer-tool scan: %s: %s\n", file.c_str(),
                     empty ? "empty file, not a tour file" : "not a tour file");
      }
      std::printf("%s\t%s\t%s\t%s\t%d\t%s\n", type == kTourMapTour ? "tour" : "cache list",
                  OneLine(tour->name).c_str(), IsoDateText(tour->date).c_str(), length.c_str(), tour->visible,
                  file.c_str());
    }
  }
  return status;
}

}  // namespace qf::tool
