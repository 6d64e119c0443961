// webinstaller: the installer window, or the silent installation (--silent).
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/silent_mode.h"
#include "app/startup_trace.h"
#include "app/window_mode.h"
#include "log/log_setup.h"
#include "net/proxy_route.h"

int main(int argc, char** argv) {
  startuptrace::mark(startuptrace::Phase::main);
  // Before any thread: the logger is configured once for the process.
  logsetup::prepareLogging();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Our own child that evaluates a proxy script as the desktop user (net/proxy_route.h).
  if (arguments.size() == 3 && arguments[0] == net::kResolveProxyArgument) {
    return net::runProxyLookup(arguments[1], arguments[2]);
  }
  CommandLine line = parseCommandLine(arguments);
  switch (line.mode) {
    case CommandMode::help:
      std::fputs(usageText().c_str(), stdout);
      return 0;
    case CommandMode::version:
      std::printf("webinstaller %s\n", WEBINSTALLER_VERSION_TEXT);
      return 0;
    case CommandMode::invalid:
      std::fprintf(stderr, "webinstaller: %s\n%s", line.problem.c_str(), usageText().c_str());
      return kExitBadCommandLine;
    case CommandMode::silent:
      return runSilentInstall(line);
    case CommandMode::window:
      break;
  }
  return runWindowMode(line);
}
