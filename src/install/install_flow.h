// Entry points of the install flow for its front ends (the main window, the silent terminal
// front end). Each takes the run's shared state and, where it shows something, the view.
// Thread routines return when done; the caller decides whether to detach them.
#pragma once

#include <string>

#include "install/install_outcome.h"
#include "install/install_session.h"
#include "install/install_view.h"

namespace install {

// --- Background threads started with the window ---------------------------------------

// Waits, runs the download-info query and parses its reply unless the install has started.
unsigned AsyncGetCbsInfoThreadFunc(InstallSession& session);
// Waits and asks the update server whether the cross-end id of the executable's name is
// valid; may clear crossEndIdValid.
unsigned VerifyCrossEndIdThreadFunc(InstallSession& session);
// For the products with sub-programs (sub_programs.h): fills their URLs and paths.
unsigned GetSubProgramInfoThreadFunc(InstallSession& session);

// --- Checks before the installation (UI thread) ---------------------------------------

// The path edit's text, with the product name appended when it does not contain it.
std::string installFolderFromEdit(InstallSession& session, InstallView& view);
// The browse button: 0 when a folder was taken, -1 when cancelled.
int chooseFolder(InstallSession& session, InstallView& view);
// Refreshes the space labels for folder; true when the free space could be read.
bool updateSpaceLabels(InstallSession& session, InstallView& view, const std::string& folder);
// More than 300 MiB available for the install folder; shows MsgNoEnoughSpace otherwise.
bool hasEnoughSpace(InstallSession& session, InstallView& view);
// True when folder is queued for removal at the next restart.
bool isPendingRename(const std::string& folder);
// Space, folder creation and pending-rename checks; on success stores installFolder and
// shows the running pages.
bool installFolderChecks(InstallSession& session, InstallView& view);
// True when the installation may go on (the product is not running).
bool AppIsRunning(InstallSession& session, InstallView& view);
// Stops the product's service when it has one: 0 done or none, 1..4 failures.
int stopProductService(InstallSession& session);

// --- The install worker ----------------------------------------------------------------

// The whole download, verification and installer run on the calling thread, and how it ended.
InstallOutcome runInstallation(InstallSession& session, InstallView& view);
// runInstallation's outcome as the window's worker answers it (flowResultOf): 1 after an app
// package, 0 after a finished installation, -1 after any other end.
int InstallThreadFunc(InstallSession& session, InstallView& view);
// Starts InstallThreadFunc on a detached thread of its own.
void startInstallWorker(InstallSession& session, InstallView& view);
// The failure page: event "8.DownFail" and the view's failure controls.
void showFailPage(InstallSession& session, InstallView& view);

// --- Finish and launch (UI thread) -------------------------------------------------------

// Full path of the installed product's program, empty when not found.
std::string launchTarget(InstallSession& session, InstallView& view);
// The same below installFolder (the configuration's program name, in the folder or a folder
// below it); empty before the configuration is loaded.
std::string findInstalledProgram(InstallSession& session, const std::string& installFolder);
// The "start_app" click on the finish page: starts the product (or shows the app package
// in the file manager).
void startClick(InstallSession& session, InstallView& view);
// Starts the product and ends the installer, or hands over to the waiting window.
void StartWindow(InstallSession& session, InstallView& view);
// The waiting window's launch: 0 when the product was started, -1 otherwise. The waiting
// window shows the ClickShortcutToLaunchText box on -1, then sends "CrashRate"/"Close".
int waitingLaunch(const std::string& commandLine, int adminFlag);

// UM_DELETE_PACKAGE: removes the downloaded installer and its task file.
bool deleteDownloadedPackage(InstallSession& session);

}  // namespace install
