// What the main window does on clicks, links, its own window messages, timers, keys and the
// system close.
#include "config/configure.h"
#include "install/install_click.h"
#include "log/log.h"
#include "program/language.h"
#include "program/program_skin.h"
#include "ui/carousel.h"
#include "ui/event_sink.h"
#include "ui/format_text.h"
#include "ui/install_ui_main_wnd.h"
#include "ui/open_url.h"
#include "ui/process_values.h"

namespace {

// A cached pointer decides alone; the name counts only when there is none. Another control that
// happens to have the same name is therefore not taken for the cached one.
bool isNamed(const kit::Control* sender, const kit::Control* cached, const char* name) {
  if (!sender) return false;
  if (cached) return sender == cached;
  return sender->name() == name;
}

}  // namespace

InstallUIMainWnd::InstallUIMainWnd() {
  setNotifyHandler("headerclick", [](kit::TNotifyUI&) {});
  setNotifyHandler("itemselect", [this](kit::TNotifyUI& msg) { onItemSelect(msg); });
  setNotifyHandler("selectchanged", [this](kit::TNotifyUI& msg) { onSelectChanged(msg); });
}

InstallUIMainWnd::~InstallUIMainWnd() {
  // Clears the pointer only if it still names this window, so one that has since been set to
  // another window survives.
  if (mainWindowPointer() == this) setMainWindowPointer(nullptr);
}

std::string InstallUIMainWnd::windowClassName() const {
  std::string name = mainWindowClassName();
  return name.empty() ? "CV_UI_Frame" : name;
}

void InstallUIMainWnd::onFinalMessage() {
  // No member may be touched after this, since the object may be gone.
  if (deleteOnFinalMessage_) delete this;
}

// Escape closes an open language list only, otherwise the licence or the settings when one
// is open; it never reaches a control.
bool InstallUIMainWnd::keyFilter(int key) {
  if (key != kit::kKeyEscape) return false;
  if (languageCombo && languageCombo->isDropped()) {
    languageCombo->closeDrop();
    return true;
  }
  collapsePanel();
  return true;
}

bool InstallUIMainWnd::collapsePanel() {
  if (currentHeight() <= kCollapsedHeight) return false;
  bool licenceShown = settingTabs && settingTabs->currentSel() == 0;
  setWindowHeight(kCollapsedHeight);
  settingPanelOpen = false;
  linkPanelOpen = false;
  // The focus stays on something shown: the control that opens what closed.
  kit::Control* inside = core()->focusedControl();
  while (inside && inside != settingTabs) inside = inside->parent();
  kit::Control* opener = licenceShown ? licenseLink : settingButton;
  if (inside && opener) core()->requestFocus(opener);
  return true;
}

// Closing from the keyboard (Alt+F4) or the window manager asks as the close button does.
void InstallUIMainWnd::onCloseRequest() {
  closeWindow();
}

// Unlike onCloseRequest, this closes without asking. Any other command is left to the caller with
// handled false.
std::intptr_t InstallUIMainWnd::onSysCommand(unsigned command, bool& handled) {
  handled = false;
  if (command == kit::kScClose) {
    uiEvents().reportEvent("CrashRate", "Close", "", true);
    kit::postQuitMessage(0);
    handled = true;
  }
  return 0;
}

std::intptr_t InstallUIMainWnd::handleMessage(unsigned message, std::uintptr_t wParam,
                                              std::intptr_t lParam) {
  // Each case ends in break, not return, so the base class sees these messages too.
  switch (message) {
    case UM_SHOW_SETTING_LINKS:
      if (settingButton) settingButton->setVisible(true);
      if (licenseLink) licenseLink->setVisible(true);
      break;
    case UM_RESTORE_WINDOW:
      restoreWindow();
      break;
    case UM_QUIT_APP:
      quitFromMessage();
      break;
    case UM_DELETE_PACKAGE:
      deleteDownloadedPackage();
      break;
    case kit::kMsgTimer:
      if (wParam == kCarouselTimer) {
        // This only selects the next dot; the slide itself changes in onSelectChanged.
        carouselTick();
      } else if (wParam == kTransitionTimer) {
        // The step is advanced before drawing, so the last picture is still shown before the timer
        // stops. Without a carousel, more is false and the timer ends as well.
        bool more = carousel && carousel->advanceTransition();
        if (carousel) showSlidePicture(carousel->currentImage());
        if (!more) killTimer(kTransitionTimer);
      }
      break;
    default:
      break;
  }
  return kit::WindowImplBase::handleMessage(message, wParam, lParam);
}

void InstallUIMainWnd::quitFromMessage() {
  uiEvents().reportEvent("CrashRate", "Close", "", true);
  kit::postQuitMessage(0);
}

void InstallUIMainWnd::restoreWindow() {
  showWindow(true, true);
  if (isMinimized()) restore();
  kit::Rect now = windowRect();
  setWindowRect({now.left, now.top, now.left + kWindowWidth, now.top + kCollapsedHeight});
  centerWindow();
  // The run's end took the running page, and the focus with it: the end page's button gets it.
  if (!core()->focusedControl()) focusPageDefault();
}

void InstallUIMainWnd::bringToFront() {
  if (isMinimized()) restore();
  showWindow(true, true);
}

int InstallUIMainWnd::currentHeight() const {
  return windowRect().height();
}

void InstallUIMainWnd::setWindowHeight(int height) {
  kit::Rect now = windowRect();
  setWindowRect({now.left, now.top, now.right, now.top + height});
  // The new height is handed on instead of being read back from the window. updateExpandedStates
  // also looks at the selected tab, so a tab chosen before this call is the one it reports.
  updateExpandedStates(height);
}

void InstallUIMainWnd::Notify(kit::TNotifyUI& msg) {
  if (msg.type == "link") onLink(msg);
  // The base class gets every notification, links included.
  kit::WindowImplBase::Notify(msg);
}

// The first matching branch wins. Controls held in a member are compared through isNamed, the
// others by name alone.
void InstallUIMainWnd::OnClick(kit::TNotifyUI& msg) {
  kit::Control* sender = msg.sender;
  if (!sender) return;
  if (isNamed(sender, closeButton, "closebtn")) {
    closeWindow();
  } else if (isNamed(sender, minButton, "minbtn")) {
    uiEvents().reportNumberedEvent(11520, "ClickHide", false, "", "DownloaderInfo");
    sendMessage(kit::kMsgSysCommand, kit::kScMinimize);
  } else if (sender->name() == "install_minbtn") {
    sendMessage(kit::kMsgSysCommand, kit::kScMinimize);
  } else if (sender->name() == "install_closebtn") {
    closeWindow();
  } else if (sender->name() == "step_last") {
    // Going back to the first tab leaves the slides, so the timer that changes them is stopped.
    killTimer(kCarouselTimer);
    if (mainTabs) mainTabs->selectItem(0);
  } else if (isNamed(sender, installButton, "install_btn")) {
    installClick();
  } else if (sender->name() == "finish_btn") {
    quitFromMessage();
  } else if (isNamed(sender, browseButton, "browser_btn")) {
    uiEvents().reportNumberedEvent(11518, "ClickBrowse", false, "", "DownloaderInfo");
    chooseInstallFolder();
  } else if (sender->name() == "cancel_btn") {
    closeWindow();
  } else if (isNamed(sender, licenseCheck, "license_checkbox")) {
    licenseCheckClick();
  } else if (isNamed(sender, startButton, "start_app")) {
    // One button serves two purposes: while the failure texts are on show it retries, otherwise it
    // starts the program.
    if (failControlsShown()) {
      retryClick();
    } else {
      startClick();
    }
  } else if (isNamed(sender, settingButton, "install_setting")) {
    settingsClick();
  }
}

// All three controls must exist and be visible. startInstallation hides them, which also turns the
// start button back from retrying to starting.
bool InstallUIMainWnd::failControlsShown() const {
  return failRetryText && failAdviceText && warningImage && failRetryText->isVisible() &&
         failAdviceText->isVisible() && warningImage->isVisible();
}

void InstallUIMainWnd::licenseCheckClick() {
  // The box still shows its old state: the click toggles it afterwards.
  if (licenseCheck->isSelected()) {
    // The box was ticked, so this click withdraws the consent and the install button stays
    // disabled until it is ticked again.
    uiEvents().reportNumberedEvent(11510, "DisagreeTermsService", false, "", "DownloaderInfo00");
    if (installButton) installButton->setEnabled(false);
  } else {
    uiEvents().reportNumberedEvent(11510, "AgreeProxy", false, "", "DownloaderInfo");
    if (installButton) installButton->setEnabled(true);
  }
}

void InstallUIMainWnd::installClick() {
  install::InstallChoices choices;
  choices.usageStatistics = improvementCheck && improvementCheck->isSelected();
  choices.languageName = setLanguageName(languageIndex);
  // A skin without the field keeps the proposed folder.
  choices.folderText = pathEdit ? pathEdit->text() : defaultInstallParent();
  install::reportInstallClick(*this, uiEvents(), choices);
  startInstallation();
}

int InstallUIMainWnd::startInstallation() {
  if (!install::checksBeforeInstallation(*this, *this)) return -1;
  beginRun();
  return 0;
}

void InstallUIMainWnd::beginRun() {
  // A new run can be cancelled again: closing it asks, whatever an earlier run ended with.
  closeMode = 2;
  kit::Rect now = windowRect();
  setWindowRect({now.left, now.top, now.left + kWindowWidth, now.top + kCollapsedHeight});
  centerWindow();
  if (progressLabel) progressLabel->setText(formatWithNumber(progressFormat, 0.0));
  for (kit::Control* control : {failRetryText, failAdviceText, warningImage})
    if (control) control->setVisible(false);
  if (startButton) startButton->setText(::languageText("install_page", "start_app", languageIndex));
  startInstallWorker();
  if (background) background->setBkImage("skin/backgroud_complete.png");
  startCarousel();
}

void InstallUIMainWnd::retryClick() {
  WLOG << " User click try again button to retry";
  // retryFlag is set only after this report, so the first click is reported as "First" and later
  // ones as "Retry". openAdviceLink reads the same flag.
  uiEvents().reportEvent("Download", "8-1.ClickTryAgain", retryFlag ? "Retry" : "First", false);
  retryFlag = true;
  if (progressBar) progressBar->setValue(0);
  startSubProgramQuery();
  startInstallation();
}

// Three cases: a closed panel opens on tab 1, the settings; an open one already on tab 1 closes;
// an open one on another tab switches to tab 1 and stays open. Only the two that show the settings
// are reported.
void InstallUIMainWnd::settingsClick() {
  if (!settingTabs) return;
  if (!settingPanelOpen) {
    uiEvents().reportNumberedEvent(11511, "DownloadSetting", false, "", "DownloaderInfo00");
    settingTabs->selectItem(1);
    setWindowHeight(kExpandedHeight);
    settingPanelOpen = true;
  } else if (settingTabs->currentSel() == 1) {
    setWindowHeight(kCollapsedHeight);
    settingPanelOpen = false;
  } else {
    uiEvents().reportNumberedEvent(11511, "DownloadSetting", false, "", "DownloaderInfo00");
    setWindowHeight(kExpandedHeight);
    settingTabs->selectItem(1);
  }
}

// Works like settingsClick but with linkPanelOpen. Tab 1 holds the settings and tab 0 the licence.
// A link to the tab on show closes the panel, and a link to the other one switches without
// closing.
void InstallUIMainWnd::onLink(kit::TNotifyUI& msg) {
  kit::Control* sender = msg.sender;
  if (!sender) return;
  if (isNamed(sender, settingButton, "install_setting")) {
    if (!settingTabs) return;
    if (linkPanelOpen && settingTabs->currentSel() == 1) {
      setWindowHeight(kCollapsedHeight);
      linkPanelOpen = false;
    } else if (linkPanelOpen) {
      setWindowHeight(kExpandedHeight);
      settingTabs->selectItem(1);
    } else {
      settingTabs->selectItem(1);
      setWindowHeight(kExpandedHeight);
      linkPanelOpen = true;
    }
  } else if (isNamed(sender, licenseLink, "license_link")) {
    if (!settingTabs) return;
    if (linkPanelOpen && settingTabs->currentSel() != 0) {
      settingTabs->selectItem(0);
      setWindowHeight(kExpandedHeight);
    } else if (linkPanelOpen) {
      setWindowHeight(kCollapsedHeight);
      linkPanelOpen = false;
    } else {
      settingTabs->selectItem(0);
      setWindowHeight(kExpandedHeight);
      linkPanelOpen = true;
    }
  } else if (isNamed(sender, failAdviceText, "text_fail_advice")) {
    openAdviceLink();
  }
}

void InstallUIMainWnd::openAdviceLink() {
  uiEvents().reportEvent("Download", "8-2.ClickInstallLink", retryFlag ? "Retry" : "First", false);
  std::string url = adviceUrl();
  if (url.empty() && configuration) {
    int type = configuration->downloaderType;
    for (const std::string& candidate : configuration->serviceUrls) {
      bool cdn = isContentDeliveryUrl(candidate);
      // Types 1 and 3 take the first address that is not a content delivery one, type 2 the first
      // that is. With any other type url stays empty and nothing is opened.
      if (((type == 1 || type == 3) && !cdn) || (type == 2 && cdn)) {
        url = candidate;
        break;
      }
    }
  }
  if (url.empty()) return;
  WLOG << " Open Advice Url: " << url;
  openUrl(url);
}

void InstallUIMainWnd::closeWindow() {
  // Mode 1 quits without a question. The window is hidden and the lock released before the quit
  // message is posted, so neither waits for the message loop to end. Any other mode only opens the
  // message box, which is given the mode.
  if (closeMode == 1) {
    showWindow(false);
    releaseSingleInstanceLock();
    uiEvents().reportEvent("CrashRate", "Close", "", true);
    uiEvents().reportNumberedEvent(11522, "CloseInstallCompleteWindow", false, "",
                                   "DownloaderInfo");
    kit::postQuitMessage(0);
    return;
  }
  uiEvents().reportNumberedEvent(11508, "CloseDownloadWindow", false, "", "DownloaderInfo");
  ShowMessageBox(closeMode);
}

void InstallUIMainWnd::onItemSelect(kit::TNotifyUI& msg) {
  if (!msg.sender || msg.sender != languageCombo) return;
  languageIndex = languageCombo->currentSel();
  // applyLanguage takes no argument, so languageIndex has to be set before it.
  applyLanguage();
}

void InstallUIMainWnd::onSelectChanged(kit::TNotifyUI& msg) {
  for (std::size_t k = 0; k < dots.size() && k < 5; ++k) {
    if (msg.sender != dots[k]) continue;
    // Setting the timer again gives the chosen slide a full interval, even if the dot was clicked
    // just before a tick.
    setTimer(kCarouselTimer, static_cast<unsigned>(carouselInterval));
    // Dots count from 0 and frames from 1, so dots[2] stands for frame 3.
    int target = static_cast<int>(k) + 1;
    if (carousel && carousel->beginTransition(currentFrame, target))
      setTimer(kTransitionTimer, kTransitionStepMs);
    // beginTransition needs the old frame and describeSlide the new one, so the assignment belongs
    // between them.
    currentFrame = target;
    describeSlide();
    return;
  }
}

void InstallUIMainWnd::carouselTick() {
  int c = currentFrame;
  // Frames count from 1, so the current frame used as an index is already the next dot: frame 1
  // selects dots[1]. With five dots, frame 5 fails the test and wraps to dots[0]; with three dots,
  // frame 3 does. currentFrame is not changed here but in onSelectChanged.
  if (c >= 0 && c <= 4 && static_cast<int>(dots.size()) > c) {
    dots[static_cast<std::size_t>(c)]->select(true);
  } else if (!dots.empty()) {
    dots[0]->select(true);
  }
}
