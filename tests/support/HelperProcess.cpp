/*
 * Spawns a helper with its standard output on a pipe, hands that output out line by line, and ends
 * or awaits the child. The constructor sets pid_ and out_, and Started() tells whether both are
 * valid. Kill and Wait each reap the child and reset pid_, so only the first of them has an
 * effect, but out_ stays open for NextLine until destruction.
 */
#include "support/HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qf::testing {

HelperProcess::HelperProcess(const std::string& name, const std::vector<std::string>& args) {
  std::string program = std::string(QUILLFER_TEST_HELPER_DIR) + "/" + name;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made by dup2 lacks that flag and
  // survives as its standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  // Our write end has to be closed as well, or reading would never reach end of file after the
  // child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  out_ = fds[0];
}

HelperProcess::~HelperProcess() {
  if (pid_ > 0) Kill();
  if (out_ >= 0) ::close(out_);
}

std::optional<std::string> HelperProcess::NextLine() {
  for (;;) {
    // One read may bring several lines or part of one, so leftovers wait in pending_. A final
    // piece without a newline is not returned.
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    if (out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
    char buffer[512];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool HelperProcess::Kill() {
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child that had already exited keeps its exit status, so this gives false.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int HelperProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qf::testing
