#pragma once
// Diagnostics: single formatted lines without levels. Off unless enabled,
// either by QUILLFER_DEBUG=1 (standard error), QUILLFER_DEBUG=<file> (append
// to that file) or by EnableDebugOutput.

#include <string>

namespace qf {

// printf-style; a trailing "\r\n" or "\n" in the format is dropped, one line
// is written per call.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Route the lines to a file (empty path: standard error). Thread-safe.
void EnableDebugOutput(const std::string& logFile = {});
void DisableDebugOutput();
bool DebugOutputEnabled();

}  // namespace qf
