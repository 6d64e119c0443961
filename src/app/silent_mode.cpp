#include "app/silent_mode.h"

#include "app/silent_install.h"
#include "telemetry/privacy/usage_consent.h"

int runSilentInstall(const CommandLine& commandLine) {
  // Before anything could be reported: --no-usage-statistics silences the whole run.
  UsageConsent::applyAtStartup(!commandLine.usageStatistics);
  silent::Options options;
  options.folder = commandLine.installFolder;
  options.languageIndex = commandLine.languageIndex;
  options.startProduct = commandLine.startProduct;
  return silent::runSilentInstallation(options);
}
