// GTK itself started as root with module variables of a user's (sudo -E): the module is not
// loaded. The same start as another user loads it, which shows the fixture works. Skipped,
// saying why, without Xvfb.
#include <fcntl.h>
#include <grp.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/window_libraries.h"
#include "test_support/other_user.h"
#include "test_support/temp_dir.h"
#include "test_support/virtual_display.h"

namespace {

// Starts GTK on display in a child process; true when the module left its marker.
bool moduleLoaded(const char* variable, bool asOtherUser, const std::string& folder,
                  const std::string& display) {
  const std::string marker = folder + "/loaded-" + variable + (asOtherUser ? "-user" : "-root");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv(variable, MARKER_GTK_MODULE, 1);
    ::setenv("WI_TEST_MODULE_MARKER", marker.c_str(), 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    if (asOtherUser) {
      const auto user = testsupport::otherUser();
      if (!user || ::setgroups(0, nullptr) != 0 || ::setgid(user->second) != 0 ||
          ::setuid(user->first) != 0) {
        ::_exit(10);
      }
    }
    platform::loadWindowLibraries();
    gtk_init_check(nullptr, nullptr);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return std::filesystem::exists(marker);
}

TEST(WindowModules, AsRootNoModuleNamedInTheEnvironmentIsLoaded) {
  if (!testsupport::otherUser()) GTEST_SKIP() << "root and a second user are needed";
  testsupport::VirtualDisplay display;
  if (!display.start()) GTEST_SKIP() << "no Xvfb";
  testsupport::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  for (const char* variable : {"GTK_MODULES", "GTK3_MODULES"}) {
    SCOPED_TRACE(variable);
    EXPECT_TRUE(moduleLoaded(variable, true, dir.path(), display.display()))
        << "the fixture module loads";
    EXPECT_FALSE(moduleLoaded(variable, false, dir.path(), display.display()));
  }
}

}  // namespace
