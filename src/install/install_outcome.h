// How one installation run ended. The code that knows why sets it, once; the window shows the
// run as it goes and the silent mode turns the outcome into its exit status.
#pragma once

namespace install {

enum class InstallOutcome {
  installed,            // the product installer ran and left the product's program
  appPackage,           // a download that is not an installer, downloaded
  refusedByCheck,       // a check before installation, or the room for the download
  serverUnreachable,    // download result -1 (the server or the file cannot be reached)
  downloadFailed,       // no download folder, or a download result the flow does not list
  noNetwork,            // download result -2
  noData,               // download result -3: no data for too long
  tooManyRequests,      // download result -4 on a content-delivery URL
  notSigned,            // not validly signed, or not the build the server's digest named
  installerFailed,      // the product installer did not start, failed, timed out, or left no
                        // product program
  stopped,              // the program is ending: the run was stopped, nothing was shown
  proxySignInRequired,  // a proxy asked for a user name and password (407) that it did not
                        // get, or did not accept
  // New outcomes go here, before the end, so that a switch without a default catches them.
};

// The result InstallThreadFunc answers for an outcome: 0 installed, 1 app package, -1 else.
constexpr int flowResultOf(InstallOutcome outcome) {
  switch (outcome) {
    case InstallOutcome::installed:
      return 0;
    case InstallOutcome::appPackage:
      return 1;
    default:
      return -1;
  }
}

// The outcome's name, for logs and test messages.
constexpr const char* outcomeName(InstallOutcome outcome) {
  switch (outcome) {
    case InstallOutcome::installed:
      return "installed";
    case InstallOutcome::appPackage:
      return "app package";
    case InstallOutcome::refusedByCheck:
      return "refused by a check";
    case InstallOutcome::serverUnreachable:
      return "server unreachable";
    case InstallOutcome::downloadFailed:
      return "download failed";
    case InstallOutcome::noNetwork:
      return "no network";
    case InstallOutcome::noData:
      return "no data";
    case InstallOutcome::tooManyRequests:
      return "too many requests";
    case InstallOutcome::notSigned:
      return "not signed";
    case InstallOutcome::installerFailed:
      return "installer failed";
    case InstallOutcome::stopped:
      return "stopped";
    case InstallOutcome::proxySignInRequired:
      return "proxy sign-in required";
  }
  return "";
}

}  // namespace install
