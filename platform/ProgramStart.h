#pragma once
// Starting another program, as the handheld's process creation does: the
// program runs on its own (its own session, not a child to wait for), and
// nothing of its end comes back.

#include <filesystem>
#include <string>
#include <vector>

namespace qf {

// Starts program with the arguments; false when no process could be made
// (a program that then fails to run is not reported). The program's folder
// is its working folder.
bool StartDetachedProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments = {});

// Whether the file exists and may be run.
bool IsExecutableFile(const std::filesystem::path& file);

}  // namespace qf
