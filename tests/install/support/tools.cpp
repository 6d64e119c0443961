/*
 * Runs a program directly from an argument list and gathers what it prints, and looks programs up
 * on PATH. The child writes into a temporary file that is read back after it has ended, so there
 * is no pipe that could fill up and block it.
 */
#include "install/support/tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testtools {

// exitCode stays -1 when the temporary file or the process cannot be created.
RunResult run(const std::vector<std::string>& argv) {
  RunResult result;
  char pattern[] = "/tmp/wi_run_XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one file offset, so output and errors follow each other instead of
  // overwriting.
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  // A program that asks for input meets end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by signal is reported the way shells do: signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fd);
  std::ifstream in(pattern, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  result.output = text.str();
  ::unlink(pattern);
  return result;
}

bool haveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH is searched as an empty list, so nothing is found.
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace testtools
