/*
 * Starts programs, waits for them, stops them and takes in the orphans they leave behind.
 * ChildProcess::spawn prepares arguments, environment and pipes before fork; the child then sets
 * itself up and reports a failed step through a pipe, so that spawn returns knowing whether exec
 * worked. Children not yet reaped are listed in a registry under a mutex, by which OrphanAdoption
 * tells them from processes that the kernel handed to us. A ChildProcess dropped while its child
 * runs leaves the reaping to a detached thread. startDetached and runProgram are built on these
 * steps.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>

#include "platform/unique_fd.h"

extern char** environ;

namespace platform {

namespace {

// close_range(first, ~0U, CLOSE_RANGE_CLOEXEC) by its system call: the oldest C library the
// program supports (glibc 2.31) has neither the function nor the names. Fails with ENOSYS or
// EINVAL on kernels that lack it or the flag.
int markCloseOnExecFrom(unsigned first) {
  constexpr long kCloseRangeCall = 436;  // x86_64
  constexpr unsigned kCloseRangeCloseOnExec = 1U << 2;
  return static_cast<int>(::syscall(kCloseRangeCall, first, ~0U, kCloseRangeCloseOnExec));
}

// The search path of programs started for the desktop user, and our own when PATH is unset or
// empty.
constexpr const char* kStandardPath = "/usr/local/bin:/usr/bin:/bin";
constexpr const char* kRootPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// A name with a slash is a path already and is not searched for. Otherwise the first folder with
// an executable entry of that name wins. This allocates, so spawn calls it before fork.
std::string findInPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const std::string folders = helperSearchPath();
  std::size_t start = 0;
  // With <= an empty last part still gets its turn: for "/bin:" the second round starts at 5,
  // which is the size, and yields an empty folder.
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";  // the user's own PATH only; root's list has none
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool isFolderOf(const std::string& path, unsigned uid) {
  struct stat info {};
  // lstat, so that a link to a folder of the user's does not pass.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

// What a program started for the desktop user sees: that user's own folders and session, and
// nothing of ours (no root XDG_*_HOME, TMPDIR or anything else sudo or pkexec passed on).
std::vector<std::string> userEnvironment(const ProcessUser& user) {
  std::vector<std::string> out{"HOME=" + user.home, "USER=" + user.name, "LOGNAME=" + user.name,
                               std::string("PATH=") + kStandardPath};
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG"}) {
    const std::string value = environmentValue(name);
    if (!value.empty()) out.push_back(std::string(name) + "=" + value);
  }
  // With a display but no XAUTHORITY passed on, the cookie file in the user's home is named
  // outright, provided it exists.
  if (environmentValue("XAUTHORITY").empty() && !environmentValue("DISPLAY").empty()) {
    const std::string cookie = user.home + "/.Xauthority";
    if (::access(cookie.c_str(), F_OK) == 0) out.push_back("XAUTHORITY=" + cookie);
  }
  // Built from the uid, because our own XDG_RUNTIME_DIR need not be the user's. Uid 1000 gives
  // /run/user/1000, used only if that folder belongs to 1000; the bus address is added only if the
  // bus is there.
  const std::string runtime = "/run/user/" + std::to_string(user.uid);
  if (isFolderOf(runtime, user.uid)) {
    out.push_back("XDG_RUNTIME_DIR=" + runtime);
    if (::access((runtime + "/bus").c_str(), F_OK) == 0) {
      out.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
    }
  }
  return out;
}

std::vector<std::string> childEnvironment(const std::optional<ProcessUser>& user) {
  if (user) return userEnvironment(*user);
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    out.emplace_back(*entry);
  }
  return out;
}

// The pointers lead into texts, which must stay alive and unchanged until exec. The null at the
// end is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// waitpid packs both kinds of end into one number, so exitCode has meaning only when exited is
// set, and signal only when it is not.
ProcessEnd endFromStatus(int status) {
  ProcessEnd end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

std::atomic<bool> closeRangeUnavailableForTests{false};

// The children we started and have not reaped yet, and the sessions of the user's programs:
// every other child of ours is an orphan we adopted.
struct SpawnedChildren {
  std::mutex mutex;
  // A multiset, because a pid can be listed twice for a moment: once a child is reaped, the kernel
  // may give its pid to a new child before forgetChild has run for the old one.
  std::multiset<int> live;
  // Holds the pids of children started with noTerminal, which are also their session ids. Entries
  // stay after the child is reaped, since its descendants may live on in the session.
  std::set<int> userSessions;
};

// Never destroyed: the reaper threads of children still running when the program exits (the
// product it started, a helper of a thread it does not join) may end during exit.
SpawnedChildren& spawnedChildren() {
  alignas(SpawnedChildren) static unsigned char storage[sizeof(SpawnedChildren)];
  // Placement new into static storage: the object is built once, on first use, and no destructor
  // is registered for it.
  static SpawnedChildren* const children = ::new (static_cast<void*>(storage)) SpawnedChildren();
  return *children;
}

void forgetChild(int pid) {
  SpawnedChildren& children = spawnedChildren();
  std::lock_guard lock(children.mutex);
  const auto found = children.live.find(pid);
  // Erasing by iterator takes out one entry; erasing by value would also drop a new child that got
  // the same pid.
  if (found != children.live.end()) children.live.erase(found);
}

// The thread blocks until the process ends, however long that takes. Pass spawned as false for
// adopted orphans, which are not on the live list.
void reapInBackground(int pid, bool spawned) {
  std::thread([pid, spawned] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (spawned) forgetChild(pid);
  }).detach();
}

struct ProcessLinks {
  int parent = 0;
  int group = 0;
  int session = 0;
  bool zombie = false;
};

// Parent, session and state of every process, from /proc/<pid>/stat.
std::map<int, ProcessLinks> processLinks() {
  std::map<int, ProcessLinks> out;
  std::vector<int> pids;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    char* last = nullptr;
    const long pid = std::strtol(name.c_str(), &last, 10);
    // Only names made wholly of digits are processes; "self" stops strtol at its first character
    // and is left out.
    if (last != name.c_str() && *last == '\0' && pid > 0) pids.push_back(static_cast<int>(pid));
  }
  for (const int pid : pids) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // A process that ended since the listing has no stat file any more and is skipped.
    if (!std::getline(stat, text)) continue;
    // "pid (name) state ppid pgrp session ..."; the name may hold anything, ")" included.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int group = 0;
    int session = 0;
    // For "42 (a) b) S 1 42 42" the last ")" is the one after b, so the scan gives state S, parent
    // 1, group 42 and session 42.
    if (std::sscanf(text.c_str() + close + 1, " %c %d %d %d", &state, &parent, &group, &session) !=
        4) {
      continue;
    }
    out[pid] = ProcessLinks{parent, group, session, state == 'Z'};
  }
  return out;
}

// Our children that we did not start ourselves, and every process below them. Not counted:
// the user's programs (sessions of their own that we made) and children in our own process
// group (what a library of ours started; an orphan never joins our group).
std::vector<int> adoptedTree(const std::map<int, ProcessLinks>& links, bool withZombies) {
  const int self = static_cast<int>(::getpid());
  const int ownGroup = static_cast<int>(::getpgrp());
  std::set<int> tree;
  {
    SpawnedChildren& children = spawnedChildren();
    std::lock_guard lock(children.mutex);
    for (const auto& [pid, link] : links) {
      if (link.parent == self && link.group != ownGroup && children.live.count(pid) == 0 &&
          children.userSessions.count(link.session) == 0) {
        tree.insert(pid);
      }
    }
  }
  // Repeated until a round adds nothing, because the map is in pid order and a child can have a
  // lower pid than its parent. With 50 in the tree, 70 below 50 and 60 below 70, the first round
  // adds 70, the second 60, and the third ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, link] : links) {
      if (tree.count(pid) == 0 && tree.count(link.parent) != 0) {
        tree.insert(pid);
        grew = true;
      }
    }
  }
  std::vector<int> out;
  for (const int pid : tree) {
    // A zombie has already stopped and no signal affects it, so it matters only to a caller that
    // also waits for the reaping.
    if (withZombies || !links.at(pid).zombie) out.push_back(pid);
  }
  return out;
}

// Reaps the adopted children that have ended.
void reapAdopted(const std::map<int, ProcessLinks>& links) {
  // Each pid is waited for by itself: waitpid(-1) would also take the status of children that a
  // ChildProcess or a library is waiting for. WNOHANG passes over those still running.
  const int self = static_cast<int>(::getpid());
  const int ownGroup = static_cast<int>(::getpgrp());
  for (const auto& [pid, link] : links) {
    if (link.parent != self || link.group == ownGroup) continue;
    {
      SpawnedChildren& children = spawnedChildren();
      std::lock_guard lock(children.mutex);
      if (children.live.count(pid) != 0) continue;
    }
    int status = 0;
    ::waitpid(pid, &status, WNOHANG);
  }
}

std::mutex adoptionMutex;
// The subreaper setting belongs to the whole process, so the active OrphanAdoption objects are
// counted: the first turns it on and the last turns it off.
int adoptionUsers = 0;

// Marks every descriptor above the standard three close-on-exec, from the list in
// /proc/self/fd (read with getdents64: no allocation between fork and exec). False when the
// list cannot be read: the child must then not start.
bool markDescriptorsCloseOnExec() {
  const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  alignas(8) char buffer[4096];
  bool complete = true;
  while (true) {
    const long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      complete = false;
      break;
    }
    for (long at = 0; at < got;) {
      // Laid out like the start of the kernel's directory record. The name runs on past its one
      // declared character, and length leads to the next record. The buffer is aligned to 8 for
      // the 64-bit fields.
      struct Entry {
        std::uint64_t inode;
        std::int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
      };
      const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
      int fd = 0;
      bool number = entry->name[0] != '\0';
      // Parsed by hand to stay within what is allowed after fork. "." and ".." are not numbers and
      // drop out here.
      for (const char* c = entry->name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
          number = false;
          break;
        }
        fd = fd * 10 + (*c - '0');
      }
      // The descriptor of the listing itself is left out; it is closed below.
      if (number && fd > 2 && fd != folder) {
        const int flags = ::fcntl(fd, F_GETFD);
        // When the flags cannot be read, there is no open descriptor to mark, so that does not
        // count as a failure.
        if (flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) complete = false;
      }
      at += entry->length;
    }
  }
  ::close(folder);
  return complete;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void failChild(int errorFd) {
  // Saved before write can change it. The parent reads this number as childError. _exit then
  // leaves without running exit handlers or flushing stdio buffers copied from the parent.
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(errorFd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

std::string ProcessEnd::describe() const {
  if (exited) return "exit " + std::to_string(exitCode);
  return "signal " + std::to_string(signal);
}

// Finds the user behind sudo or pkexec. The variables count only while we are root, and must hold
// a whole number other than 0 that the user database knows: "1000" can give a user, "1000x" and
// "0" give none.
std::optional<ProcessUser> desktopUserBelowRoot() {
  if (::geteuid() != 0) return std::nullopt;
  const char* text = std::getenv("SUDO_UID");
  if (text == nullptr || *text == '\0') text = std::getenv("PKEXEC_UID");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long uid = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || uid == 0) return std::nullopt;

  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  ProcessUser user;
  user.uid = found->pw_uid;
  user.gid = found->pw_gid;
  user.name = found->pw_name;
  user.home = found->pw_dir;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // A list that is too short makes the call fail and puts the needed size into count: a user in 80
  // groups fails with 64, and the second call has room for 80.
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    ::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
  }
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  user.groups.assign(groups.begin(), groups.end());
  return user;
}

ChildProcess::~ChildProcess() {
  release();
}

// The source is left with -1 everywhere, so its destructor neither closes the descriptors nor
// gives up the child a second time.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidFd_(std::exchange(other.pidFd_, -1)),
      outputFd_(std::exchange(other.outputFd_, -1)),
      ended_(std::exchange(other.ended_, false)),
      ownGroup_(std::exchange(other.ownGroup_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is let go first, or its descriptors would leak and nobody would reap
    // it.
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidFd_ = std::exchange(other.pidFd_, -1);
    outputFd_ = std::exchange(other.outputFd_, -1);
    ended_ = std::exchange(other.ended_, false);
    ownGroup_ = std::exchange(other.ownGroup_, false);
  }
  return *this;
}

// Does not stop a running child: it goes on by itself, and only the waiting passes to a background
// thread.
void ChildProcess::release() {
  if (pid_ > 0 && !ended_) abandon();
  if (pidFd_ >= 0) ::close(pidFd_);
  if (outputFd_ >= 0) ::close(outputFd_);
  pid_ = -1;
  pidFd_ = -1;
  outputFd_ = -1;
}

// Returns a child only after its setup and exec went through; otherwise error holds the errno of
// the step that failed, in the parent or in the child.
std::optional<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv,
                                                const SpawnOptions& options, int& error) {
  error = 0;
  if (argv.empty()) {
    error = EINVAL;
    return std::nullopt;
  }
  // Whatever allocates is done before fork: in the child, a lock of the allocator may be held by a
  // thread that does not exist there, and malloc would hang.
  std::vector<std::string> arguments = argv;
  std::vector<char*> argumentPointers = pointers(arguments);
  std::vector<std::string> environment = childEnvironment(options.user);
  std::vector<char*> environmentPointers = pointers(environment);
  const std::string program = options.executableFd >= 0 ? std::string() : findInPath(argv[0]);
  std::vector<gid_t> groups;
  if (options.user) groups.assign(options.user->groups.begin(), options.user->groups.end());

  // The child's end closes by itself when exec succeeds, so the parent reads end of file then, and
  // an error number otherwise.
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    error = errno;
    return std::nullopt;
  }
  UniqueFd errorRead(errorPipe[0]);
  UniqueFd errorWrite(errorPipe[1]);
  UniqueFd outputRead;
  UniqueFd outputWrite;
  if (options.captureOutput) {
    int outputPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
      error = errno;
      return std::nullopt;
    }
    outputRead.reset(outputPipe[0]);
    outputWrite.reset(outputPipe[1]);
  }
  UniqueFd devNull;
  if (options.silenceOutput || options.captureOutput || options.noTerminal ||
      options.inputFromNull) {
    devNull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    // A missing /dev/null stops the start only when standard input has to come from it.
    if ((options.noTerminal || options.inputFromNull) && !devNull) {
      error = errno;
      return std::nullopt;
    }
  }

  // Held across fork, so that a child is on the list before anyone looks for adopted ones.
  std::unique_lock registry(spawnedChildren().mutex);
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = errno;
    return std::nullopt;
  }
  // The child's copy of the registry mutex stays locked, so nothing in this branch may take it.
  // The branch ends in exec or failChild and never returns.
  if (pid == 0) {
    // Undo what the parent set for itself: blocked signals, ignored SIGPIPE.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // dup2 leaves close-on-exec off on the new descriptor, so the standard three outlive exec
    // while the pipe's original ends close.
    if (options.captureOutput) {
      if (::dup2(outputWrite.get(), STDOUT_FILENO) < 0) failChild(errorWrite.get());
      // Only standard output is captured; errors do not get mixed into it.
      if (devNull.get() >= 0) ::dup2(devNull.get(), STDERR_FILENO);
    } else if ((options.silenceOutput || options.noTerminal) && devNull.get() >= 0) {
      if (::dup2(devNull.get(), STDOUT_FILENO) < 0 || ::dup2(devNull.get(), STDERR_FILENO) < 0) {
        failChild(errorWrite.get());
      }
    }
    if ((options.noTerminal || options.inputFromNull) && ::dup2(devNull.get(), STDIN_FILENO) < 0) {
      failChild(errorWrite.get());
    }
    // Out of our session while still privileged: a program of the user's can then neither
    // open our controlling terminal nor push input into it.
    if (options.noTerminal && ::setsid() < 0) failChild(errorWrite.get());
    // Done before the switch of user, so it is our own rights that decide whether the folder can
    // be entered.
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
      failChild(errorWrite.get());
    }
    if (options.user) {
      // The order matters: setgroups and setgid need root's rights, which setuid gives away, so it
      // comes last.
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(options.user->gid) != 0 ||
          ::setuid(options.user->uid) != 0) {
        failChild(errorWrite.get());
      }
      // Dropped for good: root must not be regainable.
      if (options.user->uid != 0 && ::setuid(0) == 0) {
        errno = EPERM;
        failChild(errorWrite.get());
      }
    }
    // Skipped after setsid, which has already made the child leader of a new group; setpgid fails
    // for a session leader.
    if (options.ownProcessGroup && !options.noTerminal && ::setpgid(0, 0) != 0) {
      failChild(errorWrite.get());
    }
    // Nothing of ours reaches the child: every descriptor above the standard three closes on
    // exec, except the program's own, which a script's interpreter reopens. Kernels before
    // 5.11 lack CLOSE_RANGE_CLOEXEC: then each open descriptor is marked; a child whose
    // descriptors cannot all be marked does not start.
    const bool rangeMarked = !closeRangeUnavailableForTests.load(std::memory_order_relaxed) &&
                             markCloseOnExecFrom(3) == 0;
    if (!rangeMarked && !markDescriptorsCloseOnExec()) {
      errno = EMFILE;
      failChild(errorWrite.get());
    }
    // The marking above covered this descriptor too, so its flag has to be cleared after that
    // step.
    if (options.executableFd >= 0) {
      ::fcntl(options.executableFd, F_SETFD, 0);
      ::fexecve(options.executableFd, argumentPointers.data(), environmentPointers.data());
    } else {
      ::execve(program.c_str(), argumentPointers.data(), environmentPointers.data());
    }
    // Reached only when exec failed, with its errno still in place.
    failChild(errorWrite.get());
  }

  spawnedChildren().live.insert(pid);
  // The child called setsid, so its pid is the id of the new session.
  if (options.noTerminal) spawnedChildren().userSessions.insert(pid);
  registry.unlock();
  // Also from here, so that the group exists before anyone signals it.
  if (options.ownProcessGroup && !options.noTerminal) ::setpgid(pid, pid);
  // Our copies of the write ends must go first: while one is open, the read below would not see
  // the end of file after a good exec, and readOutput would run until its timeout.
  errorWrite.reset();
  outputWrite.reset();
  int childError = 0;
  ssize_t got = 0;
  do {
    got = ::read(errorRead.get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  // A whole number means that the child failed before or at exec and is about to leave through
  // _exit, so this wait is short. It is reaped here because no ChildProcess will exist for it.
  if (got == static_cast<ssize_t>(sizeof childError)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    forgetChild(pid);
    error = childError;
    return std::nullopt;
  }

  ChildProcess child;
  child.pid_ = pid;
  // Where the kernel has no pidfd_open this is -1, and waitFor sleeps in short steps instead. The
  // pid cannot have passed to another process, as the child is not reaped yet.
  child.pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (child.pidFd_ >= 0) ::fcntl(child.pidFd_, F_SETFD, FD_CLOEXEC);
  child.outputFd_ = outputRead.release();
  // setsid makes a group as well, so with noTerminal the group can be signalled too.
  child.ownGroup_ = options.ownProcessGroup || options.noTerminal;
  return child;
}

// nullopt means that the child still runs at the deadline or that there is nothing to wait for.
// The child is asked about before the clock is, so a timeout of 0 still checks once. The end is
// handed out only once, since waitpid reaps the child.
std::optional<ProcessEnd> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      forgetChild(pid_);
      return endFromStatus(status);
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (pidFd_ >= 0) {
      // The descriptor becomes readable when the process ends, which wakes poll at once. At least
      // 1 ms is waited, because a remainder under that rounds down to 0 and the loop would spin.
      pollfd entry{pidFd_, POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(std::max<long long>(1, left.count())));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
}

// Ends at the limit, the end of the output, the timeout or an error, without telling which.
// Descendants of the child that inherited the pipe keep the output open after the child has ended.
std::string ChildProcess::readOutput(std::chrono::milliseconds timeout, std::size_t limit) {
  std::string out;
  if (outputFd_ < 0) return out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (out.size() < limit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{outputFd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = ::read(outputFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // With a limit of 5000 and full reads, the first adds 4096 bytes and the second 904; the rest
    // of that read is dropped.
    out.append(buffer, std::min(static_cast<std::size_t>(got), limit - out.size()));
  }
  return out;
}

void ChildProcess::abandon() {
  if (pid_ <= 0 || ended_) return;
  reapInBackground(pid_, true);
  // Set although the child may still run: the thread can reap it at any time, after which the pid
  // may be another process's, so kill and stopGroup must leave it alone.
  ended_ = true;
}

void ChildProcess::kill() {
  // Only sends the signal; the child stays a zombie until waitFor or the background thread reaps
  // it.
  if (pid_ > 0 && !ended_) ::kill(pid_, SIGKILL);
}

// Asks with SIGTERM, waits up to grace, then forces the end with SIGKILL. The result is the end of
// the child itself, not of the others in its group, and is nullopt if it was not reaped within
// reapWait either.
std::optional<ProcessEnd> ChildProcess::stopGroup(std::chrono::milliseconds grace,
                                                  std::chrono::milliseconds reapWait) {
  if (pid_ <= 0 || ended_) return std::nullopt;
  // The group keeps the leader's id while any member lives, even after the leader was reaped.
  const pid_t target = ownGroup_ ? -pid_ : pid_;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  ::kill(target, SIGTERM);
  std::optional<ProcessEnd> end = waitFor(grace);
  if (ownGroup_) {
    // Signal 0 only asks whether the group still has members. The deadline was set before waitFor,
    // so both waits share one grace period.
    while (::kill(target, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A single child that has ended is finished with, but a group may still have members after its
  // leader ended, so it gets SIGKILL all the same.
  if (end && !ownGroup_) return end;
  ::kill(target, SIGKILL);
  if (!end) end = waitFor(reapWait);
  return end;
}

// While active, orphaned descendants come to us as their parent. If the setting is refused, the
// object stays inactive and its other methods do nothing.
OrphanAdoption::OrphanAdoption() {
  std::lock_guard lock(adoptionMutex);
  if (adoptionUsers == 0 && ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return;
  ++adoptionUsers;
  active_ = true;
}

OrphanAdoption::~OrphanAdoption() {
  if (!active_) return;
  std::lock_guard lock(adoptionMutex);
  if (--adoptionUsers > 0) return;
  ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  // From here no orphan comes to us; those that did stay ours to reap.
  // Children in our own group are a library's, which waits for them itself.
  const std::map<int, ProcessLinks> links = processLinks();
  const int self = static_cast<int>(::getpid());
  const int ownGroup = static_cast<int>(::getpgrp());
  SpawnedChildren& children = spawnedChildren();
  std::lock_guard registry(children.mutex);
  for (const auto& [pid, link] : links) {
    // Children on the live list are left out: they have a ChildProcess or a thread waiting for
    // them, and a second waiter could take their status.
    if (link.parent == self && link.group != ownGroup && children.live.count(pid) == 0) {
      reapInBackground(pid, false);
    }
  }
}

// Returns how many processes were asked to stop at the start; those that turn up later are killed
// but not counted.
int OrphanAdoption::stopAdopted(std::chrono::milliseconds grace) {
  if (!active_) return 0;
  std::map<int, ProcessLinks> links = processLinks();
  const std::vector<int> first = adoptedTree(links, false);
  for (const int pid : first) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (true) {
    // Reaping works from the last snapshot, and the new one is taken after it, so that what was
    // just reaped no longer appears.
    reapAdopted(links);
    links = processLinks();
    if (adoptedTree(links, false).empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Whatever is left, and what a killed parent left to us meanwhile.
  for (int round = 0; round < 100; ++round) {
    // Zombies count here, so the loop goes on until they are reaped. Killing a parent makes its
    // children ours, and the next snapshot shows them. The 100 rounds of 20 ms bound the sleeping
    // to 2 seconds.
    const std::vector<int> left = adoptedTree(links, true);
    if (left.empty()) break;
    for (const int pid : left) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    links = processLinks();
    reapAdopted(links);
    links = processLinks();
  }
  return static_cast<int>(first.size());
}

namespace {
std::mutex searchPathForTestsMutex;
std::optional<std::string> searchPathForTests;
}  // namespace

ScopedHelperSearchPath::ScopedHelperSearchPath(const std::string& folders) {
  std::lock_guard lock(searchPathForTestsMutex);
  searchPathForTests = folders;
}

ScopedHelperSearchPath::~ScopedHelperSearchPath() {
  std::lock_guard lock(searchPathForTestsMutex);
  // Clears the override and does not bring back an earlier one, so these objects must not be
  // nested.
  searchPathForTests.reset();
}

// An override comes first. Root gets a fixed list, because the PATH it inherited may be another
// user's; everyone else gets their own PATH.
std::string helperSearchPath() {
  {
    std::lock_guard lock(searchPathForTestsMutex);
    if (searchPathForTests) return *searchPathForTests;
  }
  if (::geteuid() == 0) return kRootPath;
  const char* path = std::getenv("PATH");
  return path != nullptr && *path != '\0' ? path : kStandardPath;
}

ScopedCloseRangeUnavailable::ScopedCloseRangeUnavailable() {
  // Makes spawn take the way through /proc/self/fd even where the kernel has the quicker call.
  closeRangeUnavailableForTests = true;
}

ScopedCloseRangeUnavailable::~ScopedCloseRangeUnavailable() {
  closeRangeUnavailableForTests = false;
}

// Returns 0 once the program has been started, otherwise an errno value.
int startDetached(const std::vector<std::string>& argv, const SpawnOptions& options) {
  int error = 0;
  std::optional<ChildProcess> child = ChildProcess::spawn(argv, options, error);
  if (!child) return error != 0 ? error : ENOEXEC;
  child->abandon();
  return 0;
}

// Gives the exit code, or -1 if the program could not start, ran out of time or was ended by a
// signal.
int runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
               std::string* output, SpawnOptions options) {
  options.captureOutput = true;
  int error = 0;
  std::optional<ChildProcess> child = ChildProcess::spawn(argv, options, error);
  if (!child) return -1;
  const auto start = std::chrono::steady_clock::now();
  // Read before waiting for the end: a child that fills the pipe blocks until somebody empties it
  // and would never exit.
  std::string text = child->readOutput(timeout);
  if (output != nullptr) *output = std::move(text);
  const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // Reading and waiting share the timeout: of 1000 ms with 300 used, 700 are left. At least 1 ms
  // stays for a child that closed its output just at the end.
  std::optional<ProcessEnd> end =
      child->waitFor(std::max(std::chrono::milliseconds(1), timeout - used));
  if (!end) {
    child->kill();
    // SIGKILL does not reap, so the child is waited for once more to keep it from staying a
    // zombie.
    child->waitFor(std::chrono::milliseconds(5000));
    return -1;
  }
  return end->exited ? end->exitCode : -1;
}

}  // namespace platform
