// The silent front end: the installer's start-up, the checks and the install worker without
// a window, with progress and messages on stderr and an exit status that tells what happened.
#pragma once

#include <optional>
#include <string>

#include "install/install_session.h"

namespace silent {

struct Options {
  // The text the path edit would hold; the default installation parent when absent.
  std::optional<std::string> folder;
  // Interface language 0-19; the choice from the user's language when absent.
  std::optional<int> languageIndex;
  // Start the product at the end, as the start click does (without the waiting window).
  bool startProduct = false;
  // How long the start-up queries (after an installation) and the reporter may still run and
  // send queued events before the program ends.
  int reporterFlushMilliseconds = 3000;
};

// Runs one silent installation and answers its exit status (exit_status.h). environment
// carries the flow's probes and limits; the defaults are the real machine.
int runSilentInstallation(const Options& options, install::InstallEnvironment environment = {});

}  // namespace silent
