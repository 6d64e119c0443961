// The main window's side of the install flow: the checks before installation, the worker,
// the background queries and the package removal are the flow's; the window calls them.
#include <thread>

#include "install/install_flow.h"
#include "install/sub_programs.h"
#include "ui/install_ui_main_wnd.h"

void InstallUIMainWnd::startInstallWorker() {
  if (!probes_.startThreads) return;
  install::startInstallWorker(*this, *this);
}

void InstallUIMainWnd::startBackgroundThreads() {
  if (!probes_.startThreads) return;
  if (install::hasSubPrograms(downloaderId)) startSubProgramQuery();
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
