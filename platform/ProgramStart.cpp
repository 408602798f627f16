#include "platform/ProgramStart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace qf {

bool IsExecutableFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) && access(file.c_str(), X_OK) == 0;
}

bool StartDetachedProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // Everything the children need is made before the fork: between fork and
  // exec only async-signal-safe calls are allowed.
  const std::string path = program.string();
  const std::string folder = program.parent_path().empty() ? std::string(".") : program.parent_path().string();
  std::vector<std::string> strings;
  strings.push_back(path);
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Twice: the middle process ends at once, so the program belongs to no
  // one who would have to wait for it.
  const pid_t middle = fork();
  if (middle < 0) return false;
  if (middle == 0) {
    setsid();
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    _exit(child < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qf
