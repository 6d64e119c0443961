// The main window's side of the install flow: the checks before installation, the worker,
// the background queries and the package removal.
#include "log/log.h"
#include "ui/install_ui_main_wnd.h"

bool InstallUIMainWnd::runInstallChecks() {
  // Until the install flow's checks are wired: the folder of the edit, running pages.
  installFolder = pathEdit ? pathEdit->text() : defaultInstallParent;
  if (mainTabs) mainTabs->selectItem(1);
  if (pageTabs) pageTabs->selectItem(1);
  if (closeButton) closeButton->setEnabled(true);
  return true;
}

void InstallUIMainWnd::startInstallWorker() {}

void InstallUIMainWnd::startBackgroundThreads() {}

void InstallUIMainWnd::startSubProgramQuery() {}

void InstallUIMainWnd::chooseInstallFolder() {
  std::optional<std::string> folder =
      chooseFolder("Select the installation folder", pathEdit ? pathEdit->text() : std::string());
  if (folder && pathEdit) pathEdit->setText(*folder);
}

void InstallUIMainWnd::deleteDownloadedPackage() {}

void InstallUIMainWnd::startClick() {}
