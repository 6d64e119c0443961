// Setting up the main window once its layout is built: controls, product configuration, log,
// background threads, start-up events and the interface language.
#include <cstdio>

#include "config/number_text.h"
#include "install/download_cache.h"
#include "install/url_selection.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "telemetry/privacy/usage_consent.h"
#include "telemetry/probes/system_probes.h"
#include "ui/carousel.h"
#include "ui/country_table.h"
#include "ui/event_sink.h"
#include "ui/install_ui_main_wnd.h"
#include "ui/language.h"
#include "ui/process_values.h"

namespace {

constexpr const char* kFirstRunKey = "SOFTWARE\\Corvane\\Downloader2.5.0";
constexpr const char* kFirstRunValue = "GA_PC";
constexpr kit::Color kDisabledTextWhite = 0xFFFFFFFF;

bool isSpecialProduct(int downloaderId) {
  return downloaderId == 277 || downloaderId == 278;
}

}  // namespace

std::string InstallUIMainWnd::labelText(const char* name) const {
  kit::Control* label = findControl(name);
  return label ? label->text() : std::string();
}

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

void InstallUIMainWnd::readConfiguration(int& siteId, int& languageId, std::string& softwareName,
                                         std::string& extraDownloadUrl) {
  downloaderId = numbertext::textToInt(labelText("Downloader_id"));
  siteId = numbertext::textToInt(labelText("Site_id"));
  languageId = numbertext::textToInt(labelText("Language_id"));
  gifDuration = numbertext::textToInt(labelText("Gif_duration"));
  needStartFlag = numbertext::textToInt(labelText("NeedStart_flag"));
  adminFlag = numbertext::textToInt(labelText("admin_flag"));
  softwareName = labelText("Software_name");
  extraDownloadUrl = labelText("Extra_download_url");
  productUrlIndex = -1;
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

  int siteId = 0;
  int languageId = 0;
  std::string softwareName;
  std::string extraDownloadUrl;
  readConfiguration(siteId, languageId, softwareName, extraDownloadUrl);
  configuration = std::make_unique<CConfigure>(downloaderId, languageId, siteId);
  configurationLabels = [this](const std::string& name) -> std::optional<std::string> {
    kit::Control* label = findControl(name);
    if (!label) return std::nullopt;
    return label->text();
  };
  setStartStamp(logsetup::runStampNow());

  std::string programFiles =
      probes_.programFilesFolder ? probes_.programFilesFolder() : platform::programFilesFolder();
  setDefaultInstallParent(programFiles.empty() ? std::string() : programFiles + "/Corvane");
  if (pathEdit) pathEdit->setText(presets_.installFolder.value_or(defaultInstallParent()));

  std::string folder;
  std::string name;
  logsetup::logFolder(extraDownloadUrl, softwareName, folder, name);
  setLogFolder(folder);
  setProductName(name);
  if (!folder.empty()) {
    logsetup::configureLogging(logsetup::logFilePath(folder, extraDownloadUrl, startStamp()),
                               debugConsole());
  }
  install::removeOldDownloads(*this);
  bool freshDownloadFolder = false;
  std::string downloadFolder =
      install::runDownloadFolder(*this, extraDownloadUrl, name, &freshDownloadFolder);
  setDownloadFolder(std::move(downloadFolder), freshDownloadFolder);

  clearSubProgramUrlsAndPaths();
  std::vector<std::string> subProgramNames;
  if (isSpecialProduct(downloaderId)) subProgramNames = {"Sub Tool Alpha", "Sub Tool Beta"};
  setSubProgramNames(std::move(subProgramNames));
  startBackgroundThreads();
  carouselInterval = 7000;

  int width = 0;
  int height = 0;
  double scale = 1.0;
  kit::host().screenSize(native(), width, height, scale);
  WLOG << " Downloader version: " << probes::getFileVersion(platform::executablePath())
       << ", 64Bit: " << (probes::isWow64() ? "True" : "False");
  WLOG << " Screen: " << width << "*" << height << ", " << scale;
  WLOG << " Request For Product Config -- "
       << "[Downloader Id]: " << downloaderId.load() << " [Site Id]: " << siteId
       << " [Language Id]: " << languageId;

  uiEvents().setProductContext(siteId, softwareName, extraDownloadUrl,
                               isSpecialProduct(downloaderId));
  reportStartEvents(width, height);
  setIcon(kIconId);
  chooseLanguage();
  clickToShowTime_ = platform::tickCount64() - initStart_;
  uiEvents().reportEvent("Other", "ClickToShowTime", std::to_string(clickToShowTime_), false);
}

void InstallUIMainWnd::reportStartEvents(int width, int height) {
  UiEventSink& events = uiEvents();
  events.reportEvent("CrashRate", "Start", "", false);
  std::optional<std::string> seen = platform::readRegistryString(
      platform::RegistryHive::LocalMachine, kFirstRunKey, kFirstRunValue);
  if (!seen || seen->empty()) {
    events.reportEvent("PC", "SysOS",
                       probes::getOsName() + (probes::isWow64() ? " 64bit" : " 32bit"), false);
    events.reportEvent("PC", "SysLanguage", probes::getLocaleName(), false);
    events.reportEvent("PC", "SysScreenResolution",
                       std::to_string(width) + "*" + std::to_string(height), false);
    platform::writeRegistryString(platform::RegistryHive::LocalMachine, kFirstRunKey,
                                  kFirstRunValue, "1");
  }
  events.reportEvent("Download", "1.Launch", "", false);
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
