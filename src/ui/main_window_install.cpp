// The main window's side of the install flow: the checks before installation, the worker,
// the background queries and the package removal are the flow's; the window calls them.
#include <thread>

#include "install/install_flow.h"
#include "ui/install_ui_main_wnd.h"

bool InstallUIMainWnd::runInstallChecks() {
  if (!install::AppIsRunning(*this, *this)) return false;
  if (!install::installFolderChecks(*this, *this)) return false;
  install::stopProductService(*this);
  return true;
}

void InstallUIMainWnd::startInstallWorker() {
  if (!probes_.startThreads) return;
  install::startInstallWorker(*this, *this);
}

void InstallUIMainWnd::startBackgroundThreads() {
  if (!probes_.startThreads) return;
  if (downloaderId == 277 || downloaderId == 278) startSubProgramQuery();
  std::thread([this] { install::AsyncGetCbsInfoThreadFunc(*this); }).detach();
  std::thread([this] { install::VerifyCrossEndIdThreadFunc(*this); }).detach();
}

void InstallUIMainWnd::startSubProgramQuery() {
  if (!probes_.startThreads) return;
  std::thread([this] { install::GetSubProgramInfoThreadFunc(*this); }).detach();
}

void InstallUIMainWnd::chooseInstallFolder() {
  install::chooseFolder(*this, *this);
}

void InstallUIMainWnd::deleteDownloadedPackage() {
  install::deleteDownloadedPackage(*this);
}

void InstallUIMainWnd::startClick() {
  install::startClick(*this, *this);
}
