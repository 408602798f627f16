#pragma once
// A test helper program (tests/helpers/) run as a child process whose
// standard output is a pipe of report lines, so that a test can wait for
// the child to reach a point and then kill it there.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qf::testing {

class HelperProcess {
 public:
  // Starts QUILLFER_TEST_HELPER_DIR/<name> with the arguments.
  HelperProcess(const std::string& name, const std::vector<std::string>& args);
  ~HelperProcess();  // kills a child that still runs
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  bool Started() const { return pid_ > 0 && out_ >= 0; }

  // The next report line; nothing once the child closed its output. The
  // 10 s limit only keeps a hung child from hanging the test.
  std::optional<std::string> NextLine();

  // SIGKILL and reap; true when the signal ended it (not its own exit).
  // Lines it wrote before dying stay readable through NextLine.
  bool Kill();
  // Waits for the child's own end: its exit code, or -1.
  int Wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

}  // namespace qf::testing
