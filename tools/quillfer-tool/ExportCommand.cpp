// quillfer-tool export: writes tour files as GPX, KML, LOC and TXT files with
// the navigator's own writers, as its export command does, without dialogs.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/ExportOptions.h"
#include "io/ExportTour.h"
#include "platform/DeviceFileSystem.h"
#include "tools/quillfer-tool/Commands.h"
#include "tools/quillfer-tool/TourFileCommands.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"

namespace qf::tool {

namespace {

// Parses the arguments, checks the target folder, then runs the exporters on each tour file in
// turn and turns their results into output lines and an exit code. Wrong usage returns 2 before
// the session is opened, and an unusable target folder returns 1 before a tour file is looked at.
// After that a bad file or a failed format only sets the status to 1, and the loop goes on. Host
// paths from the user become device paths through the session and are turned back for printing.
constexpr const char* kHelp =
    "Usage: quillfer-tool export FILE.TUR... [--gpx[=1.0|1.1]] [--kml] [--loc] [--txt] [--no-tracks] --to FOLDER\n"
    "\n"
    "Writes each tour file with the navigator's writers into FOLDER (created\n"
    "when missing), named after the tour file: NAME.GPX (GPX 1.1 unless 1.0\n"
    "is asked for), NAME.KML (KML 2.1), NAME.LOC and NAME.TXT (one line per\n"
    "point, in the device's code page). Without a format option GPX 1.1 is\n"
    "written. A GPX file holds the tour's waypoints and then its track points\n"
    "as a track, a segment for each of the tour's segments; --no-tracks\n"
    "writes only the waypoints.\n"
    "A file is written aside and gets its name only when complete. An earlier\n"
    "export of the same tour under that name is replaced; any other file (the\n"
    "file the tour was imported from, or one whose name differs only in case)\n"
    "is kept, and the export takes the first free name NAME-1.GPX, NAME-2.GPX,\n"
    "..., which standard error tells.\n"
    "Prints one line per file written: tour file, format, elements written\n"
    "(TXT: points), output file. A missing file, a file that is not a tour\n"
    "file, or an output that cannot be written (nothing is then left under\n"
    "its name) is reported on standard error and makes the exit code 1;\n"
    "wrong usage gives 2.\n";

// A null message prints the help alone. The result is the wrong-usage exit code, so a caller can
// return the call itself.
int Usage(const char* message) {
  if (message) std::fprintf(stderr, "quillfer-tool export: %s\n\n", message);
  std::fputs(kHelp, stderr);
  return 2;
}

// Compares the first four bytes, loaded as an integer, with the start tag and looks at nothing
// behind them. The && order matters: the buffer is uninitialised until ReadExactly succeeds.
bool IsTourFile(WStringView path) {
  DeviceFile f = Files().Open(path, FileOpen::Read);
  std::uint8_t first[4];
  return f.IsOpen() && f.ReadExactly(first, sizeof first) && LoadInt(first) == kTagStart;
}

// Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
// name. Only the last extension goes: \Tours\Alps.v2.TUR gives Alps.v2.
WString BaseName(WStringView path) {
  WString name(path.substr(path.find_last_of(u'\\') + 1));
  if (const std::size_t dot = name.find_last_of(u'.'); dot != WString::npos) name.resize(dot);
  return name;
}

}  // namespace

int ExportMain(int argc, char** argv) {
  ExportOptions options;
  // Starts off so that --kml alone writes no GPX beside it; GPX comes back after parsing when no
  // format was named.
  options.gpx = false;
  bool anyFormat = false;
  const char* folderArg = nullptr;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // There is one version digit, so the last GPX option wins: --gpx=1.0 --gpx writes 1.1 only.
    if (std::strcmp(arg, "--gpx") == 0 || std::strcmp(arg, "--gpx=1.1") == 0) {
      options.gpx = anyFormat = true;
      options.gpxMinor = '1';
    } else if (std::strcmp(arg, "--gpx=1.0") == 0) {
      options.gpx = anyFormat = true;
      options.gpxMinor = '0';
    } else if (std::strcmp(arg, "--kml") == 0) {
      options.kml = anyFormat = true;
    } else if (std::strcmp(arg, "--loc") == 0) {
      options.loc = anyFormat = true;
    } else if (std::strcmp(arg, "--txt") == 0) {
      options.txt = anyFormat = true;
    } else if (std::strcmp(arg, "--no-tracks") == 0) {
      // Leaves anyFormat alone, so --no-tracks by itself still gets the default GPX file.
      options.gpxTracks = false;
    } else if (std::strcmp(arg, "--to") == 0) {
      // Takes the next argument whatever it looks like: --to --kml names a folder --kml.
      if (++i >= argc) return Usage("--to needs a folder");
      folderArg = argv[i];
    } else if (std::strncmp(arg, "--to=", 5) == 0) {
      // An empty rest after the five characters of --to= is caught below, together with a missing
      // --to.
      folderArg = arg + 5;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      // A lone "-" is not an option here and goes on to the file names.
      return Usage((std::string("unknown option ") + arg).c_str());
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return Usage("no tour file given");
  if (!folderArg || !*folderArg) return Usage("no target folder given (--to FOLDER)");
  if (!anyFormat) options.gpx = true;

  TourFileSession session;
  WString folder = session.DevicePath(folderArg);
  // Must come before folder.back() below, which is undefined on an empty string.
  if (folder.empty()) {
    std::fprintf(stderr, "quillfer-tool export: %s: not reachable from the device\n", folderArg);
    return 1;
  }
  if (session.files().IsFile(folder)) {
    std::fprintf(stderr, "quillfer-tool export: %s: is a file, not a folder (--to FOLDER)\n", folderArg);
    return 1;
  }
  if (!session.files().IsFolder(folder) && !CreateFolders(folder)) {
    std::fprintf(stderr, "quillfer-tool export: %s: cannot create the folder\n", folderArg);
    return 1;
  }
  // RunExporters gets the folder with a closing backslash; one that already ends in it, such as a
  // root, gets no second.
  if (folder.back() != u'\\') folder += u'\\';

  int status = 0;
  for (const char* file : files) {
    const WString path = session.DevicePath(file);
    if (!session.files().IsFile(path)) {
      std::fprintf(stderr, "quillfer-tool export: %s: %s\n", file,
                   session.files().IsFolder(path) ? "is a folder, not a tour file" : "no such file");
      status = 1;
      continue;
    }
    if (!IsTourFile(path)) {
      std::fprintf(stderr, "quillfer-tool export: %s: not a tour file\n", file);
      status = 1;
      continue;
    }
    // The base name becomes the tour's name, while the full path says which file it is read from.
    Tour tour(BaseName(path), path);
    ReadHeader(tour, false);
    // Each result is judged by itself: when one format fails, the others of the same tour are
    // still reported.
    for (const ExportedFile& out : RunExporters(&tour, folder, options, true)) {
      // An empty output path has nothing to convert, so a fixed text stands in for it in the
      // messages.
      const std::string native = out.path.empty() ? std::string("(path too long)") : session.NativePath(out.path);
      if (!out.ok) {
        std::fprintf(stderr, "quillfer-tool export: %s: %s not written to %s\n", file, out.format, native.c_str());
        status = 1;
        continue;
      }
      // Making way for another file is a notice and leaves the exit code alone; the line on
      // standard output carries the name really used.
      if (!out.keptPath.empty())
        std::fprintf(stderr, "quillfer-tool export: %s is another file and was kept; written as %s\n",
                     session.NativePath(out.keptPath).c_str(), native.c_str());
      std::printf("%s\t%s\t%d\t%s\n", file, out.format, static_cast<int>(out.exported), native.c_str());
    }
  }
  return status;
}

}  // namespace qf::tool
