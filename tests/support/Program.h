#pragma once
// Other programs run from tests (the built tool, gpsbabel, xmllint): started
// directly with an argument vector, never through a shell, so that paths
// and texts reach them unchanged whatever characters they hold.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qf::testing {

struct ProgramOptions {
  std::string input;                     // standard input
  std::vector<std::string> environment;  // "NAME=value", added to (or replacing in) ours
  bool errorsToOutput = false;           // standard error into out, as one stream
};

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not start or did not exit by itself
  std::string out;
  std::string err;
};

// Runs program (a path, or a name looked up in PATH) with the arguments and
// waits for it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// True when name is an executable file in a PATH folder (or, with a slash,
// at that path).
bool HaveProgram(const std::string& name);

// One record of gpsbabel's unicsv output, by column name.
using CsvRow = std::map<std::string, std::string>;

// The records of CSV text whose first record names the columns.
std::vector<CsvRow> ParseCsvWithHeader(const std::string& text);

// The waypoints gpsbabel reads from file in its input format, as unicsv
// records ("Latitude", "Longitude", "Name", "Description", "Symbol", "URL").
std::vector<CsvRow> GpsbabelWaypoints(const std::string& format, const std::filesystem::path& file);
// The track points (kind "-t") or route points ("-r") of a file as gpsbabel reads them.
std::vector<CsvRow> GpsbabelPoints(const std::string& kind, const std::string& format,
                                   const std::filesystem::path& file);

// A column of a record; empty when the record has none.
std::string Column(const CsvRow& row, const std::string& name);

}  // namespace qf::testing
