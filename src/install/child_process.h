// Child processes of the install flow (the product installer, the product, helper programs):
// started from an argument vector, never through a shell, with no descriptor of ours.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace install {

// Splits a command line with the Windows rules (quotes group, backslashes escape a quote
// only when they precede one, "" inside quotes is a quote).
std::vector<std::string> splitWindowsCommandLine(const std::string& commandLine);
// text inside double quotes such that splitWindowsCommandLine gives it back unchanged.
std::string quoteWindowsArgument(const std::string& text);

// The account a child runs as when it must not keep our rights.
struct ChildUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string name;
  std::string home;
};
// The desktop user who started us through sudo or pkexec when we run as root; nothing
// otherwise (the child then runs as we do).
std::optional<ChildUser> desktopUserBelowRoot();

struct SpawnOptions {
  std::string workingDirectory;  // empty: ours
  // Execute the program behind this open descriptor instead of looking up argv[0].
  int executableFd = -1;
  // Run as this user (groups included).
  std::optional<ChildUser> user;
  // Standard output and error to /dev/null.
  bool silenceOutput = false;
  // Standard output captured through a pipe (readOutput).
  bool captureOutput = false;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv (argv[0] is the program, looked up in PATH unless it holds a "/"). Nothing on
  // failure, with the errno value in error.
  static std::optional<ChildProcess> spawn(const std::vector<std::string>& argv,
                                           const SpawnOptions& options, int& error);

  pid_t pid() const { return pid_; }
  // Waits up to timeout for the end; the raw wait status once it has ended.
  std::optional<int> waitFor(std::chrono::milliseconds timeout);
  // Reads the captured standard output until it ends or timeout passes (at most limit bytes).
  std::string readOutput(std::chrono::milliseconds timeout, std::size_t limit = 65536);
  // Gives the process up: it keeps running and is reaped in the background when it ends.
  void abandon();
  void kill(int signal);

 private:
  void release();
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int outputFd_ = -1;
  bool ended_ = false;
};

// Runs argv to its end within timeout (killed after it): exit code, or -1 when it could not
// be started, was killed or timed out. output receives its standard output.
int runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
               std::string* output = nullptr);

// Text for a wait status: "exit 3", "signal 9".
std::string describeWaitStatus(int status);

}  // namespace install
