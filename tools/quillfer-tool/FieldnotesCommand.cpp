// quillfer-tool fieldnotes: the visits logged in the field-notes file
// (geocache_visits.txt), listed, appended to, and written as the upload
// file the geocaching site takes.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/DeviceFileSystem.h"
#include "platform/Device.h"
#include "platform/Registry.h"
#include "pois/FieldNotes.h"
#include "settings/OptionWords.h"
#include "settings/Settings.h"
#include "tools/quillfer-tool/Commands.h"
#include "tools/quillfer-tool/TourFileCommands.h"

namespace qf::tool {

namespace {

// Works on one field-notes file in one of two modes: --add appends a single visit, otherwise the
// visits are listed and, with --write, also encoded into a second file. Both modes share the path
// choice and the Load call, and each returns on its own. Option combinations are checked before
// the file is touched, but the code, type and time of a new visit only after loading, just before
// the append. Usage errors give 2, file errors 1.
constexpr const char* kHelp =
    "Usage: quillfer-tool fieldnotes [--file FILE] [--found] [--write OUT]\n"
    "       quillfer-tool fieldnotes [--file FILE] --add CODE TYPE TEXT [--time TIME]\n"
    "\n"
    "Lists the visits of the field-notes file, one line per visit: code, time\n"
    "(UTC), type and text, separated by TAB. The file is geocache_visits.txt in\n"
    "the device's first search folder (the navigator's data folder), or FILE.\n"
    "--found lists only the \"Found it\" visits.\n"
    "--write OUT also writes the visits listed to OUT in the form the\n"
    "geocaching site takes for upload: UTF-16 little endian with a byte-order\n"
    "mark, one line per visit: GC1234,2026-12-18T10:05Z,Found it,\"text\".\n"
    "--add appends one visit as the navigator does (the file is replaced in\n"
    "one step, so that nothing is lost when it is interrupted); TYPE is\n"
    "\"Found it\", \"Didn't find it\", \"Write note\" or \"Needs Maintenance\";\n"
    "the time is now unless --time YYYY-MM-DDTHH:MMZ gives it.\n"
    "Exit code 1 when the file cannot be read or written, 2 for wrong usage.\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "quillfer-tool fieldnotes: %s\n\n", message.c_str());
  std::fputs(kHelp, stderr);
  return 2;
}

// The navigator's data folder, from the device's settings (read only).
WString DefaultFile() {
  // The settings are built here only to learn dataFolder; the path is all that outlives the call.
  const std::filesystem::path root = DefaultDeviceRoot();
  Registry registry(RegistryFileIn(root));
  DeviceFileSystem files(root, kDefaultProgramFolder, DefaultProgramDataFolder());
  OptionWords words;
  SettingsEnvironment environment;
  environment.readOnly = true;
  Settings settings(registry, files, words, environment);
  return FieldNotesPath(settings.dataFolder);
}

// Keeps a visit on one line with its columns intact. Each byte is replaced singly, so a CR LF pair
// becomes two spaces. Going byte by byte is sound in UTF-8, where the bytes of multi-byte
// characters are all 0x80 or above.
std::string OneLine(WStringView text) {
  std::string out;
  for (char c : ToUtf8(text)) out += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
  return out;
}

}  // namespace

int FieldnotesMain(int argc, char** argv) {
  std::string file, out, time;
  bool found = false, add = false;
  std::vector<std::string> addArgs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // Moves the loop's own i past the value, so the value is not parsed as an option afterwards.
    // At the end of the arguments it returns false and leaves the target as it was.
    const auto value = [&](std::string& target) {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    if (arg == "--file") {
      if (!value(file)) return Usage("--file needs a file");
    } else if (arg == "--write") {
      if (!value(out)) return Usage("--write needs a file");
    } else if (arg == "--time") {
      if (!value(time)) return Usage("--time needs a time");
    } else if (arg == "--found") {
      found = true;
    } else if (arg == "--add") {
      add = true;
      // The three values are taken unseen, so a TEXT that begins with a dash is still text.
      for (int k = 0; k < 3; ++k) {
        if (i + 1 >= argc) return Usage("--add needs CODE TYPE TEXT");
        addArgs.push_back(argv[++i]);
      }
    } else {
      return Usage("unknown argument " + arg);
    }
  }
  // An empty string means "not given" for out, time and file alike.
  if (add && (found || !out.empty())) return Usage("--add goes with --file and --time only");
  if (!add && !time.empty()) return Usage("--time goes with --add");

  // A user who never started the navigator has no device yet; the device
  // file system resolves nothing below a missing root, so the first visit
  // would fail on it.
  if (add && file.empty()) {
    // The error is dropped because a folder that could not be made shows up below, when the file
    // is loaded or appended to. With --file this step is skipped, as the default path is not used.
    std::error_code ignored;
    std::filesystem::create_directories(DefaultDeviceRoot(), ignored);
  }
  TourFileSession session;
  const WString path = file.empty() ? DefaultFile() : session.DevicePath(file.c_str());
  FieldNotes notes(path);
  if (!notes.Load()) {
    std::fprintf(stderr, "quillfer-tool fieldnotes: %s cannot be read\n", session.NativePath(path).c_str());
    return 1;
  }

  if (add) {
    Visit visit;
    visit.code = FromUtf8(addArgs[0]);
    visit.type = VisitTypeOf(FromUtf8(addArgs[1]));
    // The code stands unquoted as the first field of an upload line, as in
    // GC1234,2026-12-18T10:05Z,Found it,"text". A comma, quote or line break in it would shift or
    // split the fields.
    if (visit.code.empty() || visit.code.find_first_of(u",\"\r\n") != WString::npos)
      return Usage("no code, or one with a comma or quote: " + addArgs[0]);
    // Other is what an unrecognised TYPE turns into, so it is refused here and not stored.
    if (visit.type == VisitType::Other) return Usage("unknown visit type '" + addArgs[1] + "'");
    visit.text = FromUtf8(addArgs[2]);
    // The current time is only the default; a valid --time overwrites it, and an invalid one
    // returns before Append, leaving the file unchanged.
    visit.utcSeconds = static_cast<std::int64_t>(std::time(nullptr));
    if (!time.empty()) {
      const std::optional<std::int64_t> t = ParseVisitTime(time);
      if (!t) return Usage("not a time (YYYY-MM-DDTHH:MMZ): " + time);
      visit.utcSeconds = *t;
    }
    if (!notes.Append(visit)) {
      std::fprintf(stderr, "quillfer-tool fieldnotes: %s cannot be written\n", session.NativePath(path).c_str());
      return 1;
    }
    std::printf("%s\n", FormatVisitLine(visit).c_str());
    return 0;
  }

  std::vector<Visit> listed;
  for (const Visit& v : notes.Visits()) {
    // Filtering before the push makes --found narrow the --write output as well as the printed
    // list.
    if (found && v.type != VisitType::Found) continue;
    listed.push_back(v);
    std::printf("%s\t%s\t%s\t%s\n", OneLine(v.code).c_str(), FormatVisitTime(v.utcSeconds).c_str(),
                OneLine(v.TypeText()).c_str(), OneLine(v.text).c_str());
  }
  if (!out.empty()) {
    std::error_code ignored;
    // If the check itself fails it yields false, and opening the file then decides.
    if (std::filesystem::is_directory(out, ignored)) {
      std::fprintf(stderr, "quillfer-tool fieldnotes: %s is a folder, not a file (--write OUT)\n", out.c_str());
      return 1;
    }
    // An empty list is written too, so OUT is replaced even when no visit matched. Binary mode
    // keeps the encoded bytes as they are, without line-end translation.
    const std::string bytes = EncodeFieldNotes(listed);
    std::ofstream stream(out, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only now. The one test after it covers a
    // failed open, write or close, since the stream keeps its error state.
    stream.close();
    if (!stream) {
      std::fprintf(stderr, "quillfer-tool fieldnotes: %s cannot be written\n", out.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace qf::tool
