// quillfer-tool import: brings GPX, KML, LOC and TXT files, zipped pocket
// queries (and tour files)
// into cache lists with the navigator's own import driver, without a user
// interface: the summaries go to standard output, errors to standard error,
// progress to standard error when it is a terminal.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "io/ImportDriver.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tools/quillfer-tool/Commands.h"
#include "tools/quillfer-tool/TourFileCommands.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"
#include "tours/TourWalker.h"

namespace qf::tool {

namespace {

constexpr const char* kHelp =
    "Usage: quillfer-tool import [--filter NAME] [--no-tracks] FILE...|FOLDER...\n"
    "\n"
    "Imports each GPX, KML, LOC or TXT file, or zipped pocket query (.zip:\n"
    "the caches, each followed by its additional waypoints), into a cache\n"
    "list of the same name with the extension .TUR next to it, as the\n"
    "navigator's import command\n"
    "does; a .TUR file is only loaded. The new list is written aside and\n"
    "takes the place of an existing one only when the import is complete (or,\n"
    "after an error in the file, when it stored something); otherwise the\n"
    "existing list is kept as it was. A folder imports every file in it that\n"
    "the filter admits: tur, txt, gpx, kml, loc, zip or all (the default: every\n"
    "file with a known extension); a folder without one is named on\n"
    "standard error. A file of a folder that holds nothing to import (a\n"
    "text that is no point list) makes no new list; it is named on standard\n"
    "error.\n"
    "The tracks and routes of a GPX file become the list's track points, a\n"
    "segment for each track segment and route; --no-tracks leaves them out.\n"
    "Imports run side by side; the tool waits for all of them and prints one\n"
    "line per tour on standard output: file, points, waypoints. Messages (the\n"
    "navigator's summaries and errors) go to standard error.\n"
    "Exit code 1 when a source is missing or has an unknown extension, when\n"
    "an import ended with an error and stored nothing, or when a list could\n"
    "not be written (the previous list is then kept); 2 for wrong usage;\n"
    "0 otherwise.\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "quillfer-tool import: %s\n\n", message.c_str());
  std::fputs(kHelp, stderr);
  return 2;
}

// Guards standard error, which message boxes, progress lines and the errors of ImportMain share
// while imports are running.
std::mutex g_outputMutex;

// Message boxes become lines on standard error, so that standard output
// holds only the tour lines a script reads.
class PrintedMessageBoxes final : public MessageBoxes {
 public:
  explicit PrintedMessageBoxes(const TourFileSession& session) : session_(session) {}
  MessageAnswer Show(const MessageBoxRequest& request) override {
    // The user gave host paths and must be able to use the ones named.
    const std::string text = session_.NativePathsIn(ToUtf8(request.text));
    // "\r\n" between sentences becomes one space.
    std::string line;
    for (char c : text) {
      if (c == '\r') continue;
      if (c == '\n') c = ' ';
      if (c == ' ' && !line.empty() && line.back() == ' ') continue;
      line += c;
    }
    // Imports run side by side: each message names its file.
    const std::string subject = request.subject.empty() ? std::string() : session_.NativePath(request.subject) + ": ";
    std::lock_guard<std::mutex> g(g_outputMutex);
    std::fprintf(stderr, "%s: %s%s\n", ToUtf8(request.caption).c_str(), subject.c_str(), line.c_str());
    return DefaultAnswer(request);
  }

 private:
  const TourFileSession& session_;
};

class TerminalProgress final : public ProgressWindow {
 public:
  explicit TerminalProgress(WStringView text) : base_(ToUtf8(text)), text_(base_) {}
  void SetPercent(int percent) override {
    std::lock_guard<std::mutex> g(g_outputMutex);
    std::fprintf(stderr, "\r%s %3d%%", text_.c_str(), percent);
    std::fflush(stderr);
  }
  void SetText(WStringView text) override { base_ = text_ = ToUtf8(text); }
  // "Importing GPX file... caches.gpx": imports side by side take turns.
  void SetTitle(WStringView title) override { text_ = base_ + " " + ToUtf8(title); }
  void Close() override {
    closed_ = true;
    std::lock_guard<std::mutex> g(g_outputMutex);
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(text_.size() + 5), "");
  }
  bool Closed() const override { return closed_; }

 private:
  std::string base_;  // the text without the file's name
  std::string text_;
  bool closed_ = false;
};

class TerminalProgressWindows final : public ProgressWindows {
 public:
  std::unique_ptr<ProgressWindow> Create(WStringView text, bool) override {
    return std::make_unique<TerminalProgress>(text);
  }
};

// Gathers the tours as their imports end. Both methods lock because imports overlap; Tours returns
// a copy, which ImportMain can sort and change without touching the collected list.
class CollectingListener final : public ImportListener {
 public:
  void TourImported(const ImportedTour& imported) override {
    std::lock_guard<std::mutex> g(mutex_);
    tours_.push_back(imported);
  }
  std::vector<ImportedTour> Tours() {
    std::lock_guard<std::mutex> g(mutex_);
    return tours_;
  }

 private:
  std::mutex mutex_;
  std::vector<ImportedTour> tours_;
};

// Points and annotated points of a loaded tour file.
class CountingWalker final : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::uint32_t records = 0;

 protected:
  std::uint32_t OnRecord(const TourRecord& record) override {
    ++records;
    // The return value belongs to the base class and is passed on, so that counting does not alter
    // the walk.
    return TourWalker::OnRecord(record);
  }
};

int FilterIndexOf(const std::string& name) {
  static constexpr const char* kNames[] = {"tur", "txt", "gpx", "kml", "loc", "zip", "all"};
  for (int i = 0; i < 7; ++i) {
    if (strcasecmp(name.c_str(), kNames[i]) == 0) return i;
  }
  return -1;
}

const char* StatusText(ImportStatus status) {
  switch (status) {
    case ImportStatus::Ignored: return "not imported (unknown extension)";
    case ImportStatus::SourceMissing: return "cannot be read";
    case ImportStatus::Busy: return "not imported (its tour is being written by another import)";
    case ImportStatus::TargetFailed: return "not imported (the tour file cannot be written)";
    // Started and Loaded end up here, but ImportMain skips both before it asks for a text.
    default: return "";
  }
}

}  // namespace

int ImportMain(int argc, char** argv) {
  int filterIndex = kAllFilesFilterIndex;
  bool tracks = true;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--filter" || arg.rfind("--filter=", 0) == 0) {
      std::string name;
      if (arg == "--filter") {
        if (i + 1 >= argc) return Usage("--filter needs a name (tur, txt, gpx, kml, loc, zip or all)");
        name = argv[++i];
      } else {
        name = arg.substr(9);
      }
      if ((filterIndex = FilterIndexOf(name)) < 0)
        return Usage("unknown filter '" + name + "' (tur, txt, gpx, kml, loc, zip or all)");
      continue;
    }
    if (arg == "--no-tracks") {
      tracks = false;
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') return Usage("unknown option " + arg);
    paths.push_back(argv[i]);
  }
  if (paths.empty()) return Usage("no file or folder given");

  TourFileSession session;
  PrintedMessageBoxes boxes(session);
  TerminalProgressWindows terminalProgress;
  PlatformServices services = Services();
  services.messageBoxes = &boxes;
  services.progress = isatty(STDERR_FILENO) ? &terminalProgress : nullptr;
  ScopedServices scope(services);
  TourMapList list;
  InstallTourMapList(&list);
  CollectingListener listener;
  int status = 0;
  {
    ImportDriver::Options options;
    options.useSettings = false;
    // The tool's thread is no user-interface thread: it may wait for a
    // free slot, which keeps a folder of thousands of files within the
    // process's file limit.
    options.maxRunning = 8;
    ImportDriver driver(options);
    driver.filterIndex = filterIndex;
    driver.gpxTracks = tracks;
    driver.SetListener(&listener);
    for (const char* path : paths) {
      const WString device = session.DevicePath(path);
      if (device.empty() || !session.files().Exists(device)) {
        std::fprintf(stderr, "quillfer-tool import: %s: no such file or folder\n", path);
        status = 1;
        continue;
      }
      const bool folder = session.files().IsFolder(device);
      const std::vector<ImportResult> results = driver.ImportPath(device);
      // A folder without a file to import is no error, but silence would
      // look like one that worked.
      if (folder && std::none_of(results.begin(), results.end(),
                                 [](const ImportResult& r) { return r.status != ImportStatus::Ignored; })) {
        std::lock_guard<std::mutex> g(g_outputMutex);
        std::fprintf(stderr, "quillfer-tool import: %s: no file to import in this folder (with this --filter)\n", path);
      }
      for (const ImportResult& result : results) {
        if (result.status == ImportStatus::Started || result.status == ImportStatus::Loaded) continue;
        // Files of other kinds in a folder are skipped as the navigator skips them.
        if (folder && result.status == ImportStatus::Ignored) continue;
        // Of two files of a folder for the same list the message named the
        // one left out, and the list is imported from the other; a line
        // saying the list was not imported would be wrong. (A list that an
        // earlier argument of this run is writing is written all the same.)
        if (folder && result.status == ImportStatus::Busy) {
          status = 1;
          continue;
        }
        std::lock_guard<std::mutex> g(g_outputMutex);
        std::fprintf(stderr, "quillfer-tool import: %s: %s\n",
                     result.tourPath.empty() ? path : session.NativePath(result.tourPath).c_str(),
                     StatusText(result.status));
        status = 1;
      }
    }
    driver.WaitForImports();
    driver.SetListener(nullptr);
  }

  std::vector<ImportedTour> tours = listener.Tours();
  std::sort(tours.begin(), tours.end(),
            [](const ImportedTour& a, const ImportedTour& b) { return CompareNoCase(a.tourPath, b.tourPath) < 0; });
  for (ImportedTour& imported : tours) {
    if (imported.format == ImportFormat::Tur && imported.tour) {
      CountingWalker walker(imported.tour);
      walker.Walk();
      imported.trackPoints = static_cast<std::int32_t>(walker.pointCount);
      imported.waypoints = static_cast<std::int32_t>(walker.records);
    }
    // The message said what happened; the previous list stays.
    if (imported.writeFailed) {
      status = 1;
      continue;
    }
    if (imported.leftOut) {
      // A file of a folder with nothing in it (a text that is no point
      // list): no list made beside it, and no error.
      std::fprintf(stderr, "quillfer-tool import: %s: nothing in it to import, no list made\n",
                   session.NativePath(imported.sourcePath).c_str());
      continue;
    }
    if (imported.format != ImportFormat::Tur && !imported.replaced) {
      // An error before anything was stored: said once more, in the tool's
      // words, beside the navigator's message.
      std::fprintf(stderr, "quillfer-tool import: %s: nothing imported\n",
                   session.NativePath(imported.sourcePath).c_str());
      status = 1;
      continue;
    }
    std::printf("%s\t%d points\t%d waypoints\n", session.NativePath(imported.tourPath).c_str(), imported.trackPoints,
                imported.waypoints);
  }
  InstallTourMapList(nullptr);
  return status;
}

}  // namespace qf::tool
