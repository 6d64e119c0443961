// Entry points whose implementation has not landed yet: each reports failure.
#include "install/install_flow.h"

namespace install {

// Returns at once without touching the session, so its flags and texts keep the values they had.
unsigned AsyncGetCbsInfoThreadFunc(InstallSession&) {
  return 0;
}
unsigned VerifyCrossEndIdThreadFunc(InstallSession&) {
  return 0;
}
unsigned GetSubProgramInfoThreadFunc(InstallSession&) {
  return 0;
}

// Hands back the edit's text exactly as typed; the product name is not appended.
std::string installFolderFromEdit(InstallSession&, InstallView& view) {
  return view.pathEditText();
}
// -1 is the value for a cancelled choice, so the caller sees that no folder was taken.
int chooseFolder(InstallSession&, InstallView&) {
  return -1;
}
bool updateSpaceLabels(InstallSession&, InstallView&, const std::string&) {
  return false;
}
bool hasEnoughSpace(InstallSession&, InstallView&) {
  return false;
}
bool isPendingRename(const std::string&) {
  return false;
}
bool installFolderChecks(InstallSession&, InstallView&) {
  return false;
}
bool AppIsRunning(InstallSession&, InstallView&) {
  return false;
}
int stopProductService(InstallSession&) {
  return 0;
}

// Reports failure straight away, without a download or any change to the view.
int InstallThreadFunc(InstallSession&, InstallView&) {
  return -1;
}
void startInstallWorker(InstallSession&, InstallView&) {}
void showFailPage(InstallSession&, InstallView&) {}

// An empty string is the agreed answer for a program that was not found.
std::string launchTarget(InstallSession&, InstallView&) {
  return {};
}
void startClick(InstallSession&, InstallView&) {}
void StartWindow(InstallSession&, InstallView&) {}
int waitingLaunch(const std::string&, int) {
  return -1;
}

bool deleteDownloadedPackage(InstallSession&) {
  return false;
}

}  // namespace install
