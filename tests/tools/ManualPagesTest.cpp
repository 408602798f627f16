// Every program answers --version and --help, and its manual page, made
// from that help, names every option the help names.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/Program.h"

namespace qf::testing {
namespace {

// Runs each program in the table and holds its --version and --help output against its manual
// page. The options found in the help text are respelled as roff and looked up in the page. In a
// build without manual pages only the output is checked and the test ends as skipped.
struct Installed {
  const char* name;
  const char* path;
};

const Installed kPrograms[] = {
    {"quillfer-tool", QUILLFER_TOOL_PATH},
    {"quillfer-gpssim", QUILLFER_GPSSIM_PATH},
#ifdef QUILLFER_PROGRAM_PATH
    {"quillfer", QUILLFER_PROGRAM_PATH},
#endif
#ifdef QUILLFER_TODAY_PATH
    {"quillfer-today", QUILLFER_TODAY_PATH},
#endif
};

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// roff spells every hyphen of an option as "\-".
std::string AsRoff(const std::string& option) {
  // For example "--port" becomes "\-\-port".
  std::string roff;
  for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
  return roff;
}

// The long options a help text names ("--port", "--demo-caches").
std::set<std::string> LongOptions(const std::string& help) {
  std::set<std::string> options;
  // The search resumes at end, because at is set to end - 2 below: "--port" at 10 gives end 16 and
  // at 14, so the next find starts at 16.
  for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < help.size() && (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-')) ++end;
    // At least two characters must follow the dashes, so a bare "--" is not taken for an option.
    if (end > at + 3) options.insert(help.substr(at, end - at));
    at = end - 2;
  }
  return options;
}

TEST(ManualPages, VersionHelpAndPageAgree) {
  ProgramOptions options;
  // Lets a Qt program start without a display.
  options.environment = {"QT_QPA_PLATFORM=offscreen"};
  for (const Installed& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const ProgramResult version = RunProgram(program.path, {"--version"}, options);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string(program.name) + " " + QUILLFER_VERSION + "\n");
    const ProgramResult help = RunProgram(program.path, {"--help"}, options);
    EXPECT_EQ(help.exitCode, 0);
    // rfind from position 0 can match only at the very start of the output.
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program.name, 0), 0u) << help.out;

#ifndef QUILLFER_HAVE_MAN_PAGES
    continue;  // help2man was not found when the build was set up: no pages
#endif
    const std::filesystem::path page = std::filesystem::path(QUILLFER_MAN_DIR) / (std::string(program.name) + ".1");
    if (!std::filesystem::exists(page)) {
      ADD_FAILURE_AT(__FILE__, __LINE__) << "no manual page " << page;
      continue;
    }
    const std::string roff = ReadText(page);
    const std::set<std::string> named = LongOptions(help.out);
    // With an empty set the loop below would pass without checking anything.
    EXPECT_GE(named.size(), 2u);
    for (const std::string& o : named) EXPECT_NE(roff.find(AsRoff(o)), std::string::npos) << o;
    std::string title = program.name;
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Unlike the options, the title keeps its plain hyphen: .TH QUILLFER-TOOL "1".
    EXPECT_NE(roff.find(".TH " + title + " \"1\""), std::string::npos);
  }
#ifndef QUILLFER_HAVE_MAN_PAGES
  // Stands after the loop so that the version and help checks have run first.
  GTEST_SKIP() << "help2man was not found when the build was set up: the manual pages were not checked";
#endif
}

}  // namespace
}  // namespace qf::testing
