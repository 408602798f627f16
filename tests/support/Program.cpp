/*
 * Runs other programs for tests and turns their output into data. RunProgram passes input and
 * output through files in a TempDir local to the call and returns the contents as strings. The
 * gpsbabel functions build on it: they ask for unicsv on standard output, ParseCsvWithHeader makes
 * rows keyed by column name from that, and Column reads one field. HaveProgram tells a test
 * beforehand whether a program can be found.
 */
#include "support/Program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/TempDir.h"

extern char** environ;

namespace qf::testing {
namespace {

// Our environment with the extra entries added; an extra entry replaces
// ours of the same name.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> entries(extra);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    // The name keeps its '=', so an extra "PATH=x" replaces PATH but not PATHEXT.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) entries.push_back(entry);
  }
  return entries;
}

// The result points into words, which must outlive it and stay unchanged until the spawn. The
// closing null marks the end of the list, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  // Files rather than pipes: a child that writes much to both streams, or
  // reads little of its input, cannot block against us.
  TempDir dir;
  const std::filesystem::path in = dir / "in", out = dir / "out", err = dir / "err";
  // The temporary stream closes at the end of this statement, so the input is written out before
  // the child opens the file.
  std::ofstream(in, std::ios::binary) << options.input;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the order they were added: standard output must already be the file when it
  // is duplicated onto standard error.
  if (options.errorsToOutput)
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  // By convention the first argument is the program's own name.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(words);
  std::vector<std::string> environment = Environment(options.environment);
  std::vector<char*> envp = Pointers(environment);

  ProgramResult result;
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so rc and not errno goes to strerror. exitCode
  // keeps its initial -1.
  if (rc != 0) {
    result.err = "cannot start " + program + ": " + std::strerror(rc);
    return result;
  }
  int status = 0;
  // A signal delivered to the test process can interrupt the wait; only then is it repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFileBytes(out);
  // With errorsToOutput no err file was created, so there is nothing to read.
  if (!options.errorsToOutput) result.err = ReadFileBytes(err);
  return result;
}

bool HaveProgram(const std::string& name) {
  const auto executable = [](const std::string& path) {
    struct stat st {};
    // The regular file test is needed because X_OK also succeeds for a folder that may be
    // searched.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return executable(name);
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  // The <= lets an empty last entry count: for "/bin:" the second round starts at 5, the size, and
  // looks in ".". An empty entry in PATH means the current folder.
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end == start ? "." : folders.substr(start, end - start);
    if (executable(folder + "/" + name)) return true;
    start = end + 1;
  }
  return false;
}

std::vector<CsvRow> ParseCsvWithHeader(const std::string& text) {
  // Quoted fields may hold commas, line breaks and doubled quotes.
  std::vector<std::vector<std::string>> records;
  // There is one field from the start and after each record, so fields.back() is valid throughout.
  std::vector<std::string> fields(1);
  bool quoted = false;
  const auto endRecord = [&] {
    if (fields.size() > 1 || !fields[0].empty()) records.push_back(fields);  // blank lines are no records
    fields.assign(1, std::string());
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote inside a quoted field stands for one: "a""b" in the text gives a"b. The
      // second quote is skipped so that it does not end the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      endRecord();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  // Takes in a last line without a line break; after a final break only one empty field is left
  // and nothing is added.
  endRecord();

  std::vector<CsvRow> rows;
  // Starts after the header. For empty text the loop does not run, so records[0] is not touched.
  for (std::size_t r = 1; r < records.size(); ++r) {
    CsvRow row;
    // A short record lacks its last columns, and fields beyond the header are dropped.
    for (std::size_t i = 0; i < records[0].size() && i < records[r].size(); ++i) row[records[0][i]] = records[r][i];
    rows.push_back(row);
  }
  return rows;
}

std::vector<CsvRow> GpsbabelWaypoints(const std::string& format, const std::filesystem::path& file) {
  // The exit code is not passed on: when gpsbabel cannot start, the output is empty and so is the
  // list.
  const ProgramResult r = RunProgram("gpsbabel", {"-w", "-i", format, "-f", file.string(), "-o", "unicsv", "-F", "-"});
  return ParseCsvWithHeader(r.out);
}

std::vector<CsvRow> GpsbabelPoints(const std::string& kind, const std::string& format,
                                   const std::filesystem::path& file) {
  const ProgramResult r = RunProgram("gpsbabel", {kind, "-i", format, "-f", file.string(), "-o", "unicsv", "-F", "-"});
  return ParseCsvWithHeader(r.out);
}

std::string Column(const CsvRow& row, const std::string& name) {
  // A lookup with find leaves the row as it is, but an absent column and an empty one look the
  // same to the caller.
  const auto it = row.find(name);
  return it == row.end() ? std::string() : it->second;
}

}  // namespace qf::testing
