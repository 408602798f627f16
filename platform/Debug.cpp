/*
 * Writes diagnostic lines through one process-wide sink, which reads its environment variable
 * once, on first use. A mutex guards the sink's state. A log file that cannot be opened leaves the
 * pointer null, so the lines go to standard error.
 */
#include "platform/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/Text.h"

namespace qf {

namespace {

struct DebugSink {
  std::mutex mutex;
  bool enabled = false;
  std::FILE* file = nullptr;  // null: standard error

  DebugSink() {
    const char* env = std::getenv("QUILLFER_DEBUG");
    if (env == nullptr || *env == '\0' || std::string(env) == "0") return;
    enabled = true;
    if (std::string(env) != "1") file = std::fopen(env, "a");
  }
  ~DebugSink() {
    if (file) std::fclose(file);
  }
};

DebugSink& Sink() {
  static DebugSink sink;
  return sink;
}

}  // namespace

void EnableDebugOutput(const std::string& logFile) {
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  if (sink.file) std::fclose(sink.file);
  sink.file = logFile.empty() ? nullptr : std::fopen(logFile.c_str(), "a");
  sink.enabled = true;
}

void DisableDebugOutput() {
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  // The file stays open; the next enabling call or the sink's destructor closes it.
  sink.enabled = false;
}

bool DebugOutputEnabled() {
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  return sink.enabled;
}

void DebugPrint(const char* format, ...) {
  DebugSink& sink = Sink();
  {
    // Formatting runs without the lock, so the target is looked up again afterwards, and a line
    // already past this test is still written if output is disabled meanwhile.
    std::lock_guard lock(sink.mutex);
    if (!sink.enabled) return;
  }
  va_list args;
  va_start(args, format);
  std::string line = FormatV(format, args);
  va_end(args);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard lock(sink.mutex);
  std::FILE* out = sink.file ? sink.file : stderr;
  std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
}

}  // namespace qf
