// Setting up the main window once its layout is built: controls, product configuration, log,
// background threads, start-up events and the interface language.
#include <cstdio>

#include "install/session_start.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "program/country_table.h"
#include "program/language.h"
#include "telemetry/privacy/usage_consent.h"
#include "ui/carousel.h"
#include "ui/event_sink.h"
#include "ui/install_ui_main_wnd.h"
#include "ui/process_values.h"

namespace {

constexpr kit::Color kDisabledTextWhite = 0xFFFFFFFF;

}  // namespace

// A missing label and an empty one both give an empty string. Use the configurationLabels lookup
// set in InitWindow where that difference matters.
std::string InstallUIMainWnd::labelText(const char* name) const {
  kit::Control* label = findControl(name);
  return label ? label->text() : std::string();
}

// The layout must be built before this runs. A pointer is null when the skin lacks the control, so
// test it before use.
void InstallUIMainWnd::findControls() {
  minButton = findControl("minbtn");
  closeButton = findControl("closebtn");
  mainTabs = findControl<kit::TabLayout>("main_tablayout");
  pathEdit = findControl<kit::Edit>("install_file_path_edit");
  progressBar = findControl<kit::Progress>("install_progress");
  progressLabel = findControl("install_label");
  spaceNeedLabel = findControl("space_need");
  spaceFreeLabel = findControl("space_free");
  settingButton = findControl("install_setting");
  licenseLink = findControl("license_link");
  licenseCheck = findControl<kit::CheckBox>("license_checkbox");
  improvementCheck = findControl<kit::CheckBox>("agree_improvement_checkbox");
  settingTabs = findControl<kit::TabLayout>("set_layout");
  pageTabs = findControl<kit::TabLayout>("page_layout");
  installButton = findControl("install_btn");
  licenseText = findControl("license_text");
  licenseTextLayout = findControl("license_text_layout");
  languageCombo = findControl<kit::Combo>("language_combox");
  failRetryText = findControl("text_fail_retry");
  failAdviceText = findControl("text_fail_advice");
  startShortcutText = findControl("text_startshortcut");
  warningImage = findControl("img_warning");
  startButton = findControl("start_app");
  languageLabel = findControl("select_language_text");
  pathLabel = findControl("install_path_text");
  browseButton = findControl("browser_btn");
  imagePlay = findControl("image_play");
  background = findControl("backgroudlayout");
}

void InstallUIMainWnd::InitWindow() {
  initStart_ = platform::tickCount64();
  installStarted = false;
  crossEndIdValid = true;
  retryFlag = false;

  // A slide counts when its picture is there and its header reads as one; the carousel
  // decodes the pictures when the installation starts, not while the window opens.
  frameCount = 0;
  std::shared_ptr<const kit::SkinArchive> skin = kit::resourceArchive(resourceId());
  for (int i = 1; skin; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "skin\\anima\\%d.png", i);
    std::optional<std::string> picture = skin->read(name);
    if (!picture || !kit::readImageHeader(*picture)) break;
    frameCount = i;
  }
  setDefaultDisabledTextColor(kDisabledTextWhite);
  findControls();
  // The box shows the answer the user gave last time (unchecked when this run is refused).
  if (improvementCheck)
    improvementCheck->select(UsageConsent::processWide()->improvementBoxChecked(), false);
  for (kit::Control* control : {failRetryText, failAdviceText, warningImage})
    if (control) control->setVisible(false);
  setAdviceUrl({});
  dots.clear();
  for (int i = 1;; ++i) {
    auto* dot = findControl<kit::Option>("image_play_option" + std::to_string(i));
    if (!dot) break;
    dots.push_back(dot);
  }

  const LabelLookup labels = [this](const std::string& name) -> std::optional<std::string> {
    kit::Control* label = findControl(name);
    if (!label) return std::nullopt;
    return label->text();
  };
  install::SessionStartOptions options;
  options.programFilesFolder =
      probes_.programFilesFolder ? probes_.programFilesFolder() : platform::programFilesFolder();
  options.logToStandardOutput = debugConsole();
  const install::ProductLabels product = install::startSession(*this, labels, options);
  if (pathEdit) pathEdit->setText(presets_.installFolder.value_or(defaultInstallParent()));
  startBackgroundThreads();
  carouselInterval = 7000;

  int width = 0;
  int height = 0;
  double scale = 1.0;
  kit::host().screenSize(native(), width, height, scale);
  install::reportStartUp(*this, uiEvents(), product, width, height, scale);
  setIcon(kIconId);
  chooseLanguage();
  clickToShowTime_ = platform::tickCount64() - initStart_;
  uiEvents().reportEvent("Other", "ClickToShowTime", std::to_string(clickToShowTime_), false);
}

void InstallUIMainWnd::chooseLanguage() {
  unsigned languageId = probes_.uiLanguageId ? probes_.uiLanguageId() : userInterfaceLanguageId();
  CountryChoice country = countryForLanguageId(languageId);
  uiEvents().reportNumberedEvent(11530, "Country", false, country.label, "DownloaderInfo00");

  int chosen = 0;
  if (languageCombo) {
    auto shown = [this](int index) {
      kit::Control* item = languageCombo->itemAt(index);
      return item && item->isVisible();
    };
    // A preset language the skin does not offer falls back to the user's, as any other would.
    if (presets_.languageIndex && shown(*presets_.languageIndex)) {
      chosen = *presets_.languageIndex;
    } else if (shown(country.languageIndex)) {
      chosen = country.languageIndex;
    } else if (shown(0)) {
      chosen = 0;
    } else {
      for (int i = 0; i < languageCombo->count(); ++i) {
        if (shown(i)) {
          chosen = i;
          break;
        }
      }
    }
  }
  languageIndex = chosen;
  // A change of item raises "itemselect", which applies the language at once.
  if (languageCombo) languageCombo->selectItem(chosen, false);
  applyLanguage();
  setWindowHeight(kCollapsedHeight);
}
