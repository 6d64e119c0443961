#include "app/silent_install.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "app/silent_language.h"
#include "app/silent_outcome.h"
#include "app/silent_progress.h"
#include "app/silent_view.h"
#include "config/label_lookup.h"
#include "config/number_text.h"
#include "install/download_cache.h"
#include "install/download_info_query.h"
#include "install/install_flow.h"
#include "install/install_texts.h"
#include "install/installer_stop.h"
#include "install/url_selection.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "net/tls_trust.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/terminal.h"
#include "platform/termination_signals.h"
#include "telemetry/probes/system_probes.h"
#include "telemetry/reporter/event_reporter.h"
#include "ui/country_table.h"
#include "ui/language.h"
#include "ui/program_skin.h"
#include "ui/single_instance.h"

namespace silent {
namespace {

constexpr const char* kConfigureEntry = "configure/configure.xml";
constexpr const char* kFirstRunKey = "SOFTWARE\\Corvane\\Downloader2.5.0";
constexpr const char* kUninstallKey = "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kTooManyRequestsValue = "RequestTooMuchTimes";

// Sessions live until the process ends: the start-up threads are never joined and may still
// read theirs while the program exits.
class SessionKeeper {
 public:
  SessionKeeper() { ::new (static_cast<void*>(storage_)) Sessions(); }
  install::InstallSession& make() {
    auto& sessions = *std::launder(reinterpret_cast<Sessions*>(storage_));
    sessions.push_back(std::make_unique<install::InstallSession>());
    return *sessions.back();
  }

 private:
  using Sessions = std::vector<std::unique_ptr<install::InstallSession>>;
  alignas(Sessions) unsigned char storage_[sizeof(Sessions)];
};

install::InstallSession& newProcessSession() {
  static SessionKeeper keeper;
  return keeper.make();
}

std::string labelText(const LabelLookup& lookup, const char* name) {
  return lookup(name).value_or("");
}

int labelNumber(const LabelLookup& lookup, const char* name) {
  return numbertext::textToInt(labelText(lookup, name));
}

std::string tooManyRequestsCounter(const std::string& softwareName) {
  return platform::readRegistryString(platform::RegistryHive::LocalMachine,
                                      kUninstallKey + softwareName, kTooManyRequestsValue)
      .value_or("");
}

void startDetached(unsigned (*routine)(install::InstallSession&),
                   install::InstallSession& session) {
  try {
    std::thread(routine, std::ref(session)).detach();
  } catch (const std::system_error&) {
    WLOG << " Silent start-up could not start a thread";
  }
}

// Gives the reporter up to the limit to send what is queued, then stops it.
void flushReporter(EventReporter& reporter, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (reporter.queuedEventCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reporter.shutdown();
}

// Events and log lines of the window's start-up that do not need a window.
void reportStartUp(install::InstallSession& session, EventReporter& reporter,
                   const LabelLookup& labels, const LanguageChoice& userLanguage,
                   std::chrono::steady_clock::time_point started) {
  const CConfigure& configuration = *session.configuration;
  int width = 0;
  int height = 0;
  const double scale = probes::getScreenScale(width, height);
  WLOG << " Downloader version: " << probes::getFileVersion(platform::executablePath())
       << ", 64Bit: " << (probes::isWow64() ? "True" : "False");
  WLOG << " Screen: " << width << "*" << height << ", " << scale;
  WLOG << " Request For Product Config -- [Downloader Id]: " << configuration.downloaderId
       << " [Site Id]: " << configuration.siteId << " [Language Id]: " << configuration.languageId;

  const int downloaderId = session.downloaderId.load();
  reporter.setProductContext(configuration.siteId, labelText(labels, "Software_name"),
                             labelText(labels, "Extra_download_url"),
                             downloaderId == 277 || downloaderId == 278);
  reporter.reportEvent("CrashRate", "Start", "", false);
  const std::string firstRun =
      probes::readRegistryText(platform::RegistryHive::LocalMachine, kFirstRunKey, "GA_PC");
  if (firstRun.empty()) {
    const std::string os = probes::getOsName() + (probes::isWow64() ? " 64bit" : " 32bit");
    const std::string screen = std::to_string(width) + "*" + std::to_string(height);
    reporter.reportEvent("PC", "SysOS", os.c_str(), false);
    reporter.reportEvent("PC", "SysLanguage", probes::getLocaleName().c_str(), false);
    reporter.reportEvent("PC", "SysScreenResolution", screen.c_str(), false);
    probes::writeRegistryText(platform::RegistryHive::LocalMachine, kFirstRunKey, "GA_PC", "1");
  }
  reporter.reportEvent("Download", "1.Launch", "", false);
  reporter.reportNumberedEvent(11530, "Country", false, userLanguage.countryLabel.c_str(),
                               "DownloaderInfo00");
  if (const LanguageInfo* info = languageInfo(session.languageIndex.load())) {
    const std::string text(info->eventText);
    reporter.reportNumberedEvent(0, "LanguageSetting", false, text.c_str(), "DownloaderInfo00");
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  reporter.reportEvent("Other", "ClickToShowTime", std::to_string(elapsed.count()).c_str(), false);
}

// Downloads as the flow makes them, with the engine's byte counts also feeding the speed of
// the progress bar: the flow's own display knows only the percentage.
void observeDownloads(install::InstallSession& session, SilentView& view) {
  install::InstallEnvironment& environment = session.environment;
  auto download = environment.downloadFile;
  const DownloadLimits limits = environment.downloadLimits;
  environment.downloadFile = [&session, &view, download, limits](const std::string& url,
                                                                 const std::string& path,
                                                                 const std::string& md5) {
    setDownloadProgressHook([&session, &view](std::int64_t downloaded, std::int64_t total) {
      view.downloadedBytes(downloaded);
      const bool hasSubPrograms = !session.subProgramLists().names.empty();
      const install::ProgressBand band =
          install::downloadBand(hasSubPrograms, session.downloadIndex.load());
      view.setProgress(static_cast<double>(install::bandValue(band, downloaded, total)));
    });
    if (download) return download(url, path, md5);
    return CDownLoadImpl(limits).SuperDownloadFile(url, path, md5);
  };
}

// The running-product check needs the product's process name, which the server's reply
// gives: the configuration is loaded here, in the worker's order (the reply, else the
// embedded file), and the worker then finds it loaded.
void loadConfigurationForTheChecks(install::InstallSession& session) {
  if (session.configuration->loadState.load() != CConfigure::kLoaded) {
    std::optional<std::string> block = install::fetchDownloadInfoBlock(session, true);
    std::lock_guard lock(session.configurationMutex);
    if (block) session.configuration->setReplyBlock(std::move(*block));
    session.configuration->parseDownloadInfoXml();
  }
  std::lock_guard lock(session.configurationMutex);
  if (session.configuration->loadState.load() != CConfigure::kLoaded &&
      session.configurationLabels) {
    session.configuration->loadFromSkinXml(session.configurationLabels);
  }
}

// The install click without its window: its events, then the checks before installation.
bool startInstallation(install::InstallSession& session, install::InstallView& view,
                       EventReporter& reporter) {
  WLOG << " Click install button";
  reporter.reportNumberedEvent(11501, "ClickInstall001", false, "", "DownloaderInfo00");
  reporter.reportEvent("Download", "2.DownStart", "", false);
  // The silent mode asks nothing, so it stores no answer: a run that may report says so, and
  // --no-usage-statistics, DO_NOT_TRACK or a stored refusal keep it (like all else) unsent.
  reporter.reportEvent("Other", "ImprovementPlan", "Enable", false);
  reporter.reportEvent("Other", "SetLanguage", setLanguageName(session.languageIndex.load()),
                       false);
  if (view.pathEditText() != session.defaultInstallParent()) {
    reporter.reportEvent("Other", "SetPath", "", false);
  }
  loadConfigurationForTheChecks(session);
  if (!install::AppIsRunning(session, view)) return false;
  if (!install::installFolderChecks(session, view)) return false;
  install::stopProductService(session);
  return true;
}

}  // namespace

int runSilentInstallation(const Options& options, install::InstallEnvironment environment) {
  const auto started = std::chrono::steady_clock::now();
  ProgressPrinter progress(stderr, platform::standardErrorIsTerminal());

  // The product configuration of the embedded skin.
  auto skin = programSkin();
  ConfigureXmlLabels configureLabels;
  std::optional<std::string> configureText = skin ? skin->read(kConfigureEntry) : std::nullopt;
  if (!configureText || !configureLabels.loadFromText(*configureText)) {
    progress.printLine("The installer's own product configuration cannot be read.");
    return kExitDownloadFailed;
  }
  const LabelLookup labels = configureLabels.lookup();
  const int downloaderId = labelNumber(labels, "Downloader_id");

  // One installer per product: refuse before anything is started or sent.
  // The window's lock, so that a window and a silent run of the same product exclude each
  // other too.
  instance::InstanceLock::Outcome lockOutcome;
  std::unique_ptr<instance::InstanceLock> instanceLock = instance::InstanceLock::acquire(
      "QZN_Downloader_" + std::to_string(downloaderId), lockOutcome);
  if (lockOutcome == instance::InstanceLock::Outcome::alreadyHeld) {
    progress.printLine(std::string("Not installed (exit status 8: ") +
                       exitStatusText(kExitAlreadyRunning) + ").");
    return kExitAlreadyRunning;
  }
  if (lockOutcome != instance::InstanceLock::Outcome::acquired) {
    // Without the lock nothing keeps a second installer out: stop rather than guess.
    progress.printLine(
        "Not installed (exit status 8: the lock that keeps a second installer of this product "
        "out could not be taken in the runtime folder \"" +
        instance::runtimeFolder() + "\").");
    return kExitAlreadyRunning;
  }
  // Without a trusted certificate authority no server can be verified: say what is missing.
  if (!net::hasTrustedAuthorities()) {
    progress.printLine(std::string("Not installed: ") + net::kNoTrustedAuthoritiesMessage +
                       " (exit status 2: " + exitStatusText(kExitNoNetwork) + ").");
    return kExitNoNetwork;
  }

  // The product installer runs in a process group of its own, out of reach of the terminal's
  // Ctrl-C: stop it before the signal ends the program.
  platform::handleTerminationSignals([](int) {
    const bool ended = install::stopInstallersForExit();
    std::fputs(ended ? "\nInterrupted; nothing is left running.\n"
                     : "\nInterrupted; the product installer could not be stopped.\n",
               stderr);
  });

  install::InstallSession& session = newProcessSession();
  EventReporter& reporter =
      environment.reporter != nullptr ? *environment.reporter : EventReporter::instance();
  session.environment = std::move(environment);
  session.configurationLabels = labels;
  session.downloaderId = downloaderId;
  session.gifDuration = labelNumber(labels, "Gif_duration");
  session.needStartFlag = labelNumber(labels, "NeedStart_flag");
  session.adminFlag = labelNumber(labels, "admin_flag");
  session.productUrlIndex = -1;
  session.configuration = std::make_unique<CConfigure>(
      downloaderId, labelNumber(labels, "Language_id"), labelNumber(labels, "Site_id"));
  session.setStartStamp(logsetup::runStampNow());
  // Without a home there is no programs folder to propose: the folder check refuses an empty one.
  const std::string programs = platform::programFilesFolder();
  session.setDefaultInstallParent(programs.empty() ? std::string() : programs + "/Corvane");

  const std::string extraUrl = labelText(labels, "Extra_download_url");
  std::string logFolder;
  std::string productName;
  logsetup::logFolder(extraUrl, labelText(labels, "Software_name"), logFolder, productName);
  session.setLogFolder(logFolder);
  session.setProductName(productName);
  if (!logFolder.empty()) {
    logsetup::configureLogging(logsetup::logFilePath(logFolder, extraUrl, session.startStamp()),
                               false);
  }
  install::removeOldDownloads(session);
  bool freshDownloadFolder = false;
  std::string downloadFolder =
      install::runDownloadFolder(session, extraUrl, productName, &freshDownloadFolder);
  session.setDownloadFolder(std::move(downloadFolder), freshDownloadFolder);

  const LanguageChoice userLanguage = languageForUiLanguageId(userInterfaceLanguageId());
  session.languageIndex = options.languageIndex.value_or(userLanguage.languageIndex);

  if (downloaderId == 277 || downloaderId == 278) {
    session.setSubProgramNames({"Sub Tool Alpha", "Sub Tool Beta"});
    startDetached(&install::GetSubProgramInfoThreadFunc, session);
  }
  startDetached(&install::AsyncGetCbsInfoThreadFunc, session);
  startDetached(&install::VerifyCrossEndIdThreadFunc, session);
  reportStartUp(session, reporter, labels, userLanguage, started);

  SilentView view(
      progress,
      [&session](const std::string& page, const std::string& key) {
        return languageText(page, key, session.languageIndex.load());
      },
      [&session](int kind) {
        // As the window's "Confirm" on these boxes: the download that failed goes.
        if (kind == install::MsgInstallRunTimeOut || kind == install::MsgMd5Fail) {
          install::deleteDownloadedPackage(session);
        }
      });
  view.setPathEditText(options.folder.value_or(session.defaultInstallParent()));
  observeDownloads(session, view);

  RunOutcome outcome;
  const std::string counterBefore = tooManyRequestsCounter(session.configuration->softwareName);
  outcome.checksPassed = startInstallation(session, view, reporter);
  if (outcome.checksPassed) {
    view.setPhase(install::InstallPhase::download);
    outcome.flowResult = install::InstallThreadFunc(session, view);
    outcome.messageKinds = view.messageKinds();
    outcome.tooManyRequestsCounted =
        tooManyRequestsCounter(session.configuration->softwareName) != counterBefore;
    outcome.productFound = outcome.flowResult == 0 && !install::launchTarget(session, view).empty();
    if (outcome.flowResult < 0) outcome.proxySignIn = net::pendingProxySignIn();
  }
  const ExitStatus status = exitStatusFor(outcome);
  view.setPhase(status == kExitInstalled ? install::InstallPhase::done
                                         : install::InstallPhase::failed);
  progress.finish();
  if (status == kExitInstalled) {
    progress.printLine(session.configuration->softwareName + " is installed in " +
                       session.installFolder() + ".");
  } else if (outcome.proxySignIn && status == kExitNoNetwork) {
    progress.printLine(
        "Not installed (exit status 2: " + net::proxySignInHint(*outcome.proxySignIn) + ").");
  } else {
    progress.printLine("Not installed (exit status " + std::to_string(status) + ": " +
                       exitStatusText(status) + ").");
  }

  if (status == kExitInstalled && options.startProduct && outcome.flowResult == 0) {
    session.gifDuration = 0;  // no waiting window without a display of our own
    install::startClick(session, view);
  }
  flushReporter(reporter, std::chrono::milliseconds(options.reporterFlushMilliseconds));
  install::removeEmptyFreshDownloadFolders();
  return status;
}

}  // namespace silent
