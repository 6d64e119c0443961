#include "app/silent_mode.h"

#include "app/silent_install.h"

int runSilentInstall(const CommandLine& commandLine) {
  silent::Options options;
  options.folder = commandLine.installFolder;
  options.languageIndex = commandLine.languageIndex;
  options.startProduct = commandLine.startProduct;
  return silent::runSilentInstallation(options);
}
