#pragma once
// The subcommands of quillfer-tool. Each lives in its own <Name>Command.cpp
// and is listed in the table in main.cpp.

namespace qf::tool {

// argv[0] is the command's name, the rest are its arguments. Returns the
// process exit code: 0 success, 1 some input failed, 2 wrong usage.
using CommandMain = int (*)(int argc, char** argv);

struct Command {
  const char* name;
  const char* summary;  // one line for the command list
  CommandMain run;
};

int CoordMain(int argc, char** argv);
int NmeaMain(int argc, char** argv);
int InfoMain(int argc, char** argv);
int SettingsMain(int argc, char** argv);
int ConvertMain(int argc, char** argv);
int RepairMain(int argc, char** argv);
int ScanMain(int argc, char** argv);
int ExportMain(int argc, char** argv);
int ImportMain(int argc, char** argv);
int FieldnotesMain(int argc, char** argv);

}  // namespace qf::tool
