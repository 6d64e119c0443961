// The installer's main window: built from "InstallMainWnd.xml", set up by InitWindow, and
// the object the install flow and its threads share their fields with.
//
// Threads: the window and its controls live on the UI thread. Fields other threads write are
// atomics or guarded; calls from workers are carried to the UI thread by the toolkit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/configure.h"
#include "install/install_session.h"
#include "install/install_view.h"
#include "ui/kit/kit.h"

class FeatureCarousel;

class InstallUIMainWnd : public kit::WindowImplBase,
                         public install::InstallSession,
                         public install::InstallView {
 public:
  // Window messages (WM_USER + 1 to + 4).
  static constexpr unsigned UM_SHOW_SETTING_LINKS = kit::kMsgUser + 1;
  static constexpr unsigned UM_RESTORE_WINDOW = kit::kMsgUser + 2;
  static constexpr unsigned UM_QUIT_APP = kit::kMsgUser + 3;
  static constexpr unsigned UM_DELETE_PACKAGE = kit::kMsgUser + 4;
  // Timers: the carousel's slide period, and the steps of one scroll between slides.
  static constexpr unsigned kCarouselTimer = 2000;
  static constexpr unsigned kTransitionTimer = 2001;
  static constexpr int kTransitionStepMs = 50;
  static constexpr int kWindowWidth = 650;
  static constexpr int kCollapsedHeight = 360;
  static constexpr int kExpandedHeight = 560;
  static constexpr int kIconId = 143;
  static constexpr int kSlideWidth = 650;
  static constexpr int kSlideHeight = 300;

  InstallUIMainWnd();
  ~InstallUIMainWnd() override;

  // ---- window class slots ----
  std::string windowClassName() const override;
  std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
  void onFinalMessage() override;
  void InitWindow() override;
  void OnClick(kit::TNotifyUI& msg) override;
  std::string skinFile() const override { return "InstallMainWnd.xml"; }
  bool keyFilter(int key) override;
  bool strictLayout() const override { return true; }
  std::intptr_t onSysCommand(unsigned command, bool& handled) override;
  void onCloseRequest() override;
  void Notify(kit::TNotifyUI& msg) override;

  // ---- operations ----
  // 0 when the installation started, -1 when a check refused it.
  int startInstallation();
  void closeWindow();
  void applyLanguage();
  // Shows message box `kind` modally (from any thread; a worker waits for the answer).
  // 1 for the first button, 2 for closing or the second.
  int ShowMessageBox(int kind);
  void startCarousel();
  // Brings the window to the front (a later start of the program asked for it).
  void bringToFront();
  // The window deletes itself once destroyed (the program's own window; tests keep theirs).
  void setDeleteOnFinalMessage(bool on) { deleteOnFinalMessage_ = on; }
  // The carousel asks the window for 0: the frame count, 1: slide width, 2: slide height.
  int carouselNumber(int which) const;
  int currentHeight() const;

  // What InitWindow asks the system; tests answer for it.
  struct Probes {
    std::function<unsigned()> uiLanguageId;
    std::function<std::string()> programFilesFolder;
    // The download-info, cross-end and sub-program queries and the install worker (off for
    // windows that tests destroy while such a thread would still use them).
    bool startThreads = true;
  };
  void setProbes(Probes probes) { probes_ = std::move(probes); }
  // What the command line presets (--dir, --lang); set before create.
  struct Presets {
    std::optional<std::string> installFolder;  // the folder field's text
    std::optional<int> languageIndex;          // the language choice, when the skin offers it
  };
  void setPresets(Presets presets) { presets_ = std::move(presets); }
  std::uint64_t clickToShowTime() const { return clickToShowTime_; }

  // ---- controls (null when the skin has no control of that name) ----
  kit::Control* minButton = nullptr;
  kit::Control* closeButton = nullptr;
  std::unique_ptr<FeatureCarousel> carousel;
  kit::TabLayout* mainTabs = nullptr;
  kit::Edit* pathEdit = nullptr;
  kit::Progress* progressBar = nullptr;
  kit::Control* progressLabel = nullptr;
  kit::Control* spaceNeedLabel = nullptr;
  kit::Control* spaceFreeLabel = nullptr;
  kit::Control* settingButton = nullptr;
  kit::Control* licenseLink = nullptr;
  kit::CheckBox* licenseCheck = nullptr;
  kit::CheckBox* improvementCheck = nullptr;
  kit::TabLayout* settingTabs = nullptr;
  kit::TabLayout* pageTabs = nullptr;
  kit::Control* installButton = nullptr;
  kit::Control* licenseText = nullptr;
  kit::Control* licenseTextLayout = nullptr;
  kit::Combo* languageCombo = nullptr;
  kit::Control* failRetryText = nullptr;
  kit::Control* failAdviceText = nullptr;
  kit::Control* startShortcutText = nullptr;
  kit::Control* warningImage = nullptr;
  kit::Control* startButton = nullptr;
  kit::Control* languageLabel = nullptr;
  kit::Control* pathLabel = nullptr;
  kit::Control* browseButton = nullptr;
  kit::Control* imagePlay = nullptr;
  kit::Control* background = nullptr;
  std::vector<kit::Option*> dots;

  // ---- window state (UI thread) ----
  int currentFrame = 0;
  std::string progressFormat;
  std::string spaceNeedFormat;
  std::string spaceFreeFormat;
  int lastPercent = 0;
  int frameCount = 0;
  int carouselInterval = 7000;
  bool settingPanelOpen = false;
  bool linkPanelOpen = false;

  // ---- the view of the install flow (any thread; carried to the UI thread) ----
  int ask(install::MessageKind kind) override;
  // The proxy sign-in window (proxy_sign_in_window.cpp).
  std::optional<install::ProxyCredentials> askProxySignIn(const std::string& proxy,
                                                          bool rejected) override;
  void showPlainMessage(std::string text) override;
  void setProgress(double percent) override;
  void setProgressBar(int percent) override;
  void setPhase(install::InstallPhase phase) override;
  std::string pathEditText() override;
  void setPathEditText(std::string text) override;
  std::optional<std::string> askFolder() override;
  void setSpaceFree(float gigabytes) override;
  void setSpaceNeed(std::string productSize) override;
  void showRunningPages() override;
  void showFailControls() override;
  void enableCloseButton() override;
  void endRun() override;
  void setStartShortcutText(std::string text) override;
  void showFinishControls(int needStartFlag) override;
  void quitApplication() override;
  std::string uiText(std::string page, std::string key) override;
  void showWaitingWindow(std::string commandLine) override;

 private:
  void findControls();
  void chooseLanguage();
  void onItemSelect(kit::TNotifyUI& msg);
  void onSelectChanged(kit::TNotifyUI& msg);
  void onLink(kit::TNotifyUI& msg);
  void installClick();
  void retryClick();
  void startClick();
  void settingsClick();
  void licenseCheckClick();
  void openAdviceLink();
  void setWindowHeight(int height);
  void restoreWindow();
  void quitFromMessage();
  void carouselTick();
  void showSlidePicture(const std::string& name);
  std::string labelText(const char* name) const;
  bool failControlsShown() const;
  // The window's half of a run that the checks let start: pages, texts, worker, carousel.
  void beginRun();
  // The install flow's part of the window (install flow entry points).
  void startInstallWorker();
  void startBackgroundThreads();
  void startSubProgramQuery();
  void chooseInstallFolder();
  void deleteDownloadedPackage();
  // What assistive technologies are told (main_window_access.cpp).
  void describeForAccessibility();
  void describeSlide();
  void updateExpandedStates(int height);
  // Moves the focus to the page's button (the page change a screen reader hears); a page
  // without one says `text` instead.
  void announcePage(const std::string& text);
  // The control that has the focus when its page appears: Install Now, the running page's
  // hide button, Start Now or Try Again. False when the page shows none.
  bool focusPageDefault();
  kit::Control* pageDefaultControl() const;
  static std::string progressName(const std::string& format);
  // Collapses the licence or the settings; false when neither is open.
  bool collapsePanel();

  Probes probes_;
  Presets presets_;
  std::uint64_t initStart_ = 0;
  std::uint64_t clickToShowTime_ = 0;
  bool deleteOnFinalMessage_ = false;
};
