// The program's exit statuses, one table for both modes, in the order of the README's table;
// --help and the silent run's last line are written from it. A number can mean one thing in
// the silent mode and another in the window: each meaning has a name of its own, and the
// comments say in which mode it holds.
#pragma once

#include <string>
#include <string_view>

#include "install/install_outcome.h"

enum ExitStatus : int {
  // Both modes.
  kExitInstalled = 0,  // the silent run installed; the window ended normally
  // The silent mode.
  kExitDownloadFailed = 1,   // download result -1, an unlisted one, or the run was stopped
  kExitNoNetwork = 2,        // -2, no trusted certificate authority to reach any server, or a
                             // proxy's sign-in (407) not given or not accepted
  kExitNoData = 3,           // -3: no data for 30 s
  kExitTooManyRequests = 4,  // -4 on a content-delivery URL
  kExitVerifyFailed = 5,     // not validly signed, or not the build the server's digest named
  kExitInstallerFailed = 6,  // the product installer did not start, failed, timed out or left
                             // no product program
  kExitRefused = 7,          // a check refused: space, folder, product running
  // The silent mode: another installer of the product runs.
  kExitAlreadyRunning = 8,
  // Both modes.
  kExitBadCommandLine = 64,
};

// The window's own meaning of 1: no display, or no GTK to open one with.
inline constexpr ExitStatus kExitNoDisplay = kExitDownloadFailed;
// Both modes' other meaning of 8: the lock that keeps a second installer out could not be
// taken.
inline constexpr ExitStatus kExitLockUnavailable = kExitAlreadyRunning;

struct ExitStatusRow {
  ExitStatus status;
  const char* help;      // the line of --help
  const char* lastLine;  // the silent run's last line, "Not installed (exit status N: ...)."
};

// The silent mode's statuses in the order --help lists them.
inline constexpr ExitStatusRow kSilentExitStatuses[] = {
    {kExitInstalled, "installed", "installed"},
    {kExitDownloadFailed, "download failed", "download failed"},
    {kExitNoNetwork, "no network", "no network"},
    {kExitNoData, "no data from the server for 30 seconds", "no data from the server for too long"},
    {kExitTooManyRequests, "too many requests to the content-delivery server",
     "too many requests to the content-delivery server"},
    {kExitVerifyFailed, "the downloaded installer's signature is not valid",
     "the downloaded installer is not validly signed or not the build the server named"},
    {kExitInstallerFailed, "the product installer could not start, failed or timed out",
     "the product installer could not start, failed or timed out"},
    {kExitRefused, "refused by a check (disk space, folder, product running)",
     "refused by a check before installation"},
    {kExitAlreadyRunning, "another installer of the same product is running",
     "another installer of this product is running"},
    {kExitBadCommandLine, "bad command line", "bad command line"},
};

// The silent mode's exit status for how its run ended.
constexpr ExitStatus exitStatusFor(install::InstallOutcome outcome) {
  using install::InstallOutcome;
  switch (outcome) {
    case InstallOutcome::installed:
    case InstallOutcome::appPackage:
      return kExitInstalled;
    case InstallOutcome::refusedByCheck:
      return kExitRefused;
    case InstallOutcome::serverUnreachable:
    case InstallOutcome::downloadFailed:
    case InstallOutcome::stopped:
      return kExitDownloadFailed;
    case InstallOutcome::noNetwork:
    case InstallOutcome::proxySignInRequired:
      return kExitNoNetwork;
    case InstallOutcome::noData:
      return kExitNoData;
    case InstallOutcome::tooManyRequests:
      return kExitTooManyRequests;
    case InstallOutcome::notSigned:
      return kExitVerifyFailed;
    case InstallOutcome::installerFailed:
      return kExitInstallerFailed;
  }
  return kExitDownloadFailed;
}

// What a silent status means, for the run's last line; empty for a number not in the table.
inline const char* exitStatusText(ExitStatus status) {
  for (const ExitStatusRow& row : kSilentExitStatuses)
    if (row.status == status) return row.lastLine;
  return "";
}

// "exit status 7: refused by a check before installation"; why replaces the table's text
// where the run knows more.
inline std::string exitStatusNote(ExitStatus status, std::string_view why = {}) {
  return "exit status " + std::to_string(status) + ": " +
         std::string(why.empty() ? std::string_view(exitStatusText(status)) : why);
}

// The last line of a silent run that did not install: "Not installed (exit status 7: ...)."
inline std::string notInstalledLine(ExitStatus status, std::string_view why = {}) {
  return "Not installed (" + exitStatusNote(status, why) + ").";
}

// The exit-status part of --help.
inline std::string exitStatusHelp() {
  std::string text = "Exit status of --silent:\n";
  for (const ExitStatusRow& row : kSilentExitStatuses) {
    std::string number = std::to_string(row.status);
    number.resize(4, ' ');
    text += "  " + number + row.help + "\n";
  }
  text += "Exit status of the window: " + std::to_string(kExitInstalled) + " when done, " +
          std::to_string(kExitNoDisplay) + " without a display, " +
          std::to_string(kExitBadCommandLine) + " bad command line.\n";
  return text;
}
