/*
 * Prepares a run from the product's labels and then reports its start. startSession fills the
 * session in an order where later steps use earlier results: the run's stamp names the log file,
 * and the product name found with the log folder goes into the download folder. reportStartUp
 * comes after it, because it logs through the log set up there and reads the session's downloader
 * id; it also takes the labels that startSession returned.
 */
#include "install/session_start.h"

#include "config/number_text.h"
#include "install/download_cache.h"
#include "install/sub_programs.h"
#include "install/url_selection.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "telemetry/probes/system_probes.h"

namespace install {

namespace {

constexpr const char* kFirstRunKey = "SOFTWARE\\Corvane\\Downloader2.5.0";
constexpr const char* kFirstRunValue = "GA_PC";

// An unset lookup and a missing label both give an empty text, so callers need not tell them
// apart.
std::string labelText(const LabelLookup& labels, const char* name) {
  return labels ? labels(name).value_or("") : std::string();
}

int labelNumber(const LabelLookup& labels, const char* name) {
  return numbertext::textToInt(labelText(labels, name));
}

}  // namespace

ProductLabels readProductLabels(const LabelLookup& labels) {
  return {labelNumber(labels, "Downloader_id"), labelNumber(labels, "Site_id"),
          labelNumber(labels, "Language_id"), labelText(labels, "Software_name"),
          labelText(labels, "Extra_download_url")};
}

ProductLabels startSession(InstallSession& session, const LabelLookup& labels,
                           const SessionStartOptions& options) {
  const ProductLabels product = readProductLabels(labels);
  session.downloaderId = product.downloaderId;
  session.gifDuration = labelNumber(labels, "Gif_duration");
  session.needStartFlag = labelNumber(labels, "NeedStart_flag");
  session.adminFlag = labelNumber(labels, "admin_flag");
  session.productUrlIndex = -1;
  session.configuration =
      std::make_unique<CConfigure>(product.downloaderId, product.languageId, product.siteId);
  session.configurationLabels = labels;
  // The stamp must be set before the log file path is built from it below.
  session.setStartStamp(logsetup::runStampNow());
  // Without a home there is no programs folder to propose: the folder check refuses an empty one.
  session.setDefaultInstallParent(
      options.programFilesFolder.empty() ? std::string() : options.programFilesFolder + "/Corvane");

  std::string logFolder;
  std::string productName;
  // Fills both strings; productName is needed again for the download folder.
  logsetup::logFolder(product.extraDownloadUrl, product.softwareName, logFolder, productName);
  session.setLogFolder(logFolder);
  session.setProductName(productName);
  // With no log folder there is no path to build, so logging is left unconfigured here and the run
  // goes on.
  if (!logFolder.empty()) {
    logsetup::configureLogging(
        logsetup::logFilePath(logFolder, product.extraDownloadUrl, session.startStamp()),
        options.logToStandardOutput);
  }
  // Old downloads go before this run's folder is made, so the clean-up cannot meet the new folder.
  removeOldDownloads(session);
  bool freshDownloadFolder = false;
  std::string downloadFolder =
      runDownloadFolder(session, product.extraDownloadUrl, productName, &freshDownloadFolder);
  session.setDownloadFolder(std::move(downloadFolder), freshDownloadFolder);

  // Clears what an earlier use of the session may have left, so that old URLs and paths are not
  // paired with the names set next.
  session.clearSubProgramUrlsAndPaths();
  session.setSubProgramNames(hasSubPrograms(product.downloaderId) ? subProgramNames()
                                                                  : std::vector<std::string>());
  return product;
}

void reportStartUp(const InstallSession& session, RunEvents& events, const ProductLabels& product,
                   int screenWidth, int screenHeight, double screenScale) {
  WLOG << " Downloader version: " << probes::getFileVersion(platform::executablePath())
       << ", 64Bit: " << (probes::isWow64() ? "True" : "False");
  WLOG << " Screen: " << screenWidth << "*" << screenHeight << ", " << screenScale;
  WLOG << " Request For Product Config -- "
       << "[Downloader Id]: " << session.downloaderId.load() << " [Site Id]: " << product.siteId
       << " [Language Id]: " << product.languageId;

  // The context is set before the first event, so the reporter knows the product when the events
  // below arrive.
  events.setProductContext(product.siteId, product.softwareName, product.extraDownloadUrl,
                           hasSubPrograms(product.downloaderId));
  events.reportEvent("CrashRate", "Start", "", false);
  const std::optional<std::string> seen = platform::readRegistryString(
      platform::RegistryHive::LocalMachine, kFirstRunKey, kFirstRunValue);
  // An empty value counts as not seen, just like a missing one.
  if (!seen || seen->empty()) {
    events.reportEvent("PC", "SysOS",
                       probes::getOsName() + (probes::isWow64() ? " 64bit" : " 32bit"), false);
    events.reportEvent("PC", "SysLanguage", probes::getLocaleName(), false);
    events.reportEvent("PC", "SysScreenResolution",
                       std::to_string(screenWidth) + "*" + std::to_string(screenHeight), false);
    // Marks the machine as seen, so later starts skip the three "PC" events. If the value cannot
    // be stored, the next start reports them again.
    platform::writeRegistryString(platform::RegistryHive::LocalMachine, kFirstRunKey,
                                  kFirstRunValue, "1");
  }
  events.reportEvent("Download", "1.Launch", "", false);
}

}  // namespace install
