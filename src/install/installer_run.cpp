// The install worker's second half: digest and signature of the download, the silent
// installer run with its time limit, the sub-programs, the finish page.
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "config/endpoints.h"
#include "download/download_files.h"
#include "download/libcurl_tool.h"
#include "install/command_line.h"
#include "install/download_info_query.h"
#include "install/flow_events.h"
#include "install/install_flow.h"
#include "install/install_run_state.h"
#include "install/install_texts.h"
#include "install/installer_stop.h"
#include "install/launch.h"
#include "install/path_names.h"
#include "install/product_language.h"
#include "install/verified_file.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "telemetry/reporter/event_reporter.h"

namespace install {

namespace {

// One of the two threads that move the bar while the worker verifies or waits: count
// steps from `first`, one per `step`, until the phase ends or `steps` were shown.
class ProgressTicker {
 public:
  ProgressTicker(InstallView& view, int first, int steps, std::chrono::milliseconds step,
                 bool holdLastAtNinety)
      : thread_([this, &view, first, steps, step, holdLastAtNinety] {
          // The mutex guards done_ and is released around each call into the view, which may have
          // to wait for the UI thread. Holding it there would keep finish() from even setting the
          // flag.
          std::unique_lock lock(mutex_);
          int i = 0;
          while (!done_ && i < steps) {
            const int value = first + i;
            ++i;
            // The value 100 is left to the success path. Ten steps from 91 therefore show 91 to
            // 99, and the tenth is skipped without a pause.
            if (value >= 100) continue;
            lock.unlock();
            view.setProgress(static_cast<double>(value));
            lock.lock();
            // Waits one step but wakes as soon as finish() sets the flag, so ending a phase
            // doesn't cost a full step.
            changed_.wait_for(lock, step, [this] { return done_; });
          }
          // Reached with i equal to steps only if every step was begun. A ticker ended earlier
          // leaves the bar where it was.
          if (holdLastAtNinety && i == steps) {
            lock.unlock();
            view.setProgress(90.0);
          }
        }) {}
  ~ProgressTicker() { finish(); }
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

  // Once this returns, the ticker makes no further call to the view. A second call is harmless,
  // because the thread is no longer joinable; the destructor relies on that after an explicit
  // finish.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  // Must stay the last member: the thread starts during construction and uses the mutex, the
  // condition and the flag, which have to exist by then.
  std::thread thread_;
};

// A stalled endpoint costs the worker at most the query bound: the request's own time-out.
void sendExceptionReport(const InstallSession& session, const std::string& body) {
  if (!reporterOf(session).acceptsNewReports()) {
    WLOG << " Send error report: not sent, usage statistics are off";
    return;
  }
  const std::string url =
      endpoints::url(endpoints::Endpoint::ExceptionHost, "https", "/api/exception/send");
  std::string response;
  const int code =
      CLibcurlTool::postForm(url, body, response, "", session.environment.queryTimeout);
  WLOG << " Send error report: " << body << ", response is " << response << ", return " << code;
}

// "failed" covers a program that never started as well as one that ended without success.
// "stopped" means a stop was requested, and the caller then ends the run without a message.
enum class RunEnd { finished, timedOut, failed, stopped };

struct RunResult {
  // Starting as failed lets the early returns of runVerified fill in only the detail.
  RunEnd end = RunEnd::failed;
  int waits = 0;
  std::string detail;
};

// Shortest pause between looks at a stop request while the installer runs.
constexpr std::chrono::milliseconds kStopCheckInterval{100};

// Runs the verified program with the command line and waits for it in steps. The program
// leads a process group of its own; on the time-out or when the program ends, the group is
// stopped, and with it whatever the program started that left the group.
RunResult runVerified(VerifiedFile& file, const std::string& commandLine,
                      const InstallEnvironment& environment) {
  RunResult run;
  if (!file.isNativeExecutable()) {
    run.detail = "not a program of this system";
    return run;
  }
  if (!file.makeExecutable()) {
    run.detail = "not made executable, errno " + std::to_string(errno);
    return run;
  }
  InstallerSlot slot;
  std::string refused;
  if (!slot.claim(refused)) {
    run.end = slot.stopRequested() ? RunEnd::stopped : RunEnd::failed;
    run.detail = "not started, " + refused;
    return run;
  }
  std::vector<std::string> argv{file.path()};
  for (std::string& argument : splitWindowsCommandLine(commandLine))
    argv.push_back(std::move(argument));
  platform::SpawnOptions options;
  options.executableFd = file.descriptor();
  options.ownProcessGroup = true;
  options.inputFromNull = true;
  // What the installer starts in a session or group of its own comes back to us when its
  // parent ends, so the time-out and the stop reach it too; after a normal end it is left
  // alone (a product may start a background process of its own).
  platform::OrphanAdoption adoption;
  int error = 0;
  std::optional<platform::ChildProcess> child = platform::ChildProcess::spawn(argv, options, error);
  if (!child) {
    run.detail = "not started, errno " + std::to_string(error);
    return run;
  }
  auto stop = [&](RunEnd why) {
    const std::optional<platform::ProcessEnd> end =
        child->stopGroup(environment.installerStopGrace, std::chrono::seconds(5));
    const int adopted = adoption.stopAdopted(environment.installerStopGrace);
    if (adopted > 0) WLOG << " Installer's processes outside its group stopped: " << adopted;
    if (end) {
      WLOG << " Installer stopped: " << end->describe();
    } else {
      WLOG << " Installer did not end after SIGKILL; no other installer starts in this run";
      slot.keepTaken();
      child->abandon();
    }
    run.end = why;
  };
  while (true) {
    const auto stepEnd = std::chrono::steady_clock::now() + environment.installerWaitStep;
    while (true) {
      if (slot.stopRequested()) {
        stop(RunEnd::stopped);
        return run;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          stepEnd - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (const std::optional<platform::ProcessEnd> end =
              child->waitFor(std::min(left, kStopCheckInterval))) {
        run.end = end->succeeded() ? RunEnd::finished : RunEnd::failed;
        run.detail = end->describe();
        return run;
      }
    }
    if (run.waits > environment.installerWaitSteps - 2) {
      stop(RunEnd::timedOut);
      return run;
    }
    ++run.waits;
  }
}

struct SubProgram {
  std::string name;
  std::string path;
  // Stays open from the signature check until the run. Behind the pointer, it keeps its place when
  // the vector grows.
  std::unique_ptr<VerifiedFile> file;
  // True only after the file was opened and its signature accepted; anything else is skipped at
  // run time.
  bool verified = false;
};

// Log file of an installer in the run's log folder; empty (no log switch) without one.
std::string installerLogPath(const InstallSession& session, const std::string& fileName) {
  const std::string folder = session.logFolder();
  return folder.empty() ? std::string() : folder + "/" + safePathComponent(fileName);
}

// The downloads, opened and checked: the product's installer and the sub-programs.
struct CheckedDownloads {
  VerifiedFile installer;
  std::vector<SubProgram> subPrograms;
};

// Verification: the installer's digest and signature, the sub-programs' signatures, the
// exception report for a failed check. True when the installer may run.
bool verifyDownloads(InstallSession& session, const std::string& downloadPath,
                     CheckedDownloads& downloads) {
  const CConfigure& configuration = *session.configuration;
  VerifiedFile& installer = downloads.installer;
  if (!installer.open(downloadPath)) {
    WLOG << " Download not opened: " << downloadPath << ", errno " << errno;
  }
  const bool md5Ok = configuration.loadSource.load() == CConfigure::kSourceFile ||
                     installer.checkMD5(configuration.md5Text, configuration.md5ExtraText,
                                        configuration.softwareVersion) == 1;
  const bool signatureOk = installer.verifySignature();
  // A digest the server named (it travels with the reply) pins the build: another validly
  // signed build (an older, vulnerable one served from a download URL or a CDN) is refused
  // like a bad signature. An empty digest, or one of the embedded file only, stays advisory.
  const bool digestBinds = configuration.loadSource.load() == CConfigure::kSourceXml &&
                           configuration.replyNamedDigest &&
                           (!configuration.md5Text.empty() || !configuration.md5ExtraText.empty());
  const bool refusedByDigest = signatureOk && !md5Ok && digestBinds;

  const SubProgramLists lists = session.subProgramLists();
  for (std::size_t i = 0; i < lists.paths.size(); ++i) {
    SubProgram program;
    program.name = i < lists.names.size() ? lists.names[i] : std::string();
    program.path = lists.paths[i];
    program.file = std::make_unique<VerifiedFile>();
    if (!program.path.empty() && program.file->open(program.path)) {
      program.verified = program.file->verifySignature();
    }
    downloads.subPrograms.push_back(std::move(program));
  }

  if (!md5Ok || !signatureOk) {
    sendExceptionReport(session, exceptionReportBody(md5Ok, signatureOk, configuration.downloaderId,
                                                     configuration.loadSource.load()));
  }
  if (refusedByDigest) {
    WLOG << " Download digest is not the one the server named, installer refused";
  }
  return signatureOk && !refusedByDigest;
}

// The end of a refused download.
InstallOutcome refuseDownload(InstallSession& session, InstallView& view, ProgressTicker& ticker) {
  CConfigure& configuration = *session.configuration;
  // The reply named a download that was refused: "Try again" asks the server anew (its
  // digest may name a fixed build now) instead of holding the next download to the old
  // digest. Without an answer the stored reply is parsed again.
  {
    std::lock_guard lock(session.configurationMutex);
    if (configuration.loadSource.load() == CConfigure::kSourceXml) {
      configuration.loadState = CConfigure::kNotLoaded;
    }
  }
  session.verifyPhaseDone = 1;
  ticker.finish();
  reportNumberedEvent(session, 11524, "DownloaderFailed", "-5", "DownloaderInfo00");
  return endFailedRun(session, view, InstallOutcome::notSigned, MsgMd5Fail);
}

// Where and how the installers run.
struct InstallerLaunch {
  std::string installFolder;
  std::string languageCode;
  std::string commandLine;
};

// The installer's command line, with the tracking id of our own file name when the cross-end
// check left it valid.
InstallerLaunch prepareLaunch(InstallSession& session) {
  const CConfigure& configuration = *session.configuration;
  std::string trackingId;
  if (session.crossEndIdValid.load()) {
    reportEvent(session, "Other", "SPTrackingGetID", "");
    const std::string fileName =
        std::filesystem::path(executablePathOf(session)).filename().string();
    if (const std::optional<std::string> id = trackingIdFromFileName(fileName)) {
      reportEvent(session, "Other", "SPTrackingWriteID", "");
      trackingId = *id;
    }
  }
  // The installer's log goes into our private log folder, never into a shared one.
  std::string logFolder = session.logFolder();
  if (!logFolder.empty() && logFolder.back() != '/') logFolder += '/';
  InstallerLaunch launch;
  launch.languageCode =
      installerLanguageCode(session.languageIndex.load(), configuration.downloaderId);
  launch.installFolder = session.installFolder();
  launch.commandLine = fullInstallerCommandLine(
      launch.installFolder, launch.languageCode, logFolder,
      installerLogName(configuration.softwareName, platform::localTimeNow()), trackingId);
  return launch;
}

// The run: the installer, then (when it finished) every sub-program whose signature held,
// while the bar moves through the install band.
RunResult runInstallers(InstallSession& session, InstallView& view, CheckedDownloads& downloads,
                        const InstallerLaunch& launch) {
  session.installPhaseDone = 0;
  view.setPhase(InstallPhase::install);
  ProgressTicker installTicker(view, 91, 10, session.environment.installProgressStep, false);
  RunResult run = runVerified(downloads.installer, launch.commandLine, session.environment);
  if (run.end == RunEnd::finished) {
    for (std::size_t i = 0; i < downloads.subPrograms.size(); ++i) {
      SubProgram& program = downloads.subPrograms[i];
      if (!program.verified) {
        WLOG << " SubProgram not run, signature not valid: " << i << ", " << program.path;
        continue;
      }
      const RunResult subRun =
          runVerified(*program.file,
                      subProgramCommandLine(
                          launch.installFolder, program.name, launch.languageCode,
                          installerLogPath(session, urlFileName(program.path) + ".install.log")),
                      session.environment);
      WLOG << " SubProgram " << i << " Cmd exit code: "
           << (subRun.end == RunEnd::timedOut ? std::string("timed out") : subRun.detail);
      if (subRun.end == RunEnd::stopped) {
        run = subRun;
        break;
      }
    }
  }
  session.installPhaseDone = 1;
  return run;
}

// Opens the product's page for the chosen language, when the configuration names one.
void openProductPage(const InstallSession& session) {
  const int urlIndex = session.productUrlIndex.load() >= 0 ? session.productUrlIndex.load()
                                                           : session.languageIndex.load();
  const std::string label = productUrlLabel(urlIndex);
  if (label.empty() || !session.configurationLabels) return;
  const std::string page = session.configurationLabels(label).value_or("");
  if (page.empty()) return;
  WLOG << " Open Url: " << page;
  openWebPage(page);
}

// The finish after the run: stopped, failed, or the finish page.
InstallOutcome finishRun(InstallSession& session, InstallView& view, const RunResult& run,
                         const std::string& downloadPath, const CheckedDownloads& downloads,
                         const InstallerLaunch& launch, std::uint32_t downloadEndTick) {
  if (run.end == RunEnd::stopped) {
    // The program is ending: no message, nothing more is started.
    WLOG << " Cmd stopped, the program is ending: " << run.detail;
    view.setPhase(InstallPhase::failed);
    return InstallOutcome::stopped;
  }
  if (run.end != RunEnd::finished) {
    if (run.end == RunEnd::timedOut) {
      WLOG << " Cmd nWaitSeconds timed out: " << run.waits;
    } else {
      WLOG << " Cmd exit code: " << run.detail;
    }
    reportNumberedEvent(session, 11528, "InstallFailed", "", "DownloaderInfo");
    return endFailedRun(session, view, InstallOutcome::installerFailed, MsgInstallRunTimeOut,
                        FailureBox::overFailPage);
  }

  const CConfigure& configuration = *session.configuration;
  WLOG << " Cmd Finished, nWaitSeconds: " << run.waits;
  // Installed: the downloads have served their purpose and would only fill the disk.
  DownloadFiles(downloadPath).removeAll();
  for (const SubProgram& program : downloads.subPrograms) DownloadFiles(program.path).removeAll();
  view.setProgress(100.0);
  reportNumberedEvent(session, 11527, "InstallFinish001", "", "DownloaderInfo00");
  reportEvent(session, "Download", "6.ProgramFinsh", retryLabel(session));
  openProductPage(session);
  setInstalledProductLanguage(configuration.downloaderId, configuration.softwareName,
                              session.languageIndex.load());

  view.enableCloseButton();
  commonEnd(session, view);
  view.showFinishControls(session.needStartFlag.load());

  const std::string minutes = installMinutesText(platform::tickCount() - downloadEndTick);
  WLOG << " Install Totally Take " << minutes << " minutes And Send To Server";
  reportNumberedEvent(session, 11506, "InstalllProgramTime", minutes, "DownloaderInfo00");
  view.setPhase(InstallPhase::done);
  // The finish page shows either way; without the product's program Start cannot succeed.
  return findInstalledProgram(session, launch.installFolder).empty()
             ? InstallOutcome::installerFailed
             : InstallOutcome::installed;
}

}  // namespace

InstallOutcome verifyAndRunInstaller(InstallSession& session, InstallView& view,
                                     const std::string& downloadPath,
                                     std::uint32_t downloadEndTick) {
  view.setStartShortcutText("{f 18}" + view.uiText("message_page", "ClickShortcutToLaunchText") +
                            "{/f}");
  view.setPhase(InstallPhase::verify);
  session.verifyPhaseDone = 0;
  ProgressTicker verifyTicker(view, 81, 10, session.environment.verifyProgressStep, true);

  CheckedDownloads downloads;
  if (!verifyDownloads(session, downloadPath, downloads)) {
    return refuseDownload(session, view, verifyTicker);
  }
  reportNumberedEvent(session, 11525, "DownloadSuccess001", "", "DownloaderInfo00");
  reportNumberedEvent(session, 11526, "BeginInstall001", "", "DownloaderInfo");
  reportEvent(session, "Download", "4.DownFinsh", retryLabel(session));

  const InstallerLaunch launch = prepareLaunch(session);
  WLOG << " [Download File Path]: " << downloadPath;
  WLOG << " [Start Install CmdLine]: " << launch.commandLine;
  reportEvent(session, "Download", "5.ProgramInstall", retryLabel(session));
  session.verifyPhaseDone = 1;
  verifyTicker.finish();

  const RunResult run = runInstallers(session, view, downloads, launch);
  return finishRun(session, view, run, downloadPath, downloads, launch, downloadEndTick);
}

}  // namespace install
