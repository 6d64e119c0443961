// What the install flow needs from the front end that shows it: the main window, or the
// silent terminal front end. Every operation may be called from any thread; a window
// marshals the calls onto its UI thread (and waits where a result is needed).
#pragma once

#include <optional>
#include <string>

namespace install {

// Kinds of the program's own message box; the box answers 1 (first button) or 2.
enum MessageKind : int {
  MsgReplace = 0,
  MsgQuit = 1,
  MsgCancel = 2,
  MsgAppExist = 3,
  MsgPathError = 4,
  MsgNetFramework = 5,
  MsgInstallRunTimeOut = 6,
  MsgMd5Fail = 7,
  MsgUrlFail = 8,
  MsgInternetFail = 9,
  MsgInternetTimeout = 10,
  MsgNoEnoughSpace = 11,
  MsgClickShortcut = 12,
};

// What the flow is doing, for front ends without the window's progress texts.
enum class InstallPhase { download, verify, install, done, failed };

// Name of a phase as front ends and their tests show it.
constexpr const char* phaseName(InstallPhase phase) {
  switch (phase) {
    case InstallPhase::download:
      return "download";
    case InstallPhase::verify:
      return "verify";
    case InstallPhase::install:
      return "install";
    case InstallPhase::done:
      return "done";
    case InstallPhase::failed:
      return "failed";
  }
  return "";
}

// A user name and password a proxy asked for; kept in memory for the run only.
struct ProxyCredentials {
  std::string user;
  std::string password;
};

class InstallView {
 public:
  virtual ~InstallView() = default;

  // Asks the user with the program's message box of that kind; blocks the caller until
  // answered: 1 for the first button, 2 for the second or for closing the box.
  virtual int ask(MessageKind kind) = 0;
  // Plain OK box with that text (the product could not be started).
  virtual void showPlainMessage(std::string text) = 0;
  // Progress label (the window's progress format with percent) and bar (percent truncated).
  virtual void setProgress(double percent) = 0;
  // The bar alone.
  virtual void setProgressBar(int percent) = 0;
  virtual void setPhase(InstallPhase phase) = 0;

  // The text of the installation path edit.
  virtual std::string pathEditText() = 0;
  virtual void setPathEditText(std::string text) = 0;
  // Folder dialog; nothing when the user cancelled.
  virtual std::optional<std::string> askFolder() = 0;
  // The two space labels: free space in GB, and the product size text of the configuration.
  virtual void setSpaceFree(float gigabytes) = 0;
  virtual void setSpaceNeed(std::string productSize) = 0;

  // Running page: main tabs page 1, page layout page 1 (finish), close button enabled.
  virtual void showRunningPages() = 0;
  // The controls of the failure page: "finish_label" text, the three failure controls
  // shown, "start_app" enabled with the "retry_btn" text and shown, "text_startshortcut"
  // hidden.
  virtual void showFailControls() = 0;
  virtual void enableCloseButton() = 0;
  // The window's half of every end shown to the user: carousel timer killed, main tabs
  // page 0, UM_RESTORE_WINDOW posted.
  virtual void endRun() = 0;
  // Finish page: "text_startshortcut" text, then "start_app" shown for flag 1 and
  // "text_startshortcut" shown for flag 0.
  virtual void setStartShortcutText(std::string text) = 0;
  virtual void showFinishControls(int needStartFlag) = 0;
  // Posts the quit message (after the product was started).
  virtual void quitApplication() = 0;

  // Text of key on page of the run's interface language file; empty when missing.
  virtual std::string uiText(std::string page, std::string key) = 0;
  // Hides the main window and shows the waiting window modally; the waiting window starts
  // the product with waitingLaunch (install_flow.h) and ends the process.
  virtual void showWaitingWindow(std::string commandLine) = 0;
  // The proxy ("10.1.2.3:3128") asks for a sign-in (again: rejected); blocks the caller until
  // answered. Nothing when the user cancelled, or where nobody can be asked (the default).
  virtual std::optional<ProxyCredentials> askProxySignIn(const std::string& /*proxy*/,
                                                         bool /*rejected*/) {
    return std::nullopt;
  }
};

}  // namespace install
