// The GTK host on a real X server (Xvfb): the main layout in a real window, clicked and
// typed into with xdotool; the clicks must reach OnClick and the typing the edit field.
// Skipped, saying why, when Xvfb or xdotool is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit_test_support.h"
#include "test_support/virtual_display.h"
#include "ui/kit/access/accessible_tree.h"
#include "ui/kit/controls/edit.h"
#include "ui/kit/host/messages.h"
#ifdef WEBINSTALLER_HAVE_SKIN
#include "skin/embedded_skin.h"
#endif

// POSIX leaves this declaration to the program. Passing it to posix_spawn hands the children the
// current environment, including the DISPLAY that the test sets, which is how xdotool finds the
// right server.
extern char** environ;

namespace {

using kittest::RecordingWindow;

// Returns the full path of the first executable match in PATH, or an empty string. The full path
// matters because posix_spawn does not search PATH itself.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // For "/usr/bin:/bin", of length 13, start goes 0, 9, 14, and 14 ends the loop after the last
  // folder.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Starts the program named by the first argument with its output discarded, and returns its pid or
// -1. The caller has to wait for the child, as runAndWait does.
pid_t spawn(const std::vector<std::string>& arguments, int keepOpenFd = -1) {
  std::vector<char*> argv;
  // The array only points into the caller's strings, which therefore have to stay unchanged until
  // posix_spawn returns.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's copies on stdout and stderr do not inherit the close-on-exec flag, so they stay
  // open while the original descriptor closes.
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
  (void)keepOpenFd;
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(devnull);
  return pid;
}

// Returns the exit code, or -1 when the program could not start or was ended by a signal.
int runAndWait(const std::vector<std::string>& arguments) {
  pid_t pid = spawn(arguments);
  if (pid <= 0) return -1;
  // With WNOHANG, waitpid returns 0 while the child runs, so the loop goes on until the child is
  // reaped and this holds its result.
  int status = 0;
  // The toolkit's loop keeps running meanwhile, so the window answers the X server.
  kit::runUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without a condition this keeps the loop running for the whole time and returns true. With one it
// stops early, and the condition is evaluated once more at the end, so it must be repeatable.
bool runFor(std::uint64_t milliseconds, const std::function<bool()>& done = {}) {
  std::uint64_t end = kit::nowMs() + milliseconds;
  kit::runUntil([&] { return (done && done()) || kit::nowMs() >= end; });
  return !done || done();
}

TEST(GtkHost, XdotoolClicksAndTypingReachTheWindow) {
  std::string xvfb = findProgram("Xvfb");
  std::string xdotool = findProgram("xdotool");
  if (xvfb.empty() || xdotool.empty()) {
    GTEST_SKIP() << "Xvfb and xdotool are needed for the GTK host test (scripts/bootstrap.sh "
                    "installs them); skipped";
  }
  testsupport::VirtualDisplay display;
  ASSERT_TRUE(display.start(xvfb, "1024x768x24")) << "Xvfb did not report a display";
  ::setenv("DISPLAY", display.display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus in a test
  // The variables above have to be set first, because GTK reads them when it opens the display.
  ASSERT_TRUE(kit::initialise(kit::HostChoice::gtk)) << "GTK opens " << display.display();
  ASSERT_EQ(kit::hostKind(), kit::HostKind::gtk);

#ifdef WEBINSTALLER_HAVE_SKIN
  auto bytes = embeddedSkinArchive();
  kit::registerResource(138, kit::SkinArchive::openStaticZip(bytes.data(), bytes.size()));
  const char* layout = "InstallMainWnd.xml";
  const char* button = "install_btn";
  const char* edit = "install_file_path_edit";
#else
  kit::registerResource(138, kittest::basicSkin());
  const char* layout = "Main.xml";
  const char* button = "ok_btn";
  // In this layout the edit field sits on a page that is not shown, so the typing part is left
  // out.
  const char* edit = nullptr;
#endif
  {
    RecordingWindow window(layout);
    ASSERT_TRUE(window.create(nullptr, "gui test", 0, 0, 50, 40, 10, 10));
    window.showWindow(true, true);
    // Gives the window time to appear and settle before its screen position is read.
    runFor(800);
    kit::Rect frame = window.windowRect();
    ASSERT_GT(frame.width(), 0);

    // Control positions are relative to the window while xdotool expects screen coordinates, hence
    // the added frame origin.
    kit::Point target = window.findControl(button)->pos().centre();
    int x = frame.left + target.x;
    int y = frame.top + target.y;
    ASSERT_EQ(runAndWait({xdotool, "mousemove", "--sync", std::to_string(x), std::to_string(y),
                          "click", "1"}),
              0);
    // xdotool exiting only means that the input was sent; the window may handle it later, so the
    // log is polled for up to ten seconds.
    EXPECT_TRUE(runFor(10000, [&] {
      return std::find(window.events.begin(), window.events.end(),
                       std::string("click:") + button) != window.events.end();
    })) << "the click reached OnClick";

    if (edit) {
      auto* field = window.findControl<kit::Edit>(edit);
      field->setText("/opt");
      kit::Point at = field->pos().centre();
      ASSERT_EQ(runAndWait({xdotool, "mousemove", "--sync", std::to_string(frame.left + at.x),
                            std::to_string(frame.top + at.y), "click", "1"}),
                0);
      // Lets the click give the field focus before the keys are sent.
      runFor(300);
      ASSERT_EQ(runAndWait({xdotool, "key", "End", "type", "--delay", "30", "/Corvane"}), 0);
      EXPECT_TRUE(runFor(10000, [&] { return field->text() == "/opt/Corvane"; })) << field->text();
    }
    // Tab keys as X sends them: Shift+Tab arrives as ISO_Left_Tab, the keypad's Tab as KP_Tab.
    {
      std::vector<kit::Control*> order = kit::focusOrder(window.core()->tree());
      ASSERT_GE(order.size(), 3u);
      kit::Control* start = order[1];
      struct Case {
        const char* keys;
        kit::Control* focused;
      };
      // Each case starts from the focus the previous one left: from 1 back to 0, then 1, 2 and
      // back to 1. The order therefore can't be changed freely.
      const Case cases[] = {{"shift+Tab", order[0]},
                            {"Tab", order[1]},
                            {"KP_Tab", order[2]},
                            {"shift+Tab", order[1]}};
      window.core()->requestFocus(start);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(runAndWait({xdotool, "key", c.keys}), 0);
        EXPECT_TRUE(runFor(5000, [&] { return window.core()->focusedControl() == c.focused; }))
            << (window.core()->focusedControl() ? window.core()->focusedControl()->name()
                                                : std::string("<none>"));
      }
    }
    ASSERT_EQ(runAndWait({xdotool, "key", "Escape"}), 0);
    EXPECT_TRUE(runFor(5000, [&] {
      for (auto& [message, key] : window.messages)
        if (message == kit::kMsgKeyDown && key == kit::kKeyEscape) return true;
      return false;
    })) << "keys reach the window's message handler";
  }
  // The X server goes away with `display`; nothing talks to it after this point.
}

}  // namespace
