// How a silent run ended, and the exit status that tells a script about it.
#pragma once

#include <optional>
#include <vector>

#include "net/proxy_route.h"

namespace silent {

enum ExitStatus : int {
  kExitInstalled = 0,
  kExitDownloadFailed = 1,   // download result -1 or an unlisted one
  kExitNoNetwork = 2,        // -2
  kExitNoData = 3,           // -3: no data for 30 s
  kExitTooManyRequests = 4,  // -4 on a content-delivery URL
  kExitVerifyFailed = 5,     // signature not valid
  kExitInstallerFailed = 6,  // installer could not start, failed or timed out
  kExitRefused = 7,          // a check refused: space, folder, product running
  kExitAlreadyRunning = 8,   // another installer of the same product runs
  kExitUsage = 64,           // bad command line
};

struct RunOutcome {
  bool checksPassed = false;
  // What InstallThreadFunc answered: 0 installed, 1 app package, -1 failure.
  int flowResult = -1;
  // Message box kinds shown during the run, in order.
  std::vector<int> messageKinds;
  // The failure counter of too-many-requests downloads went up during the run (result -4
  // shows the same box as -3).
  bool tooManyRequestsCounted = false;
  // After a finished run: the product's program is where the installer should have put it.
  bool productFound = false;
  // A failed run whose proxy asked for a sign-in (407) it did not get: no network for us.
  std::optional<net::ProxySignIn> proxySignIn;
};

ExitStatus exitStatusFor(const RunOutcome& outcome);

// What a status means, for the last line of a run ("download failed", ...).
const char* exitStatusText(ExitStatus status);

}  // namespace silent
