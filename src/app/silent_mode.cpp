#include "app/silent_mode.h"

#include <cstdio>

int runSilentInstall(const CommandLine&) {
  std::fputs("webinstaller: silent mode is not built yet\n", stderr);
  return kExitBadCommandLine;
}
