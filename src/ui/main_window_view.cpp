// The install flow's view of the main window. The flow calls from its worker thread as well
// as from the UI thread: controls are changed on the UI thread only (posted, or waited for
// where an answer is needed).
#include <thread>

#include "install/install_flow.h"
#include "platform/clock.h"
#include "program/program_skin.h"
#include "ui/event_sink.h"
#include "ui/format_text.h"
#include "ui/install_ui_main_wnd.h"
#include "ui/message_box_wnd.h"
#include "ui/waiting_window.h"

int InstallUIMainWnd::ask(install::MessageKind kind) {
  return ShowMessageBox(kind);
}

void InstallUIMainWnd::showPlainMessage(std::string text) {
  MessageBoxWnd::showPlain(text, languageIndex, this);
}

void InstallUIMainWnd::setProgress(double percent) {
  kit::postToUiThread([this, percent] {
    if (progressLabel) progressLabel->setText(formatWithNumber(progressFormat, percent));
    lastPercent = static_cast<int>(percent);
    if (progressBar) progressBar->setValue(lastPercent);
  });
}

// Unlike setProgress this changes the bar at once, so it belongs on the UI thread. The label and
// lastPercent keep their values.
void InstallUIMainWnd::setProgressBar(int percent) {
  if (progressBar) progressBar->setValue(percent);
}

// The window shows nothing for a change of phase, so the flow's call is accepted and ignored.
void InstallUIMainWnd::setPhase(install::InstallPhase) {}

std::string InstallUIMainWnd::pathEditText() {
  return pathEdit ? pathEdit->text() : std::string();
}

void InstallUIMainWnd::setPathEditText(std::string text) {
  if (pathEdit) pathEdit->setText(text);
}

std::optional<std::string> InstallUIMainWnd::askFolder() {
  // The leading :: is needed because the member languageText hides the free function of that name,
  // which takes the language index as well.
  return chooseFolder(::languageText("install_page", "install_path_text", languageIndex),
                      pathEditText());
}

void InstallUIMainWnd::setSpaceFree(float gigabytes) {
  // Stored at once, outside the posted call, so that applyLanguage can fill the label again in
  // another language.
  freeSpaceGb = gigabytes;
  kit::postToUiThread([this, gigabytes] {
    if (spaceFreeLabel)
      spaceFreeLabel->setText(formatWithNumber(spaceFreeFormat, static_cast<double>(gigabytes)));
  });
}

// The size is copied into the posted call but not kept. When the language changes, applyLanguage
// takes it from the ProductSize label instead.
void InstallUIMainWnd::setSpaceNeed(std::string productSize) {
  kit::postToUiThread([this, productSize] {
    if (spaceNeedLabel) spaceNeedLabel->setText(formatWithText(spaceNeedFormat, productSize));
  });
}

void InstallUIMainWnd::showRunningPages() {
  if (mainTabs) mainTabs->selectItem(1);
  if (pageTabs) pageTabs->selectItem(1);
  enableCloseButton();
  announcePage({});
}

void InstallUIMainWnd::showFailControls() {
  // "Cancel the installation?" no longer asks anything once the installation has ended.
  MessageBoxWnd::closeOpenAsNo(MsgCancel);
  if (kit::Control* finish = findControl("finish_label"))
    finish->setText("Install failed, please install again!");
  for (kit::Control* control : {failRetryText, failAdviceText, warningImage})
    if (control) control->setVisible(true);
  if (startButton) {
    startButton->setEnabled(true);
    startButton->setText(::languageText("install_page", "retry_btn", languageIndex));
    startButton->setVisible(true);
  }
  if (startShortcutText) startShortcutText->setVisible(false);
  if (failRetryText) announcePage(failRetryText->text());
}

void InstallUIMainWnd::enableCloseButton() {
  if (closeButton) closeButton->setEnabled(true);
}

// The carousel and transition timers stop before the first tab comes back. Restoring the window is
// posted, so it happens after this call returns.
void InstallUIMainWnd::endRun() {
  killTimer(kCarouselTimer);
  killTimer(kTransitionTimer);
  if (mainTabs) mainTabs->selectItem(0);
  postMessage(UM_RESTORE_WINDOW);
}

void InstallUIMainWnd::setStartShortcutText(std::string text) {
  if (startShortcutText) startShortcutText->setText(text);
}

void InstallUIMainWnd::showFinishControls(int flag) {
  MessageBoxWnd::closeOpenAsNo(MsgCancel);
  if (startButton) startButton->setVisible(flag == 1);
  if (startShortcutText) startShortcutText->setVisible(flag == 0);
  announcePage(::languageText("install_page", "finish_label", languageIndex));
}

void InstallUIMainWnd::quitApplication() {
  kit::postQuitMessage(0);
}

std::string InstallUIMainWnd::uiText(std::string page, std::string key) {
  return ::languageText(page, key, languageIndex);
}

void InstallUIMainWnd::showWaitingWindow(std::string commandLine) {
  // The call waits for the UI thread, which is why commandLine can be captured by reference.
  kit::callOnUiThread([this, &commandLine] {
    showWindow(false);
    std::string version = configuration ? configuration->softwareVersion : std::string();
    // Lives until the process ends from its launch thread.
    auto* waiting =
        new CAlientWnd(adminFlag, commandLine, version, productName(), gifDuration, languageIndex);
    waiting->setDeleteOnFinalMessage(true);
    // The callback captures nothing and works only with the window passed in, so it does not
    // depend on the main window.
    waiting->setWaitingLaunch([](CAlientWnd& window) {
      int result = install::waitingLaunch(window.commandLine(), window.adminFlag());
      // A nonzero result asks the user to start the program from its shortcut. On 0 the waiting
      // window stays for its waiting time, given in seconds: 3 becomes 3000 milliseconds.
      if (result != 0) {
        MessageBoxWnd::showPlain(
            ::languageText("message_page", "ClickShortcutToLaunchText", window.languageIndex()),
            window.languageIndex(), &window);
      } else {
        platform::sleepMilliseconds(static_cast<std::uint32_t>(window.waitingTime()) * 1000u);
      }
      uiEvents().reportEvent("CrashRate", "Close", "", true);
      // Posted last, once the message or the wait is over and the close event has been reported.
      window.postMessage(CAlientWnd::kLaunchFinished);
    });
    waiting->run();
  });
}
