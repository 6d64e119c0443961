#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/unique_fd.h"
#include "test_support/process_state.h"
#include "test_support/temp_dir.h"

namespace {

using std::chrono::milliseconds;

// An upper limit for waits that should end much sooner, not a delay: a passing test does not use
// it up.
constexpr milliseconds kGenerous{20000};

// Takes the options by value, so switching on the capture does not change the caller's copy. A
// failed start is returned as text and appears in the failed comparison. Output is read before the
// wait, because a child that fills its pipe stops until someone reads from it. The exit code is
// ignored.
std::string capture(const std::vector<std::string>& argv, platform::SpawnOptions options = {}) {
  options.captureOutput = true;
  int error = 0;
  std::optional<platform::ChildProcess> child = platform::ChildProcess::spawn(argv, options, error);
  if (!child) return "spawn failed, errno " + std::to_string(error);
  std::string out = child->readOutput(kGenerous);
  child->waitFor(kGenerous);
  return out;
}

// An exit code from 0 up comes from the program itself; -1 stands for a signal, a program that
// could not be started and an empty argument list alike. The printf case runs without a shell: the
// format is reused for each argument, and the dollar sign and backquotes arrive as plain text.
TEST(ProcessTest, RunProgramGivesExitCodeAndOutput) {
  struct Case {
    std::vector<std::string> argv;
    int code;
    std::string output;
  } cases[] = {
      {{"sh", "-c", "exit 3"}, 3, ""},
      {{"sh", "-c", "printf 'a b'; exit 0"}, 0, "a b"},
      {{"printf", "%s|", "one arg with blanks", "$HOME;`x`"}, 0, "one arg with blanks|$HOME;`x`|"},
      {{"sh", "-c", "kill -9 $$"}, -1, ""},
      {{"no-such-program-here"}, -1, ""},
      {{}, -1, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so a program that prints nothing must cause the text to be cleared. After
    // a result of -1 the text is not checked.
    std::string output = "untouched";
    EXPECT_EQ(platform::runProgram(c.argv, kGenerous, &output), c.code)
        << (c.argv.empty() ? "" : c.argv.back());
    if (c.code >= 0) {
      EXPECT_EQ(output, c.output);
    }
  }
}

TEST(ProcessTest, RunProgramKillsWhatOutlivesItsTime) {
  // The child would sleep far longer than the limit; it is killed and reported as failed,
  // well before it would have ended by itself.
  constexpr auto kLimit = milliseconds(200);
  constexpr auto kChildSleep = std::chrono::seconds(60);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::runProgram({"sleep", std::to_string(kChildSleep.count())}, kLimit), -1);
  // Half of the sleep is 30 seconds, 150 times the limit, so a slow machine still passes while
  // waiting for the child to finish does not.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kChildSleep / 2);
}

TEST(ProcessTest, EndTellsExitFromSignal) {
  int error = 0;
  auto exited = platform::ChildProcess::spawn({"sh", "-c", "exit 7"}, {}, error);
  ASSERT_TRUE(exited) << error;
  std::optional<platform::ProcessEnd> end = exited->waitFor(kGenerous);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(end->exitCode, 7);
  EXPECT_FALSE(end->succeeded());
  EXPECT_EQ(end->describe(), "exit 7");

  auto killed = platform::ChildProcess::spawn({"sleep", "60"}, {}, error);
  ASSERT_TRUE(killed) << error;
  // A wait that runs out returns no value and leaves the child as it was, so it can still be
  // killed and waited for again.
  EXPECT_FALSE(killed->waitFor(milliseconds(50)));  // still running
  killed->kill();
  end = killed->waitFor(kGenerous);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->exited);
  EXPECT_EQ(end->signal, 9);
  EXPECT_EQ(end->describe(), "signal 9");

  auto fine = platform::ChildProcess::spawn({"true"}, {}, error);
  ASSERT_TRUE(fine) << error;
  end = fine->waitFor(kGenerous);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->succeeded());
}

TEST(ProcessTest, SpawnFailuresCarryTheErrno) {
  testsupport::TempDir dir;
  platform::SpawnOptions inMissingFolder;
  // The program exists but its folder does not. The errno is the same as for a missing program, so
  // it alone does not tell the two apart.
  inMissingFolder.workingDirectory = dir.path() + "/missing";
  struct Case {
    std::vector<std::string> argv;
    platform::SpawnOptions options;
    int error;
  } cases[] = {
      {{"no-such-program-here"}, {}, ENOENT},
      {{dir.path()}, {}, EACCES},  // a folder is not a program
      {{"true"}, inMissingFolder, ENOENT},
      {{}, {}, EINVAL},
  };
  for (const Case& c : cases) {
    int error = 0;
    EXPECT_FALSE(platform::ChildProcess::spawn(c.argv, c.options, error));
    EXPECT_EQ(error, c.error);
    // The same failures as above, but here the errno is the return value, and 0 means the program
    // was started.
    EXPECT_EQ(platform::startDetached(c.argv, c.options), c.error);
  }
  EXPECT_EQ(platform::startDetached({"true"}, {}), 0);
}

TEST(ProcessTest, ChildStartsInItsFolderWithNoDescriptorOfOurs) {
  testsupport::TempDir dir;
  platform::SpawnOptions options;
  options.workingDirectory = dir.path();
  // The temporary folder's path may contain links, while the child reports the resolved one, so
  // the expected text is resolved as well.
  EXPECT_EQ(capture({"pwd"}, options), std::filesystem::canonical(dir.path()).string() + "\n");

  // A descriptor opened without close-on-exec still does not reach the child.
  platform::UniqueFd inheritable(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(inheritable);
  const std::string probe = "/proc/self/fd/" + std::to_string(inheritable.get());
  // The shell looks into its own descriptor list, and test answers 1 for a missing entry. A shell
  // that failed to start would give -1 and not pass.
  EXPECT_EQ(platform::runProgram({"sh", "-c", "test -e " + probe}, kGenerous), 1);
  // Standard error must be there. This shows that the probe can find a descriptor, so the 1 above
  // really means absent.
  EXPECT_EQ(platform::runProgram({"sh", "-c", "test -e /proc/self/fd/2"}, kGenerous), 0);
}

TEST(ProcessTest, NoDescriptorReachesTheChildEvenWithoutCloseRange) {
  // Kernels before 5.11 refuse close_range(CLOSE_RANGE_CLOEXEC): our descriptors are then
  // marked one by one from /proc/self/fd.
  platform::UniqueFd inheritable(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(inheritable);
  // F_DUPFD takes the lowest free number from 900 up and leaves close-on-exec off. It gives a
  // second inheritable descriptor far from the first, with a gap of unused numbers between them.
  platform::UniqueFd high(::fcntl(inheritable.get(), F_DUPFD, 900));
  ASSERT_TRUE(high);
  for (const bool closeRange : {true, false}) {
    SCOPED_TRACE(closeRange ? "close_range" : "list of /proc/self/fd");
    // Filled just in the second pass and destroyed at the end of it, so the simulated old kernel
    // does not outlast that pass.
    std::optional<platform::ScopedCloseRangeUnavailable> oldKernel;
    if (!closeRange) oldKernel.emplace();
    for (const int fd : {inheritable.get(), high.get()}) {
      const std::string probe = "/proc/self/fd/" + std::to_string(fd);
      EXPECT_EQ(platform::runProgram({"sh", "-c", "test -e " + probe}, kGenerous), 1) << fd;
    }
    EXPECT_EQ(platform::runProgram({"sh", "-c", "test -e /proc/self/fd/2"}, kGenerous), 0);
  }
}

// A child's process id as it printed it on its first line.
int firstLinePid(platform::ChildProcess& child) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  // One read may return part of the line, and half a number would be a wrong process id, so pieces
  // are joined until the newline arrives. If nothing came before the deadline, the result is 0,
  // which the caller rejects.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    line += child.readOutput(milliseconds(100), 64);
  }
  return std::atoi(line.c_str());
}

// Looks up to 250 times with 20 ms between, about 5 seconds. A process whose parent has died may
// stay listed as a zombie until its new parent collects it; it no longer runs, so state Z counts
// as gone.
bool processGone(int pid) {
  for (int i = 0; i < 250; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    // The program name stands in parentheses and may itself contain one, so the last is the one
    // that ends it. The state follows after a blank: in "42 (sleep) Z" the parenthesis is at index
    // 9 and the Z at 11.
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

TEST(ProcessTest, StoppingAGroupEndsTheChildAndWhatItStarted) {
  testsupport::TempDir dir;
  const std::string marker = dir.path() + "/term";
  struct Case {
    const char* name;
    const char* trap;  // what the child and its own child do on SIGTERM
    int signal;        // that ended the child
  };
  const Case cases[] = {
      {"ends on SIGTERM", "", SIGTERM},
      {"ignores SIGTERM", "trap 'echo term >> " /* marker */, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same marker path, so one left over would falsify the check at the end of
    // the loop.
    std::filesystem::remove(marker);
    // Completes the half-open quote from the table. The shell receives trap 'echo term >> MARKER'
    // TERM; with the real path in place of MARKER, or nothing for the first case.
    const std::string trap = *c.trap ? std::string(c.trap) + marker + "' TERM; " : "";
    platform::SpawnOptions options;
    options.ownProcessGroup = true;
    options.captureOutput = true;
    int error = 0;
    // The shell starts a sleep in the background, prints its process id and waits in an endless
    // loop. The loop matters in the trap case: a handled signal interrupts wait, and without the
    // loop the shell would then end by itself instead of needing SIGKILL.
    std::optional<platform::ChildProcess> child = platform::ChildProcess::spawn(
        {"sh", "-c", trap + "sleep 60 & echo $!; while :; do wait; done"}, options, error);
    ASSERT_TRUE(child) << error;
    // A group's number is the process id of its leader. The sleep inherits the group, and that is
    // how one signal reaches both.
    EXPECT_EQ(::getpgid(child->pid()), child->pid());
    const int grandchild = firstLinePid(*child);
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(::getpgid(grandchild), child->pid());

    const std::optional<platform::ProcessEnd> end = child->stopGroup(milliseconds(300), kGenerous);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->exited);
    EXPECT_EQ(end->signal, c.signal);
    EXPECT_TRUE(processGone(grandchild));
    // SIGTERM came first, also to a child that ignored it.
    EXPECT_EQ(std::filesystem::exists(marker), c.signal == SIGKILL);
  }
  // Without a group of its own, a child shares ours.
  platform::SpawnOptions shared;
  int error = 0;
  std::optional<platform::ChildProcess> plain =
      platform::ChildProcess::spawn({"sleep", "60"}, shared, error);
  ASSERT_TRUE(plain);
  EXPECT_EQ(::getpgid(plain->pid()), ::getpgid(0));
  // This child is in our own group, so a signal to the whole group would hit the test program too.
  // The child has to be stopped without that.
  EXPECT_TRUE(plain->stopGroup(milliseconds(300), kGenerous));
}

// Field `index` (1 = pid) of /proc/<pid>/stat; -1 when it cannot be read.
long statField(int pid, int index) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  for (int i = 3; rest >> field; ++i) {
    if (i == index) return i == 3 ? field[0] : std::atol(field.c_str());
  }
  return -1;
}

// Runs body in a process of its own whose controlling terminal and standard descriptors are a
// new pseudo terminal, as root's shell under `sudo -s` is; the body's answer is its exit status.
int onAPseudoTerminal(const std::function<int()>& body) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 100;
  const std::string slaveName = ::ptsname(master);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setsid() < 0) ::_exit(101);
    const int slave = ::open(slaveName.c_str(), O_RDWR);
    if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(102);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    if (slave > 2) ::close(slave);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 103;
}

// A program started for the desktop user must not keep our terminal: through it a program of
// the user's could type commands into root's shell (TIOCSTI) once we have ended.
TEST(ProcessTest, TheUsersProgramsGetNoTerminalOfOurs) {
  struct Case {
    const char* name;
    bool noTerminal;
    bool asOtherUser;
  };
  const Case cases[] = {
      {"an ordinary child keeps our terminal (the fixture works)", false, false},
      {"a program of the user's, as we run", true, false},
      {"a program of the user's, as the desktop user below root", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<platform::ProcessUser> user;
    if (c.asOtherUser) {
      if (::geteuid() != 0) continue;  // dropping to another user needs root
      testsupport::ScopedEnv noPkexec("PKEXEC_UID", std::nullopt);
      testsupport::ScopedEnv sudo("SUDO_UID", "65534");
      user = platform::desktopUserBelowRoot();
      ASSERT_TRUE(user);
    }
    testsupport::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string report = dir.path() + "/report";
    // Descriptors, session and terminal of the child, and whether it can open a terminal.
    const std::string script =
        "p=/proc/$$; set -- $(sed 's/.*) //' $p/stat); "
        "if (exec 3</dev/tty) 2>/dev/null; then t=opens-tty; else t=no-tty; fi; "
        "echo \"$(readlink $p/fd/0) $(readlink $p/fd/1) $(readlink $p/fd/2) "
        "session=$([ \"$4\" = $$ ] && echo own || echo ours) tty_nr=$5 $t\" > " +
        report;
    const int status = onAPseudoTerminal([&] {
      platform::SpawnOptions options;
      options.noTerminal = c.noTerminal;
      options.user = user;
      options.workingDirectory = "/";
      int error = 0;
      std::optional<platform::ChildProcess> child =
          platform::ChildProcess::spawn({"/bin/sh", "-c", script}, options, error);
      if (!child) return 10;
      const std::optional<platform::ProcessEnd> end = child->waitFor(kGenerous);
      return end && end->succeeded() ? 0 : 11;
    });
    ASSERT_EQ(status, 0);
    std::ifstream in(report);
    std::string fd0, fd1, fd2, session, ttyNr, tty;
    in >> fd0 >> fd1 >> fd2 >> session >> ttyNr >> tty;
    if (c.noTerminal) {
      EXPECT_EQ(fd0, "/dev/null");
      EXPECT_EQ(fd1, "/dev/null");
      EXPECT_EQ(fd2, "/dev/null");
      EXPECT_EQ(session, "session=own");
      EXPECT_EQ(ttyNr, "tty_nr=0");
      EXPECT_EQ(tty, "no-tty");
    } else {
      EXPECT_EQ(fd0.rfind("/dev/pts/", 0), 0u) << fd0;
      EXPECT_EQ(session, "session=ours");
      EXPECT_NE(ttyNr, "tty_nr=0");
      EXPECT_EQ(tty, "opens-tty");
    }
  }
}

TEST(ProcessTest, TheInstallersInputIsDevNull) {
  platform::SpawnOptions options;
  options.inputFromNull = true;
  EXPECT_EQ(capture({"/bin/sh", "-c", "readlink /proc/$$/fd/0"}, options), "/dev/null\n");
}

// Helper programs are found where root's own system keeps them, never through PATH, whose
// empty entries (and ".") mean the working folder.
TEST(ProcessTest, AsRootHelperProgramsIgnorePath) {
  testsupport::TempDir dir;
  const std::string planted = dir.path() + "/id";
  std::ofstream(planted) << "#!/bin/sh\necho planted\n";
  ASSERT_EQ(::chmod(planted.c_str(), 0755), 0);
  const std::string paths[] = {":/usr/bin", dir.path() + ":/usr/bin", ".:/usr/bin"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    testsupport::ScopedEnv env("PATH", path);
    platform::SpawnOptions options;
    options.workingDirectory = dir.path();
    const std::string out = capture({"id", "-u"}, options);
    if (::geteuid() == 0) {
      EXPECT_EQ(out, "0\n");
      EXPECT_EQ(platform::helperSearchPath().find(dir.path()), std::string::npos);
    } else {
      EXPECT_EQ(platform::helperSearchPath(), path);  // the user's own choice
    }
  }
}

// An installer's child that left its process group (and session) is found once its parent
// ends, and stopped; without adoption it would be left running.
TEST(ProcessTest, AdoptedOrphansAreStoppedOrLeftAlone) {
  struct Case {
    const char* name;
    bool adopt;
    bool stop;  // the run timed out; otherwise it ended normally
    bool gone;
  };
  const Case cases[] = {
      {"adopted and stopped", true, true, true},
      {"adopted, parent ended normally: left alone", true, false, false},
      {"not adopted: out of reach", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<platform::OrphanAdoption> adoption;
    if (c.adopt) adoption.emplace();
    platform::SpawnOptions options;
    options.ownProcessGroup = true;
    options.captureOutput = true;
    int error = 0;
    // The grandchild ignores SIGTERM, so only the SIGKILL after the grace ends it.
    std::optional<platform::ChildProcess> child =
        platform::ChildProcess::spawn({"/bin/sh", "-c",
                                       std::string("trap '' TERM; setsid sleep 60 & echo $!; ") +
                                           (c.stop ? "sleep 60" : "sleep 0.2")},
                                      options, error);
    ASSERT_TRUE(child) << error;
    const int grandchild = firstLinePid(*child);
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 250 && statField(grandchild, 6) != grandchild; ++i) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_EQ(statField(grandchild, 6), grandchild) << "in a session of its own";
    if (c.stop) {
      ASSERT_TRUE(child->stopGroup(milliseconds(300), kGenerous));
    } else {
      ASSERT_TRUE(child->waitFor(kGenerous));
    }
    if (c.adopt) {
      for (int i = 0; i < 250 && statField(grandchild, 4) != ::getpid(); ++i) {
        std::this_thread::sleep_for(milliseconds(20));
      }
      EXPECT_EQ(statField(grandchild, 4), ::getpid()) << "came back to us";
      if (c.stop) {
        EXPECT_EQ(adoption->stopAdopted(milliseconds(300)), 1);
      }
    }
    const std::set<int> threadsBefore = testsupport::ownThreads();
    adoption.reset();
    // A reaper the end of the adoption started has done its part up to its wait.
    EXPECT_TRUE(testsupport::threadsStartedSinceSettle(threadsBefore));
    if (c.gone) {
      EXPECT_TRUE(processGone(grandchild));
    } else {
      // A stop would have signalled it before the adoption ended.
      EXPECT_TRUE(testsupport::asleepAndUnsignalled(grandchild)) << "still running";
      ::kill(grandchild, SIGKILL);
    }
  }
  // A child a library of ours started in our own group is ours, not an orphan to stop.
  platform::OrphanAdoption adoption;
  const pid_t own = ::fork();
  if (own == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(own, 0);
  EXPECT_EQ(adoption.stopAdopted(milliseconds(100)), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(own, &status, WNOHANG), 0) << "still running";
  ::kill(own, SIGKILL);
  ::waitpid(own, &status, 0);
}

// A program started and left running (the product after --start, a helper of a thread the
// program does not join) may end while the program exits: its reaper must find the records of
// our children alive.
[[noreturn]] void exitWhileChildrenEnd() {
  ::alarm(30);  // an exit that crashes may hang in the crash report instead of ending
  std::atomic<int> started{0};
  std::thread([&started] {
    for (;;) {
      if (platform::startDetached({"/bin/true"}, {}) == 0) started.fetch_add(1);
    }
  }).detach();
  while (started.load() < 20) std::this_thread::sleep_for(milliseconds(1));
  std::exit(0);
}

TEST(ProcessTest, ChildrenLeftRunningMayEndWhileTheProgramExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Several rounds: the moment exit meets a reaper differs from round to round.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EXIT(exitWhileChildrenEnd(), ::testing::ExitedWithCode(0), "");
  }
}

TEST(ProcessTest, ExecutesTheProgramBehindADescriptor) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/tool.sh";
  std::ofstream(path) << "#!/bin/sh\necho \"ran $1\"\n";
  ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
  platform::UniqueFd program(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(program);
  // The file at the path changes after it was opened: the opened one runs.
  std::filesystem::remove(path);
  // Removing first and then writing creates a separate file, while the descriptor still refers to
  // the old one. Overwriting in place would have changed what the descriptor reads.
  std::ofstream(path) << "#!/bin/sh\necho replaced\n";
  platform::SpawnOptions options;
  // Just the number is passed on, so the owner above has to stay alive until the program has been
  // started.
  options.executableFd = program.get();
  EXPECT_EQ(capture({path, "x"}, options), "ran x\n");
}

TEST(ProcessTest, DesktopUserBelowRootComesFromSudoOrPkexec) {
  // Removes the variable for this test, so that a test run itself started through pkexec does not
  // influence the results.
  testsupport::ScopedEnv noPkexec("PKEXEC_UID", std::nullopt);
  if (::geteuid() != 0) {
    testsupport::ScopedEnv sudo("SUDO_UID", "65534");
    EXPECT_FALSE(platform::desktopUserBelowRoot());  // not root: nobody to drop to
    GTEST_SKIP() << "dropping to another user needs root";
  }
  for (const char* refused : {"", "0", "12x", "abc"}) {
    testsupport::ScopedEnv sudo("SUDO_UID", refused);
    // A user id has to be a whole number other than root's: 0 would leave nothing to drop to, and
    // 12x must not be read as 12.
    EXPECT_FALSE(platform::desktopUserBelowRoot()) << refused;
  }
  testsupport::ScopedEnv noSudo("SUDO_UID", std::nullopt);
  EXPECT_FALSE(platform::desktopUserBelowRoot());
  testsupport::ScopedEnv pkexec("PKEXEC_UID", "65534");
  std::optional<platform::ProcessUser> user = platform::desktopUserBelowRoot();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->uid, 65534u);
  EXPECT_FALSE(user->name.empty());

  // The folder is opened to 0755 below because the child runs as another user and has to be able
  // to enter it.
  testsupport::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  platform::SpawnOptions options;
  options.user = user;
  options.workingDirectory = dir.path();
  // The expansions happen in the child, so the line shows the ids and variables it really has and
  // not those of the test.
  EXPECT_EQ(capture({"sh", "-c", "echo $(id -u) $(id -g) $HOME $USER $LOGNAME"}, options),
            "65534 " + std::to_string(user->gid) + " " + user->home + " " + user->name + " " +
                user->name + "\n");
}

TEST(ProcessTest, AProgramForTheDesktopUserGetsAnEnvironmentMadeForThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
  testsupport::ScopedEnv noPkexec("PKEXEC_UID", std::nullopt);
  testsupport::ScopedEnv sudo("SUDO_UID", "65534");
  std::optional<platform::ProcessUser> user = platform::desktopUserBelowRoot();
  ASSERT_TRUE(user);
  // What sudo passes on and must not reach the user's programs.
  testsupport::ScopedEnv tmp("TMPDIR", "/root/tmp");
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", "/root/.config");
  testsupport::ScopedEnv data("XDG_DATA_HOME", "/root/.local/share");
  testsupport::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus");
  testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/0");
  testsupport::ScopedEnv preload("LD_PRELOAD", "/root/evil.so");
  // The display, its authority file and the language are the values expected to reach the child
  // unchanged. WAYLAND_DISPLAY is removed so that the expected list does not depend on the desktop
  // the test runs on.
  testsupport::ScopedEnv display("DISPLAY", ":7");
  testsupport::ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
  testsupport::ScopedEnv xauthority("XAUTHORITY", "/home/someone/.Xauthority");
  testsupport::ScopedEnv lang("LANG", "de_DE.UTF-8");

  const std::string userRuntime = "/run/user/65534";
  // A folder that was there before is not ours to delete. The pass without a session is then left
  // out, and the clean-up at the end is skipped.
  const bool hadRuntime = std::filesystem::exists(userRuntime);
  // The pass without the folder has to come first, since the other one creates it.
  for (const bool withSession : {false, true}) {
    SCOPED_TRACE(withSession ? "the user's session folder exists" : "no session folder");
    if (withSession) {
      std::filesystem::create_directories(userRuntime);
      ASSERT_EQ(::chown(userRuntime.c_str(), 65534, 65534), 0);
      // An ordinary file stands at the bus path, so the expected address depends on the path being
      // there and not on a bus that answers.
      std::ofstream(userRuntime + "/bus").put('\n');
    } else if (hadRuntime) {
      continue;
    }
    platform::SpawnOptions options;
    options.user = user;
    options.workingDirectory = "/";
    // Written in the byte order that sort gives under LC_ALL=C. That is why the bus address goes
    // in front, DB before DI, and the runtime folder at the end, XD after XA.
    std::string expected = "DISPLAY=:7\nHOME=" + user->home +
                           "\nLANG=de_DE.UTF-8\nLOGNAME=" + user->name +
                           "\nPATH=/usr/local/bin:/usr/bin:/bin\nUSER=" + user->name +
                           "\nXAUTHORITY=/home/someone/.Xauthority\n";
    if (withSession) {
      expected = "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus\n" + expected +
                 "XDG_RUNTIME_DIR=/run/user/65534\n";
    }
    // env itself adds nothing; sorted, so the order of our list does not matter.
    EXPECT_EQ(capture({"/bin/sh", "-c", "/usr/bin/env | LC_ALL=C sort | grep -v '^PWD='"}, options),
              expected);
  }
  if (!hadRuntime) std::filesystem::remove_all(userRuntime);
}

TEST(UniqueFdTest, ClosesOnceAndHandsOver) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    platform::UniqueFd first(raw);
    platform::UniqueFd second(std::move(first));
    // Moving leaves the source empty, so the destructors of first and second close nothing and
    // third is the one that closes the number.
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    platform::UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), raw);
    EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC);
  }
  // Asking for the flags of a closed number fails with -1. Nothing is opened in between, so the
  // number cannot have been reused by this test.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed with its last owner

  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    platform::UniqueFd owner(raw);
    EXPECT_EQ(owner.release(), raw);
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC);  // released, so still open
  ::close(raw);
}

}  // namespace
