// Child processes: started from an argument vector, never through a shell, with no
// descriptor of ours inherited; optionally as the desktop user who ran us through sudo or
// pkexec, so that what we start for that user never keeps our rights.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The account a child runs as when it must not keep our rights.
struct ProcessUser {
  unsigned uid = 0;
  unsigned gid = 0;
  std::vector<unsigned> groups;
  std::string name;
  std::string home;
};
// The desktop user who started us through sudo or pkexec when we run as root; nothing
// otherwise (the child then runs as we do).
std::optional<ProcessUser> desktopUserBelowRoot();

struct SpawnOptions {
  std::string workingDirectory;  // empty: ours
  // Execute the program behind this open descriptor instead of looking up argv[0].
  int executableFd = -1;
  // Run as this user (groups included), with an environment made for that user: HOME, USER,
  // LOGNAME, a standard PATH, the display (DISPLAY, WAYLAND_DISPLAY, XAUTHORITY), LANG, and
  // the user's own XDG_RUNTIME_DIR and session bus when they exist; nothing else of ours.
  std::optional<ProcessUser> user;
  // Standard output and error to /dev/null.
  bool silenceOutput = false;
  // No terminal: a session of its own (setsid, so no controlling terminal it could open or
  // type into) and standard input, output and error on /dev/null (output stays on the pipe
  // when captured); set up before the rights are dropped. For the user's own programs.
  bool noTerminal = false;
  // Standard input from /dev/null: the vendor's installer never reads the terminal.
  bool inputFromNull = false;
  // Standard output captured through a pipe (readOutput); standard error to /dev/null.
  bool captureOutput = false;
  // A process group of its own (led by the child): a terminal's Ctrl-C does not reach it,
  // and stopGroup ends everything it started.
  bool ownProcessGroup = false;
};

// How a child ended.
struct ProcessEnd {
  bool exited = false;  // by its own exit, with exitCode; otherwise ended by signal
  int exitCode = -1;
  int signal = 0;
  bool succeeded() const { return exited && exitCode == 0; }
  // "exit 3", "signal 9".
  std::string describe() const;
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
  // failure, with the errno value in error (also when exec failed in the child).
  static std::optional<ChildProcess> spawn(const std::vector<std::string>& argv,
                                           const SpawnOptions& options, int& error);

  int pid() const { return pid_; }
  // Waits up to timeout for the end; how it ended once it has.
  std::optional<ProcessEnd> waitFor(std::chrono::milliseconds timeout);
  // Reads the captured standard output until it ends or timeout passes (at most limit bytes).
  std::string readOutput(std::chrono::milliseconds timeout, std::size_t limit = 65536);
  // Gives the process up: it keeps running and is reaped in the background when it ends.
  void abandon();
  // Ends the process at once (SIGKILL); waitFor then reports it.
  void kill();
  // Stops the child and, when it leads a group of its own, everything in that group: SIGTERM,
  // then SIGKILL to whatever is left once grace has passed. Waits for the child to end (up to
  // reapWait after the SIGKILL); how it ended, nothing when it still has not.
  std::optional<ProcessEnd> stopGroup(std::chrono::milliseconds grace,
                                      std::chrono::milliseconds reapWait);

 private:
  void release();
  int pid_ = -1;
  int pidFd_ = -1;
  int outputFd_ = -1;
  bool ended_ = false;
  bool ownGroup_ = false;
};

// For tests: while it lives, children are started as on kernels without
// close_range(CLOSE_RANGE_CLOEXEC) (before 5.11), so the fallback marks our descriptors.
class ScopedCloseRangeUnavailable {
 public:
  ScopedCloseRangeUnavailable();
  ~ScopedCloseRangeUnavailable();
  ScopedCloseRangeUnavailable(const ScopedCloseRangeUnavailable&) = delete;
  ScopedCloseRangeUnavailable& operator=(const ScopedCloseRangeUnavailable&) = delete;
};

// While one lives, orphans among our descendants become our children instead of init's (a
// child subreaper), so that everything a child started can still be found, also what left its
// process group or session. Orphans of the user's programs (noTerminal) are never counted.
class OrphanAdoption {
 public:
  OrphanAdoption();
  // Adoption ends; what was adopted and not stopped keeps running and is reaped in the
  // background when it ends.
  ~OrphanAdoption();
  OrphanAdoption(const OrphanAdoption&) = delete;
  OrphanAdoption& operator=(const OrphanAdoption&) = delete;

  // Stops every orphan adopted so far (and those adopted meanwhile) with everything below
  // it: SIGTERM, then SIGKILL to whatever is left once grace has passed; reaps them. The
  // number of processes that got SIGTERM.
  int stopAdopted(std::chrono::milliseconds grace);

 private:
  bool active_ = false;
};

// The folder list a helper program (gsettings, systemctl, xdg-open, dbus-send) is looked up in:
// as root a fixed system list, never PATH (whose empty entries mean the working folder);
// otherwise PATH, or the standard list when it is unset.
std::string helperSearchPath();

// For tests: while it lives, helper programs are looked up in folders (a PATH-style list)
// instead, also as root.
class ScopedHelperSearchPath {
 public:
  explicit ScopedHelperSearchPath(const std::string& folders);
  ~ScopedHelperSearchPath();
  ScopedHelperSearchPath(const ScopedHelperSearchPath&) = delete;
  ScopedHelperSearchPath& operator=(const ScopedHelperSearchPath&) = delete;
};

// Starts argv and lets it run on its own (reaped in the background): 0 or the errno value.
int startDetached(const std::vector<std::string>& argv, const SpawnOptions& options);

// Runs argv to its end within timeout (killed after it): exit code, or -1 when it could not
// be started, was killed or timed out. output receives its standard output. options as for
// spawn (its output is always captured).
int runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
               std::string* output = nullptr, SpawnOptions options = {});

}  // namespace platform
