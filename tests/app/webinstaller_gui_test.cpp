// The real program under its own Xvfb, driven with xdotool: the window of class
// CV_UI_Frame_148 at 650 x 360, Customize expands it to 560, a second start brings the first
// forward and exits 0 without a second window; and, in this process on the same display, a
// message box shown for a worker thread blocks that worker until it is clicked.
// Skipped, saying why, when Xvfb or xdotool is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "program/program_skin.h"
#include "test_support/process_state.h"
#include "test_support/virtual_display.h"
#include "ui/event_sink.h"
#include "ui/install_ui_main_wnd.h"
#include "ui/kit/kit.h"
#include "ui/message_box_wnd.h"

// Children are started with this environment, so the setenv calls of the fixture reach them.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Looks through the folders of PATH in order and returns the first executable match, or an empty
// string, which makes the fixture skip the test.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // With "/usr/bin:/bin", 13 characters long, start takes the values 0 and 9 and then 14, which
  // ends the loop.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Starts a program; its output goes to `outputFile` (or nowhere).
pid_t spawn(const std::vector<std::string>& arguments, const std::string& outputFile = {}) {
  // The pointers refer to the strings in arguments, which outlive the call; the list must end with
  // a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string target = outputFile.empty() ? "/dev/null" : outputFile;
  // The flag closes this descriptor in the child at exec, while the copies made by dup2 do not
  // inherit it and stay open as its output and error streams. Truncating lets the same file serve
  // one run after another.
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn returns an error number and may leave the pid undefined on failure, so it is set
  // back to -1 for callers that test for a positive pid.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out);
  return pid;
}

// Exit status, or -1 when it did not end within the time (it is then killed).
int waitFor(pid_t pid, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < end) {
    // WNOHANG makes waitpid return 0 while the child still runs, which lets the loop watch the
    // clock. A child ended by a signal has no exit status and gives -1 as well.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// A file that cannot be opened reads as empty, so a polling caller may ask before the program has
// written anything.
std::string readText(const fs::path& file) {
  std::string text;
  if (FILE* f = std::fopen(file.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Every call writes to the same scratch file, so calls must follow one another and not overlap.
// The file is read only after the child has ended. A nonzero exit status still returns what was
// printed; a failed start or a timeout returns an empty text.
std::string runForOutput(const std::vector<std::string>& arguments, const fs::path& scratch) {
  fs::path file = scratch / "xdotool.out";
  pid_t pid = spawn(arguments, file);
  if (pid <= 0 || waitFor(pid, std::chrono::seconds(10)) < 0) return {};
  return readText(file);
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// Takes the numbers out of xdotool's text: "Position: 315,332" and "Geometry: 650x360" become
// {315, 332, 650, 360}. A position may be negative, a size not. Without both lines, as when the
// window is gone, there is no result.
std::optional<Geometry> geometry(const std::string& xdotool, const std::string& window,
                                 const fs::path& scratch) {
  std::string text = runForOutput({xdotool, "getwindowgeometry", window}, scratch);
  std::smatch position;
  std::smatch size;
  if (!std::regex_search(text, position, std::regex("Position: (-?[0-9]+),(-?[0-9]+)")) ||
      !std::regex_search(text, size, std::regex("Geometry: ([0-9]+)x([0-9]+)")))
    return std::nullopt;
  return Geometry{std::stoi(position[1]), std::stoi(position[2]), std::stoi(size[1]),
                  std::stoi(size[2])};
}

// Windows by one part of WM_CLASS: the instance part ("--classname", the window's class name)
// or the class part ("--class", the application's id).
std::vector<std::string> windowsOfClass(const std::string& xdotool, const std::string& name,
                                        const fs::path& scratch,
                                        const std::string& part = "--classname") {
  std::string text = runForOutput({xdotool, "search", part, "^" + name + "$"}, scratch);
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) ids.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return ids;
}

// The start-up notification id of a window (_NET_STARTUP_ID), read with Debian's python3-xlib:
// what a second start hands over to the first.
std::string startupIdOf(const std::string& window, const fs::path& scratch) {
  static const char* const kRead =
      "import sys\n"
      "from Xlib import display\n"
      "d = display.Display()\n"
      "w = d.create_resource_object('window', int(sys.argv[1]))\n"
      "p = w.get_full_property(d.intern_atom('_NET_STARTUP_ID'), 0)\n"
      "sys.stdout.write(p.value.decode() if p else '')\n";
  return runForOutput({"/usr/bin/python3", "-c", kRead, window}, scratch);
}

// Repeats the check every 50 ms until it holds. The last call after the limit counts a condition
// that came true during the final sleep. Checks run many times, so the lambdas leave their latest
// reading in captured variables for the assertions that follow.
template <class Check>
bool eventually(Check check, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}

// Where "install_setting" lies in the collapsed window, from the layout itself.
kit::Point customizeButton() {
  kit::ParseResult layout = kit::LayoutParser(programSkin()).parse("InstallMainWnd.xml");
  if (!layout.ok()) return {};
  // No window is created here, so the tree has to be given a rectangle before the button has a
  // placement; 560 is the expanded height.
  layout.tree->root()->place({0, 0, 650, 560});
  kit::Control* button = layout.tree->findControl("install_setting");
  return button ? button->placement().centre() : kit::Point{};
}

class ProgramOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = findProgram("Xvfb");
    xdotool_ = findProgram("xdotool");
    if (xvfb_.empty() || xdotool_.empty())
      GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/bootstrap.sh installs them)";
    ASSERT_TRUE(display_.start(xvfb_)) << "Xvfb did not report a display";
    const char* tmp = std::getenv("TMPDIR");
    savedTmp_ = tmp ? tmp : "";
    // Worked out before TMPDIR is pointed at it, because temp_directory_path reads TMPDIR itself.
    // TearDown puts the old value back, or the next test would look for its folder inside a
    // removed one.
    scratch_ = fs::temp_directory_path() / ("webinstaller-gui-" + std::to_string(::getpid()));
    fs::create_directories(scratch_ / "run");
    // A runtime folder has to belong to its owner alone. Having a separate one also keeps the
    // socket and the lock apart from an installer running in the user's own session.
    fs::permissions(scratch_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("DISPLAY", display_.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("WEBINSTALLER_UI");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("XDG_RUNTIME_DIR", (scratch_ / "run").c_str(), 1);
    ::setenv("TMPDIR", scratch_.c_str(), 1);
    const char* binary = std::getenv("WEBINSTALLER_BINARY_DIR");
    program_ = std::string(binary ? binary : ".") + "/bin/webinstaller";
    ASSERT_EQ(::access(program_.c_str(), X_OK), 0) << program_;
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped or failed, so there may be no program yet; kill with a
    // pid of -1 would signal every process it is allowed to.
    if (first_ > 0) {
      ::kill(first_, SIGTERM);
      ::waitpid(first_, nullptr, 0);
    }
    if (savedTmp_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", savedTmp_.c_str(), 1);
    }
    std::error_code ignored;
    // The overload with an error code does not throw, so leftovers that cannot be removed do not
    // fail the test.
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }

  std::string xvfb_;
  std::string xdotool_;
  testsupport::VirtualDisplay display_;
  fs::path scratch_;
  std::string program_;
  std::string savedTmp_;
  pid_t first_ = -1;
};

TEST_F(ProgramOnDisplay, WindowCustomizeAndSecondStart) {
  first_ = spawn({program_}, scratch_ / "first.out");
  ASSERT_GT(first_, 0);
  std::vector<std::string> windows;
  ASSERT_TRUE(eventually([&] {
    windows = windowsOfClass(xdotool_, "CV_UI_Frame_148", scratch_);
    return !windows.empty();
  })) << "no window of class CV_UI_Frame_148";
  ASSERT_EQ(windows.size(), 1u);
  // Task bars group the window under the application's id, not the file's name.
  // (GTK's hidden leader window carries the id too.)
  std::vector<std::string> grouped =
      windowsOfClass(xdotool_, "CorvaneVantorSetup", scratch_, "--class");
  EXPECT_NE(std::find(grouped.begin(), grouped.end(), windows[0]), grouped.end());
  std::optional<Geometry> shown;
  ASSERT_TRUE(eventually([&] {
    shown = geometry(xdotool_, windows[0], scratch_);
    return shown && shown->width == 650 && shown->height == 360;
  })) << (shown ? std::to_string(shown->width) + "x" + std::to_string(shown->height) : "none");

  kit::Point customize = customizeButton();
  ASSERT_GT(customize.x, 0);
  ASSERT_EQ(waitFor(spawn({xdotool_, "mousemove", "--sync", std::to_string(shown->x + customize.x),
                           std::to_string(shown->y + customize.y), "click", "1"}),
                    std::chrono::seconds(10)),
            0);
  std::optional<Geometry> expanded;
  EXPECT_TRUE(eventually([&] {
    expanded = geometry(xdotool_, windows[0], scratch_);
    return expanded && expanded->height == 560;
  })) << "Customize did not expand the window";
  EXPECT_EQ(expanded->width, 650);
  EXPECT_EQ(expanded->x, shown->x);
  EXPECT_EQ(expanded->y, shown->y);

  // The second start hands its start-up id to the first window, which presents itself with
  // it, and ends without a window of its own.
  const std::string token = "webinstaller-gui-test-" + std::to_string(::getpid()) + "_TIME42";
  ::unsetenv("XDG_ACTIVATION_TOKEN");
  ::setenv("DESKTOP_STARTUP_ID", token.c_str(), 1);
  pid_t second = spawn({program_}, scratch_ / "second.out");
  ::unsetenv("DESKTOP_STARTUP_ID");
  int status = waitFor(second, std::chrono::seconds(30));
  EXPECT_EQ(status, 0) << readText(scratch_ / "second.out");
  std::string presentedWith;
  EXPECT_TRUE(eventually([&] {
    presentedWith = startupIdOf(windows[0], scratch_);
    return presentedWith == token;
  })) << "the first window was not presented with the second start's id: "
      << presentedWith;
  EXPECT_EQ(windowsOfClass(xdotool_, "CV_UI_Frame_148", scratch_).size(), 1u);
  int firstStatus = 0;
  EXPECT_EQ(::waitpid(first_, &firstStatus, WNOHANG), 0) << "the first instance still runs";
}

// WEBINSTALLER_TRACE_STARTUP=1: one line on stderr with the phases in order, in milliseconds
// since exec; without it, no such line.
TEST_F(ProgramOnDisplay, StartupTraceShowsThePhasesOnce) {
  const fs::path traced = scratch_ / "traced.out";
  ::setenv("WEBINSTALLER_TRACE_STARTUP", "1", 1);
  first_ = spawn({program_}, traced);
  ::unsetenv("WEBINSTALLER_TRACE_STARTUP");
  ASSERT_GT(first_, 0);
  const std::regex pattern(
      "webinstaller: start-up \\(ms since exec\\): main ([0-9.]+), GTK ready ([0-9.]+), "
      "layout ready ([0-9.]+), first frame ([0-9.]+)\n");
  std::smatch phases;
  std::string text;
  ASSERT_TRUE(eventually([&] {
    text = readText(traced);
    return std::regex_search(text, phases, pattern);
  })) << text;
  double previous = 0;
  for (int i = 1; i <= 4; ++i) {
    const double value = std::stod(phases[i]);
    EXPECT_GE(value, previous) << "phase " << i << ": " << text;
    previous = value;
  }
  EXPECT_LT(previous, 60000.0) << text;
  // The first frame is drawn once; the line is not written again by later paints. The
  // pointer moving over the window repaints it; once the program has ended, all it wrote is
  // in the file.
  const auto repaintAndEnd = [&](const fs::path& output) {
    std::vector<std::string> windows;
    EXPECT_TRUE(eventually([&] {
      windows = windowsOfClass(xdotool_, "CV_UI_Frame_148", scratch_);
      return !windows.empty();
    }));
    if (!windows.empty()) {
      const std::pair<const char*, const char*> points[] = {
          {"300", "200"}, {"20", "20"}, {"560", "380"}};
      for (const auto& [x, y] : points) {
        runForOutput({xdotool_, "mousemove", "--window", windows.front(), x, y}, scratch_);
      }
    }
    ::kill(first_, SIGTERM);
    ::waitpid(first_, nullptr, 0);
    first_ = -1;
    return readText(output);
  };
  text = repaintAndEnd(traced);
  EXPECT_EQ(text.find("start-up"), text.rfind("start-up")) << text;

  const fs::path plain = scratch_ / "plain.out";
  first_ = spawn({program_}, plain);
  ASSERT_GT(first_, 0);
  text = repaintAndEnd(plain);
  EXPECT_EQ(text.find("start-up"), std::string::npos) << text;
}

// Takes the place of the real event receiver and drops whatever the window reports.
class SilentSink : public UiEventSink {
 public:
  int reportNumberedEvent(int, const std::string&, bool, const std::string&,
                          const std::string&) override {
    return 0;
  }
  void setProductContext(int, const std::string&, const std::string&, bool) override {}
};

TEST_F(ProgramOnDisplay, AWorkersMessageBoxBlocksItUntilClicked) {
  ASSERT_TRUE(kit::initialise(kit::HostChoice::gtk)) << "GTK opens " << display_.display();
  kit::registerResource(kit::kSkinResourceId, programSkin());
  static SilentSink sink;
  setUiEventSink(&sink);
  auto window = std::make_unique<InstallUIMainWnd>();
  InstallUIMainWnd::Probes probes;
  probes.uiLanguageId = [] { return 1033u; };
  probes.programFilesFolder = [this] { return scratch_.string(); };
  probes.startThreads = false;
  window->setProbes(std::move(probes));
  ASSERT_TRUE(window->create(nullptr, "Corvane Vantor", 0, 0, 0, 0, 600, 400));
  window->centerWindow();
  window->showWindow(true, true);

  std::atomic<int> answer{-1};
  std::atomic<int> whileOpen{0};
  std::atomic<bool> clicked{false};
  std::atomic<int> workerThread{0};
  std::string xdotool = xdotool_;
  // Once the box is up (inside the UI thread's loop), xdotool clicks its first button.
  std::function<void()> clickWhenOpen;
  clickWhenOpen = [&] {
    MessageBoxWnd* box = MessageBoxWnd::lastOpened();
    if (!box || !box->isWindowVisible()) {
      kit::postToUiThread(clickWhenOpen);
      return;
    }
    // The worker waits by now: one that went on would have its answer.
    EXPECT_TRUE(testsupport::waitUntilThreadWaits(workerThread.load()));
    whileOpen = answer.load();
    kit::Rect frame = box->windowRect();
    kit::Point yes = box->findControl("btn_yes")->pos().centre();
    spawn({xdotool, "mousemove", std::to_string(frame.left + yes.x),
           std::to_string(frame.top + yes.y), "click", "1"});
    clicked = true;
  };
  kit::postToUiThread(clickWhenOpen);
  std::thread worker([&] {
    workerThread = testsupport::currentThreadId();
    answer = window->ask(install::MsgAppExist);
  });
  EXPECT_TRUE(kit::runUntil([&] { return answer != -1; }));
  worker.join();
  EXPECT_TRUE(clicked);
  EXPECT_EQ(whileOpen, -1) << "the worker waited while the box was open";
  EXPECT_EQ(answer, 1);
  setUiEventSink(nullptr);
}

}  // namespace
