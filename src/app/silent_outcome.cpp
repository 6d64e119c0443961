/*
 * Reduces what a silent run recorded to one exit status, and gives each status its wording. The
 * flow's result decides first; the messages shown are consulted only when that result is neither 0
 * nor 1. Both functions depend on their argument alone, so the outcome must be complete before it
 * is passed in.
 */
#include "app/silent_outcome.h"

#include <algorithm>

#include "install/install_view.h"

namespace silent {

ExitStatus exitStatusFor(const RunOutcome& outcome) {
  if (!outcome.checksPassed) return kExitRefused;
  // Searches the whole list, so neither the order nor repeats of the messages matter.
  const auto shown = [&](int kind) {
    return std::find(outcome.messageKinds.begin(), outcome.messageKinds.end(), kind) !=
           outcome.messageKinds.end();
  };
  if (outcome.flowResult == 1) return kExitInstalled;  // an app package was downloaded
  if (outcome.flowResult == 0) {
    // The installer ran and was waited for; without the product's program it failed.
    return outcome.productFound ? kExitInstalled : kExitInstallerFailed;
  }
  if (outcome.proxySignIn) return kExitNoNetwork;
  // The download did not fit where it goes: refused like the space check before installation.
  if (shown(install::MsgNoEnoughSpace)) return kExitRefused;
  // The first match wins: a run that showed both the MD5 and the Internet failure gives 5, not 2.
  if (shown(install::MsgMd5Fail)) return kExitVerifyFailed;
  if (shown(install::MsgInstallRunTimeOut)) return kExitInstallerFailed;
  if (shown(install::MsgInternetFail)) return kExitNoNetwork;
  if (shown(install::MsgInternetTimeout)) {
    return outcome.tooManyRequestsCounted ? kExitTooManyRequests : kExitNoData;
  }
  // Also reached when no message was shown at all.
  return kExitDownloadFailed;
}

const char* exitStatusText(ExitStatus status) {
  switch (status) {
    case kExitInstalled:
      return "installed";
    case kExitDownloadFailed:
      return "download failed";
    case kExitNoNetwork:
      return "no network";
    case kExitNoData:
      return "no data from the server for too long";
    case kExitTooManyRequests:
      return "too many requests to the content-delivery server";
    case kExitVerifyFailed:
      return "the downloaded installer is not validly signed or not the build the server named";
    case kExitInstallerFailed:
      return "the product installer could not start, failed or timed out";
    case kExitRefused:
      return "refused by a check before installation";
    case kExitAlreadyRunning:
      return "another installer of this product is running";
    case kExitUsage:
      return "bad command line";
  }
  // Without a default label, compilers can warn when a new status lacks a text; values outside the
  // enum end here.
  return "";
}

}  // namespace silent
