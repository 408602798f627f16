#pragma once
// Runs the built quillfer-tool with arguments and standard input, and
// collects its exit code, standard output and standard error.

#include <string>
#include <vector>

#include "support/Program.h"

namespace qf::testing {

using ToolResult = ProgramResult;

inline ToolResult RunTool(const std::vector<std::string>& args, const std::string& input = {}) {
  ProgramOptions options;
  options.input = input;
  return RunProgram(QUILLFER_TOOL_PATH, args, options);
}

}  // namespace qf::testing
