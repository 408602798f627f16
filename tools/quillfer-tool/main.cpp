// quillfer-tool: command-line work on the navigator's data with the same core
// code, as a user scripts it. `quillfer-tool <command> [options]`.

#include <cstdio>
#include <cstring>

#include "tools/quillfer-tool/Commands.h"

#ifndef QUILLFER_VERSION
// Fallback for a build that passes no version on the compiler's command line.
#define QUILLFER_VERSION "unknown"
#endif

namespace {

using qf::tool::Command;

// The one list of commands: PrintUsage prints the rows in this order and Find searches them, so a
// new command needs just a row here and its entry function.
constexpr Command kCommands[] = {
    {"coord", "convert positions between coordinate notations and UTM; distance and direction", qf::tool::CoordMain},
    {"nmea", "decode an NMEA log (or a live receiver) into one fix line per GGA", qf::tool::NmeaMain},
    {"info", "show a tour file: header, counts, statistics and waypoints", qf::tool::InfoMain},
    {"settings", "show, export, import, back up and restore the navigator's settings", qf::tool::SettingsMain},
    {"convert", "rewrite tour files in the current format version, keeping FILE_old", qf::tool::ConvertMain},
    {"repair", "repair the block lengths and the end of interrupted tour files", qf::tool::RepairMain},
    {"scan", "list the tour files below folders as the navigator's scan does", qf::tool::ScanMain},
    {"export", "write tour files as GPX 1.0/1.1, KML, LOC and TXT files", qf::tool::ExportMain},
    {"import", "import GPX, KML, LOC and TXT files into cache lists as the navigator does", qf::tool::ImportMain},
    {"fieldnotes", "list and append logged visits, write the field-notes upload file", qf::tool::FieldnotesMain},
};

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong, which keeps usage text out of piped results.
void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: quillfer-tool <command> [options]\n"
               "       quillfer-tool help <command>\n"
               "       quillfer-tool --help | --version (-V)\n"
               "\n"
               "Commands:\n");
  // The name column is ten wide, which "fieldnotes" fills exactly; a longer name would push its
  // summary out of line.
  for (const Command& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out, "\nRun 'quillfer-tool <command> --help' for a command's options.\n");
}

// Exact, case-sensitive match; null for an unknown name. The pointer leads into the static table
// and stays valid.
const Command* Find(const char* name) {
  for (const Command& c : kCommands) {
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

}  // namespace

// Exit code 2 stands for a usage error, 0 for answered help or version requests; otherwise the
// command's own result is passed on.
int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const char* name = argv[1];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(name, "--version") == 0 || std::strcmp(name, "-V") == 0) {
    std::printf("quillfer-tool %s\n", QUILLFER_VERSION);
    return 0;
  }
  if (std::strcmp(name, "help") == 0) {
    if (argc < 3) {
      PrintUsage(stdout);
      return 0;
    }
    const Command* command = Find(argv[2]);
    if (command == nullptr) {
      std::fprintf(stderr, "quillfer-tool: unknown command '%s'\n\n", argv[2]);
      PrintUsage(stderr);
      return 2;
    }
    // A writable array, because the commands take char** and a string literal does not convert to
    // char*.
    char help[] = "--help";
    // "quillfer-tool help scan" runs scan with {"scan", "--help"}. The null ends the list as in a
    // real argv and is not counted in the 2.
    char* helpArgv[] = {argv[2], help, nullptr};
    return command->run(2, helpArgv);
  }
  const Command* command = Find(name);
  if (command == nullptr) {
    std::fprintf(stderr, "quillfer-tool: unknown command '%s'\n\n", name);
    PrintUsage(stderr);
    return 2;
  }
  // Shifting by one makes the command name argv[0], which ReadPathArguments prints in its errors.
  // "quillfer-tool scan a b" arrives as argc 3 with {"scan", "a", "b"}.
  return command->run(argc - 1, argv + 1);
}
