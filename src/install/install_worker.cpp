// The install worker's download phase: configuration, download folder and URL, stale
// download check, the download with its retries and URL switch, the sub-programs.
#include <thread>

#include "download/download_files.h"
#include "download/download_impl.h"
#include "download/task_manager.h"
#include "install/download_info_query.h"
#include "install/flow_events.h"
#include "install/install_click.h"
#include "install/install_flow.h"
#include "install/install_run_state.h"
#include "install/install_texts.h"
#include "install/machine_probes.h"
#include "install/path_names.h"
#include "install/product_language.h"
#include "install/proxy_config.h"
#include "install/url_selection.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace install {

namespace {

// The configuration in the order of loading (the server's reply, else the embedded file),
// printed once loaded.
void loadConfiguration(InstallSession& session, InstallView& view) {
  // A proxy that asks for a sign-in is asked for it here already: the server's reply names
  // what to download.
  ensureConfigurationLoaded(session, [&view] { return answerProxySignIn(view); });
  std::lock_guard lock(session.configurationMutex);
  if (session.configuration->loadState.load() == CConfigure::kLoaded) {
    session.configuration->printContent();
  }
}

using DownloadCall = std::function<int(const std::string&, const std::string&, const std::string&)>;

// What a failed download result means: its event label, the box it shows and the outcome.
struct DownloadFailure {
  const char* label;
  std::optional<MessageKind> box;
  InstallOutcome outcome;
};

DownloadFailure failureFor(int result) {
  switch (result) {
    case -1:
      return {"-1", MsgUrlFail, InstallOutcome::serverUnreachable};
    case -2:
      return {"-2", MsgInternetFail, InstallOutcome::noNetwork};
    case -3:
      return {"-3", MsgInternetTimeout, InstallOutcome::noData};
    case -4:
      return {"-4", MsgInternetTimeout, InstallOutcome::tooManyRequests};
    default:
      // An end the design leaves without a message: the failure page all the same, so the
      // user can retry or close instead of watching a page that never moves.
      return {"Unknown", std::nullopt, InstallOutcome::downloadFailed};
  }
}

class ProgressHookScope {
 public:
  ProgressHookScope(InstallSession& session, InstallView& view) {
    setDownloadProgressHook([&session, &view](std::int64_t downloaded, std::int64_t total) {
      const bool withSubPrograms = !session.subProgramLists().names.empty();
      const ProgressBand band = downloadBand(withSubPrograms, session.downloadIndex.load());
      view.setProgress(static_cast<double>(bandValue(band, downloaded, total)));
    });
  }
  ~ProgressHookScope() { setDownloadProgressHook(nullptr); }
  ProgressHookScope(const ProgressHookScope&) = delete;
  ProgressHookScope& operator=(const ProgressHookScope&) = delete;
};

// A download folder made fresh for this run: nothing can resume from it later, so it goes
// when the run ends, whatever the end.
class FreshFolderRemoval {
 public:
  // An empty folder_ means nothing is to be removed, so a folder that existed before this run is
  // left alone.
  FreshFolderRemoval(std::string folder, bool fresh) : folder_(fresh ? std::move(folder) : "") {}
  ~FreshFolderRemoval() {
    if (!folder_.empty()) platform::removeFolderTree(folder_);
  }
  FreshFolderRemoval(const FreshFolderRemoval&) = delete;
  FreshFolderRemoval& operator=(const FreshFolderRemoval&) = delete;

 private:
  std::string folder_;
};

// Length of the file to download: the server's "Filesize", else what the URL announces; 0
// when neither is known.
std::int64_t expectedLength(const InstallSession& session, const std::string& url) {
  if (session.configuration->fileLength > 0) return session.configuration->fileLength;
  if (url.empty()) return 0;
  // This task has no target path and no digest; it serves only to ask for the length. A failed
  // probe ends as 0, which roomForDownload takes as "unknown" and lets pass.
  CDownloadTaskManager probe(url, "", "");
  const TransferLimits& limits = session.environment.downloadLimits.transfer;
  probe.setProbeTimeouts(limits.probeConnectTimeoutMs, limits.probeTimeoutMs);
  int curlResult = 0;
  const std::int64_t length = probe.getContentLength(curlResult);
  return length > 0 ? length : 0;
}

// Room for what is still missing of the download (bytes already on disk count).
bool roomForDownload(const InstallSession& session, const std::string& path, std::int64_t length) {
  if (length <= 0) return true;
  // With a length of 1000 and 400 bytes already allocated, only 600 more must fit.
  const std::int64_t missing = length - platform::allocatedBytes(path);
  if (missing <= 0) return true;
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  const std::optional<std::uint64_t> free = freeBytesFor(session, folder);
  // When the free space can't be read, the download is refused just as if the disk were full.
  if (free && *free >= static_cast<std::uint64_t>(missing)) return true;
  WLOG << " Not enough space for the download in " << folder << ": " << missing << " bytes needed, "
       << (free ? std::to_string(*free) : std::string("unknown")) << " available";
  return false;
}

// Fetches the sub-programs one after another with up to three attempts each. Failures are logged
// only, so they don't change the result of the main download.
void downloadSubPrograms(InstallSession& session, const DownloadCall& download) {
  const std::size_t count = session.subProgramLists().names.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Index 0 was the main download. Raising it here moves the progress hook to the next band, so
    // the first sub-program starts at 40.
    ++session.downloadIndex;
    for (int wait = 0; wait < session.environment.subProgramUrlWaitSteps; ++wait) {
      // The lists are copied anew on each round because the URL may arrive while this thread
      // waits. When the steps run out, the attempts below start anyway and log what is lacking.
      const SubProgramLists lists = session.subProgramLists();
      if (i < lists.urls.size() && !lists.urls[i].empty()) break;
      std::this_thread::sleep_for(session.environment.subProgramUrlWaitStep);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::string where =
          std::to_string(i) + "/" + std::to_string(count) + ", " + std::to_string(attempt) + "/3";
      WLOG << " SubProgram Info: " << where;
      reportEvent(session, "Download", "IsToolKit", "1");
      const SubProgramLists lists = session.subProgramLists();
      // The lists can differ in length, and the count came from the names, so the index is checked
      // against both others.
      if (i >= lists.urls.size() || i >= lists.paths.size()) {
        WLOG << " SubProgram no url: " << where;
      } else if (!lists.urls[i].empty() && !lists.paths[i].empty()) {
        const int result = download(lists.urls[i], lists.paths[i], "");
        if (result == 1) break;
        WLOG << " SubProgram Download Fail: " << result << ", " << where;
      } else {
        WLOG << " SubProgram url no length: " << where;
      }
    }
  }
}

// The download URL: the service URLs with the data-download one, the fastest answering, its
// 64-bit link; only a web address is used. It becomes the failure page's advice link.
std::string chooseDownloadUrl(InstallSession& session) {
  CConfigure& configuration = *session.configuration;
  const std::string dataDlUrl = fetchDataDlUrl(session);
  if (!dataDlUrl.empty()) configuration.serviceUrls.push_back(dataDlUrl);
  std::string url = checkRemotePath(configuration.serviceUrls, 1, configuration.softwareName);
  url = check64BitLink(session, url);
  if (!url.empty() && !isWebUrl(url)) {
    WLOG << " Not a web address, not used: " << url;
    url.clear();
  }
  session.setAdviceUrl(url);
  return url;
}

const char* toolKitLabel(const InstallSession& session) {
  return session.subProgramLists().names.empty() ? "2" : "0";
}

// Up to four attempts at the download; the last result.
int downloadWithRetries(const InstallSession& session, InstallView& view,
                        const DownloadCall& download, const std::string& url,
                        const std::string& path) {
  int result = 0;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    reportEvent(session, "Download", "IsToolKit", toolKitLabel(session));
    result = download(url, path, session.configuration->md5Text);
    // A proxy that asks for a sign-in: the user is asked, each answer gets the download again.
    while (result != 1 && answerProxySignIn(view))
      result = download(url, path, session.configuration->md5Text);
    if (result != 1 && net::pendingProxySignIn()) break;  // no sign-in: no retry helps
    if (result == 1) {
      if (attempt > 1) {
        WLOG << "Success，The Retry Frequency is: " << attempt - 1;
        reportEvent(session, "Download", "4.DownFinsh", "AutoRetry");
      }
      break;
    }
    if (attempt == 4) {
      WLOG << " The Retry Frequency is: " << 3;
      break;
    }
    WLOG << " The Retry Frequency is: " << attempt - 1;
    reportEvent(session, "Download", "3.Downloading...", "AutoRetry");
  }
  return result;
}

// After too many requests on url: one download from the next service URL when there is one
// (cdn then says whether that one is a content-delivery URL); its result, else -4 again.
int downloadFromAnotherUrl(InstallSession& session, const DownloadCall& download,
                           const std::string& url, const std::string& path, bool& cdn) {
  std::string next;
  for (const std::string& candidate : session.configuration->serviceUrls) {
    if (candidate != url) {
      next = candidate;
      break;
    }
  }
  if (next.empty() || !isWebUrl(next)) return -4;
  platform::deleteFile(DownloadFiles(path).taskFile());
  WLOG << " Use New Url: " << next;
  cdn = isContentDeliveryUrl(next);
  reportEvent(session, "Download", "3.Downloading...", retryLabel(session));
  session.setAdviceUrl(next);
  reportEvent(session, "Download", "IsToolKit", toolKitLabel(session));
  return download(next, path, session.configuration->md5Text);
}

// The end of a downloaded app package (no installer to run).
InstallOutcome finishAppPackage(InstallSession& session, InstallView& view) {
  const CConfigure& configuration = *session.configuration;
  view.setProgress(100.0);
  setInstalledProductLanguage(configuration.downloaderId, configuration.softwareName,
                              session.languageIndex.load());
  view.enableCloseButton();
  commonEnd(session, view);
  WLOG << "APP DownloaderSucceed";
  view.setPhase(InstallPhase::done);
  return InstallOutcome::appPackage;
}

// The end of a failed download: its events, its box and the failure page.
InstallOutcome failDownload(InstallSession& session, InstallView& view, int result) {
  reportEvent(session, "Other", "DownErrorCode", "error" + std::to_string(result));
  DownloadFailure failure = failureFor(result);
  // Not the server: the proxy on the way wants a sign-in it did not get.
  if (net::pendingProxySignIn()) failure.outcome = InstallOutcome::proxySignInRequired;
  reportNumberedEvent(session, 11524, "DownloaderFailed", failure.label, "DownloaderInfo00");
  if (result == -4) countRequestTooMuchTimes(session.configuration->softwareName);
  return endFailedRun(session, view, failure.outcome, failure.box);
}

}  // namespace

void commonEnd(InstallSession& session, InstallView& view) {
  session.closeMode = 1;
  view.endRun();
}

void showFailPage(InstallSession& session, InstallView& view) {
  reportEvent(session, "Download", "8.DownFail", retryLabel(session));
  view.showFailControls();
}

InstallOutcome endFailedRun(InstallSession& session, InstallView& view, InstallOutcome outcome,
                            std::optional<MessageKind> box, FailureBox where) {
  if (box && where == FailureBox::beforeFailPage) view.ask(*box);
  if (where == FailureBox::beforeFailPage) view.enableCloseButton();
  showFailPage(session, view);
  if (box && where == FailureBox::overFailPage) view.ask(*box);
  commonEnd(session, view);
  view.setPhase(InstallPhase::failed);
  return outcome;
}

int InstallThreadFunc(InstallSession& session, InstallView& view) {
  return flowResultOf(runInstallation(session, view));
}

InstallOutcome runInstallation(InstallSession& session, InstallView& view) {
  const std::uint32_t t0 = platform::tickCount();
  view.setPhase(InstallPhase::download);
  reportNumberedEvent(session, 11529, "BeginDownload001", "", "DownloaderInfo");
  session.downloadIndex = 0;
  session.installStarted = true;

  loadConfiguration(session, view);
  // From here on only this thread changes the configuration.
  CConfigure& configuration = *session.configuration;

  std::string downloadDir;
  bool freshDownloadDir = false;
  if (!makeDownloadDir(session, downloadDir, &freshDownloadDir)) {
    reportNumberedEvent(session, 11524, "DownloaderFailed", "Unknown", "DownloaderInfo00");
    return endFailedRun(session, view, InstallOutcome::downloadFailed);
  }
  const FreshFolderRemoval freshRemoval(downloadDir, freshDownloadDir);

  const std::string url = chooseDownloadUrl(session);
  const std::uint32_t urlChosen = platform::tickCount();
  WLOG << " Speed-Test Totally Take " << static_cast<double>(urlChosen - t0) << " ms";
  GetIEProxyConfig();

  const bool native = isNativeInstallerUrl(configuration.extraDownloadUrl);
  const std::string fileName = downloadFileName(session, true);
  const std::string path =
      native ? downloadDir + fileName : session.downloadFolder() + "/" + fileName;
  session.setDownloadPath(path);
  discardStaleDownload(configuration, path);
  if (!roomForDownload(session, path, expectedLength(session, url))) {
    return endFailedRun(session, view, InstallOutcome::refusedByCheck, MsgNoEnoughSpace);
  }

  ProgressHookScope progressHook(session, view);
  if (configuration.loadSource.load() == CConfigure::kSourceFile) {
    WLOG << " Configure Load From File, clearAppData Before Download! ";
    clearDownload(session, downloadDir);
  }

  CDownLoadImpl engine(session.environment.downloadLimits);
  const DownloadCall download =
      session.environment.downloadFile
          ? session.environment.downloadFile
          : DownloadCall(
                [&engine](const std::string& from, const std::string& to, const std::string& md5) {
                  return engine.SuperDownloadFile(from, to, md5);
                });
  bool cdn = isContentDeliveryUrl(url);
  reportEvent(session, "Download", "3.Downloading...", retryLabel(session));
  int result = downloadWithRetries(session, view, download, url, path);
  if (result == -4) result = downloadFromAnotherUrl(session, download, url, path, cdn);

  if (!session.subProgramLists().names.empty()) downloadSubPrograms(session, download);

  const std::uint32_t t2 = platform::tickCount();
  const std::string bucket = durationBucketText((t2 - urlChosen) / 1000);
  WLOG << " Download Totally Takes about " << bucket << " And Send To Server";
  reportEvent(session, "DownloadTime", cdn ? "CDN" : "Server", bucket);

  if (result == 1 && native) return verifyAndRunInstaller(session, view, path, t2);
  if (result == 1) return finishAppPackage(session, view);
  return failDownload(session, view, result);
}

void startInstallWorker(InstallSession& session, InstallView& view) {
  // Nothing joins this thread and it holds plain references, so the session and the view must
  // outlive the run.
  std::thread([&session, &view] { InstallThreadFunc(session, view); }).detach();
}

bool deleteDownloadedPackage(InstallSession& session) {
  std::string path = session.downloadPath();
  if (path.empty()) {
    std::string downloadDir;
    if (!makeDownloadDir(session, downloadDir)) return false;
    path = downloadDir + downloadFileName(session, true);
  }
  const bool removed = platform::deleteFile(path);
  platform::deleteFile(DownloadFiles(path).taskFile());
  return removed;
}

}  // namespace install
