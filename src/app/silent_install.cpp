#include "app/silent_install.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "app/exit_status.h"
#include "app/silent_language.h"
#include "app/silent_progress.h"
#include "app/silent_view.h"
#include "config/label_lookup.h"
#include "install/box_answers.h"
#include "install/install_click.h"
#include "install/install_flow.h"
#include "install/install_texts.h"
#include "install/installer_stop.h"
#include "install/session_start.h"
#include "install/sub_programs.h"
#include "log/log.h"
#include "log/log_setup.h"
#include "net/proxy_route.h"
#include "net/tls_trust.h"
#include "platform/folders.h"
#include "platform/terminal.h"
#include "platform/termination_signals.h"
#include "program/country_table.h"
#include "program/language.h"
#include "program/program_skin.h"
#include "program/single_instance.h"
#include "telemetry/probes/system_probes.h"
#include "telemetry/reporter/event_reporter.h"

namespace silent {
namespace {

constexpr const char* kConfigureEntry = "configure/configure.xml";

// Sessions live until the process ends: the start-up threads are never joined and may still
// read theirs while the program exits.
class SessionKeeper {
 public:
  // Placement new into raw bytes: the compiler destroys only the byte array at exit, so the
  // vector's destructor never runs and the sessions stay alive.
  SessionKeeper() { ::new (static_cast<void*>(storage_)) Sessions(); }
  install::InstallSession& make() {
    // The storage is declared as bytes, so launder is needed to reach the vector that was
    // constructed in it.
    auto& sessions = *std::launder(reinterpret_cast<Sessions*>(storage_));
    // Each session is a heap object of its own, so references handed out earlier stay valid when
    // the vector grows.
    sessions.push_back(std::make_unique<install::InstallSession>());
    return *sessions.back();
  }

 private:
  using Sessions = std::vector<std::unique_ptr<install::InstallSession>>;
  // Without alignas a byte array need not be aligned for a vector.
  alignas(Sessions) unsigned char storage_[sizeof(Sessions)];
};

// The keeper is built on the first call and shared by later ones. The language guards that
// construction against concurrent calls, but make itself takes no lock.
install::InstallSession& newProcessSession() {
  static SessionKeeper keeper;
  return keeper.make();
}

// The start-up queries still running. Never destroyed: a query that outlives the wait at the
// end still signs off while the program exits.
class RunningQueries {
 public:
  static RunningQueries& instance() {
    static auto* queries = new RunningQueries;
    return *queries;
  }
  void started() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void ended() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    changed_.notify_all();
  }
  void waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
};

void startDetached(unsigned (*routine)(install::InstallSession&),
                   install::InstallSession& session) {
  RunningQueries& queries = RunningQueries::instance();
  queries.started();
  try {
    std::thread([routine, &session, &queries] {
      routine(session);
      queries.ended();
    }).detach();
  } catch (const std::system_error&) {
    queries.ended();
    WLOG << " Silent start-up could not start a thread";
  }
}

// Gives the start-up queries (after an installation) and then the reporter up to the limit in
// all to end and to send what is queued, then stops the reporter. A quick installation would
// otherwise end before the queries the window makes while it is open were ever made; a failed
// run does not keep the user waiting for them.
void finishBackgroundWork(EventReporter& reporter, std::chrono::milliseconds limit,
                          bool installed) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (installed) RunningQueries::instance().waitUntil(deadline);
  while (reporter.queuedEventCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reporter.shutdown();
}

// The start-up's events that follow the language choice, as the window sends them.
void reportLanguageChoice(install::InstallSession& session, install::RunEvents& events,
                          const LanguageChoice& userLanguage,
                          std::chrono::steady_clock::time_point started) {
  events.reportNumberedEvent(11530, "Country", false, userLanguage.countryLabel,
                             "DownloaderInfo00");
  if (const LanguageInfo* info = languageInfo(session.languageIndex.load())) {
    events.reportNumberedEvent(0, "LanguageSetting", false, std::string(info->eventText),
                               "DownloaderInfo00");
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  events.reportEvent("Other", "ClickToShowTime", std::to_string(elapsed.count()), false);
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
      const bool withSubPrograms = !session.subProgramLists().names.empty();
      const install::ProgressBand band =
          install::downloadBand(withSubPrograms, session.downloadIndex.load());
      view.setProgress(static_cast<double>(install::bandValue(band, downloaded, total)));
    });
    if (download) return download(url, path, md5);
    return CDownLoadImpl(limits).SuperDownloadFile(url, path, md5);
  };
}

// The install click without its window: its events, then the checks before installation.
// The running-product check needs the product's process name, which the server's reply
// gives: the configuration is loaded before the checks, in the worker's order, and the
// worker then finds it loaded.
bool startInstallation(install::InstallSession& session, install::InstallView& view,
                       install::RunEvents& events) {
  install::InstallChoices choices;
  choices.languageName = std::string(setLanguageName(session.languageIndex.load()));
  choices.folderText = view.pathEditText();
  install::reportInstallClick(session, events, choices);
  install::ensureConfigurationLoaded(session);
  return install::checksBeforeInstallation(session, view);
}

// Refuses a run before anything is started or sent: another installer of the product holds
// the window's lock (so that a window and a silent run of one product exclude each other too),
// the lock cannot be taken, or no certificate authority is trusted. Holds the lock otherwise.
std::optional<ExitStatus> refusal(ProgressPrinter& progress, int downloaderId,
                                  std::unique_ptr<instance::InstanceLock>& lock) {
  instance::InstanceLock::Outcome lockOutcome;
  lock = instance::InstanceLock::acquire("QZN_Downloader_" + std::to_string(downloaderId),
                                         lockOutcome);
  if (lockOutcome == instance::InstanceLock::Outcome::alreadyHeld) {
    progress.printLine(notInstalledLine(kExitAlreadyRunning));
    return kExitAlreadyRunning;
  }
  if (lockOutcome != instance::InstanceLock::Outcome::acquired) {
    // Without the lock nothing keeps a second installer out: stop rather than guess.
    progress.printLine(notInstalledLine(
        kExitLockUnavailable,
        "the lock that keeps a second installer of this product out could not be taken in the "
        "runtime folder \"" +
            instance::runtimeFolder() + "\""));
    return kExitLockUnavailable;
  }
  // Without a trusted certificate authority no server can be verified: say what is missing.
  if (!net::hasTrustedAuthorities()) {
    progress.printLine(std::string("Not installed: ") + net::kNoTrustedAuthoritiesMessage + " (" +
                       exitStatusNote(kExitNoNetwork) + ").");
    return kExitNoNetwork;
  }
  return std::nullopt;
}

// The queries the window starts with it, in its order.
void startBackgroundQueries(install::InstallSession& session) {
  if (install::hasSubPrograms(session.downloaderId.load())) {
    startDetached(&install::GetSubProgramInfoThreadFunc, session);
  }
  startDetached(&install::AsyncGetCbsInfoThreadFunc, session);
  startDetached(&install::VerifyCrossEndIdThreadFunc, session);
}

// The run's last line: where the product went, or the exit status and what it means.
void printLastLine(ProgressPrinter& progress, const install::InstallSession& session,
                   install::InstallOutcome outcome, ExitStatus status) {
  progress.finish();
  if (status == kExitInstalled) {
    progress.printLine(session.configuration->softwareName + " is installed in " +
                       session.installFolder() + ".");
  } else if (const auto signIn = net::pendingProxySignIn();
             outcome == install::InstallOutcome::proxySignInRequired && signIn) {
    // Which proxy asked, and how to give it the credentials.
    progress.printLine(notInstalledLine(status, net::proxySignInHint(*signIn)));
  } else {
    progress.printLine(notInstalledLine(status));
  }
}

}  // namespace

int runSilentInstallation(const Options& options, install::InstallEnvironment environment) {
  const auto started = std::chrono::steady_clock::now();
  logsetup::prepareLogging();  // before the reporter's thread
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
  const int downloaderId = install::readProductLabels(labels).downloaderId;

  std::unique_ptr<instance::InstanceLock> instanceLock;
  if (const std::optional<ExitStatus> refused = refusal(progress, downloaderId, instanceLock)) {
    return *refused;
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
  install::ReporterEvents events(reporter);
  session.environment = std::move(environment);
  install::SessionStartOptions startOptions;
  startOptions.programFilesFolder = platform::programFilesFolder();
  const install::ProductLabels product = install::startSession(session, labels, startOptions);

  const LanguageChoice userLanguage = languageForUiLanguageId(userInterfaceLanguageId());
  session.languageIndex = options.languageIndex.value_or(userLanguage.languageIndex);

  startBackgroundQueries(session);
  int width = 0;
  int height = 0;
  const double scale = probes::getScreenScale(width, height);
  install::reportStartUp(session, events, product, width, height, scale);
  reportLanguageChoice(session, events, userLanguage, started);

  SilentView view(
      progress,
      [&session](const std::string& page, const std::string& key) {
        return languageText(page, key, session.languageIndex.load());
      },
      [&session](int kind) {
        if (install::answerDeletesDownload(kind, install::BoxAnswer::firstButton)) {
          install::deleteDownloadedPackage(session);
        }
      });
  view.setPathEditText(options.folder.value_or(session.defaultInstallParent()));
  observeDownloads(session, view);

  install::InstallOutcome outcome = install::InstallOutcome::refusedByCheck;
  if (startInstallation(session, view, events)) {
    view.setPhase(install::InstallPhase::download);
    outcome = install::runInstallation(session, view);
  }
  const ExitStatus status = exitStatusFor(outcome);
  view.setPhase(status == kExitInstalled ? install::InstallPhase::done
                                         : install::InstallPhase::failed);
  printLastLine(progress, session, outcome, status);

  if (outcome == install::InstallOutcome::installed && options.startProduct) {
    session.gifDuration = 0;  // no waiting window without a display of our own
    install::startClick(session, view);
  }
  finishBackgroundWork(reporter, std::chrono::milliseconds(options.reporterFlushMilliseconds),
                       status == kExitInstalled);
  install::removeEmptyFreshDownloadFolders();
  return status;
}

}  // namespace silent
