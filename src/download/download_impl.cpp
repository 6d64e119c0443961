#include "download/download_impl.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "config/configure.h"
#include "download/download_events.h"
#include "download/download_files.h"
#include "download/precomputed_digest.h"
#include "download/prefix_hasher.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/network.h"

namespace {

// Fresh starts of one call after the file changed on the server while it was fetched.
constexpr int kMaxRemoteChangeRestarts = 3;

std::mutex progressHookMutex;
DownloadProgressHook progressHook;

// `format` must hold exactly one conversion for a double, since `value` is the only argument
// passed.
std::string formatRate(const char* format, double value) {
  char text[260];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

void setDownloadProgressHook(DownloadProgressHook hook) {
  std::lock_guard<std::mutex> lock(progressHookMutex);
  progressHook = std::move(hook);
}

void showDownloadProgress(std::int64_t downloaded, std::int64_t total) {
  // The hook is copied under the lock and called outside it, so a slow hook does not block
  // setDownloadProgressHook() and may even call it.
  DownloadProgressHook hook;
  {
    std::lock_guard<std::mutex> lock(progressHookMutex);
    hook = progressHook;
  }
  if (hook) hook(downloaded, total);
}

CDownLoadImpl::CDownLoadImpl(DownloadLimits limits) : limits_(limits) {}

// Decides whether bytes of an earlier run may be kept. Any size difference deletes them, so a
// partial download survives only if its file already has the full remote length. At equal length
// the recorded validator decides; with none recorded the file stays, while a server that no longer
// sends the recorded one counts as changed.
void CDownLoadImpl::removeStaleDownload(const std::string& url, const std::string& localPath,
                                        const std::string& taskFilePath) {
  if (!platform::fileExists(localPath)) return;
  CDownloadTaskManager probe(url, "", "");
  probe.setProbeTimeouts(limits_.transfer.probeConnectTimeoutMs, limits_.transfer.probeTimeoutMs);
  int curlResult = 0;
  const std::int64_t remoteLength = probe.getContentLength(curlResult);
  // Without a remote length nothing is known to be stale: keep the partial download.
  if (remoteLength <= 0) return;
  if (remoteLength != platform::fileSize(localPath)) {
    platform::deleteFile(localPath);
    if (platform::fileExists(taskFilePath)) platform::deleteFile(taskFilePath);
    return;
  }
  // Vendors replace a file in place with a build of the same length: only the validator the
  // task file recorded tells the two apart.
  CDownloadTaskManager saved("", "", taskFilePath);
  if (!saved.taskFileExists()) return;
  saved.readTaskFile();
  if (saved.validator().empty() || saved.validator() == probe.probedValidator()) return;
  WLOG << " Remote file changed since the last run (" << saved.validator() << " now "
       << (probe.probedValidator().empty() ? "none" : probe.probedValidator())
       << "): download starts afresh";
  platform::deleteFile(localPath);
  platform::deleteFile(taskFilePath);
}

int CDownLoadImpl::SuperDownloadFile(const std::string& url, const std::string& localPath,
                                     const std::string& md5Text) {
  // A digest check follows only when the caller expects one: only then is the file hashed
  // while it arrives.
  const bool hashAlong = !md5Text.empty();
  const std::string taskFilePath = DownloadFiles(localPath).taskFile();
  const bool isCdn = isContentDeliveryUrl(url);
  resumedWithoutValidator_ = false;
  for (int restart = 0;; ++restart) {
    removeStaleDownload(url, localPath, taskFilePath);
    int result = kDownloadFailed;
    bool changed = false;
    {
      CDownloader downloader(url, localPath, taskFilePath, limits_.threadCount, limits_.transfer);
      if (downloader.downloadInit("Download") != ecSuccess) {
        downloader.stop();
        downloader.waitForDriver();
        return kDownloadFailed;
      }
      if (downloader.tasks().resumed() && downloader.tasks().validator().empty()) {
        resumedWithoutValidator_ = true;
        WLOG << " Resumed without a validator: the server sends neither a strong ETag nor "
                "Last-Modified, so a change of the file since the last run goes unseen";
      }
      // The digests the checks after the download need are computed while the bytes arrive.
      forgetPrecomputedDigest(localPath);
      PrefixHasher hasher(localPath, [&downloader] { return downloader.completedPrefix(); });
      const bool hashing = hashAlong && hasher.start();
      downloader.start();
      result = watchDownload(downloader, isCdn);
      changed = downloader.remoteChanged();
      if (hashing && result == kDownloadComplete && !changed) {
        if (auto digest = hasher.finish(downloader.contentLength())) {
          keepPrecomputedDigest(
              {localPath, digest->identity, std::move(digest->md5), std::move(digest->sha256)});
        }
      }
    }
    if (!changed || result == kDownloadNoNetwork) return result;
    // The file on disk mixes two versions: throw it away and fetch the new one whole. A file
    // that keeps changing under every attempt is given up on.
    platform::deleteFile(localPath);
    platform::deleteFile(taskFilePath);
    if (restart >= kMaxRemoteChangeRestarts) return kDownloadFailed;
    WLOG << " Remote file changed during the download: starting afresh from byte 0";
  }
}

int CDownLoadImpl::watchDownload(CDownloader& downloader, bool isCdn) {
  std::uint32_t lastTick = platform::tickCount();
  std::int64_t lastDownloaded = 0;
  bool noSpeedReported = false;
  double minimumRate = 102400.0;
  double maximumRate = 0.0;
  const std::int64_t contentLength = downloader.contentLength();
  const std::int64_t taskCount = static_cast<std::int64_t>(downloader.taskCount());

  auto giveUp = [&downloader](int result) {
    downloader.stop();
    downloader.waitForDriver();
    return result;
  };

  for (;;) {
    if (!platform::isNetworkAlive()) return giveUp(kDownloadNoNetwork);

    const DownloadInfo info = downloader.progress();
    const std::int64_t d = info.downloaded;
    const std::uint32_t t = info.tick;
    // Signed: a sample taken before the watch began is not a stall.
    const std::int32_t sinceLast = static_cast<std::int32_t>(t - lastTick);
    if (d > lastDownloaded) {
      if (sinceLast > 0) {
        const double rate = (static_cast<double>(d - lastDownloaded) / 1024.0 / 1024.0) /
                            (static_cast<double>(sinceLast) / 1000.0);
        if (rate > maximumRate) maximumRate = rate;
        if (minimumRate > rate) minimumRate = rate;
      }
      lastDownloaded = d;
      lastTick = t;
    } else if (d == lastDownloaded) {
      if (sinceLast >= static_cast<std::int32_t>(limits_.noSpeedEventMs) && !noSpeedReported) {
        noSpeedReported = true;
        reportDownloadEvent("DownloaderInfo00", "NoDownloadSpeed", "");
      }
      if (sinceLast >= static_cast<std::int32_t>(limits_.noProgressLimitMs)) {
        return giveUp(kDownloadNoProgress);
      }
    }

    // Requests that brought bytes made progress and never count: a slow line is no failure.
    if (info.fruitlessRequests > 3 * taskCount && isCdn) {
      WLOG << " ---cdn fail:" << info.fruitlessRequests << " > 3 * " << taskCount;
      return giveUp(kDownloadCdnTooManyRequests);
    }

    if (downloader.state() != DownloaderStopping) {
      showDownloadProgress(d, contentLength);
      downloader.waitForStopping(std::chrono::milliseconds(limits_.watchIntervalMs));
      continue;
    }

    downloader.waitForDriver();
    downloader.updateProgress();
    const DownloadInfo final = downloader.progress();
    // Bytes the disk may not hold are no complete download.
    if (final.downloaded < contentLength || !downloader.allTasksFinished() ||
        downloader.storageFailed()) {
      return kDownloadFailed;
    }
    // A download that ended between two samples still shows that it reached its end.
    showDownloadProgress(contentLength, contentLength);
    if (!downloader.started()) return kDownloadComplete;
    reportStatistics(final, isCdn, minimumRate, maximumRate);
    return kDownloadComplete;
  }
}

void CDownLoadImpl::reportStatistics(const DownloadInfo& info, bool isCdn, double minimumRate,
                                     double maximumRate) {
  // Cut to two decimals, then rounded to one by the format: 2621440 gives 2.5MB/s, and 2.999
  // becomes 2.99 and prints as 3.0MB/s.
  const double average =
      std::trunc(static_cast<double>(CDownloader::averageSpeed(info)) / 1048576.0 * 100.0) / 100.0;
  const std::string averageText = formatRate("%.1fMB/s", average);
  WLOG << " Average speed: " << averageText;
  reportDownloadEvent("DownloadSpeed", isCdn ? "CDN" : "Server", averageText);
  reportDownloadNumberedEvent(11525, "DownloaderInfo", "TotalRequestTimes",
                              std::to_string(info.requestTimes));
  const std::string minimumText = formatRate("%.1f MB/s", minimumRate);
  const std::string maximumText = formatRate("%.1f MB/s", maximumRate);
  reportDownloadEvent("DownloaderInfo00", "DownloadRateMin", minimumText);
  reportDownloadEvent("DownloaderInfo00", "DownloadRateMax", maximumText);
  WLOG << " Download speed range " << minimumText << " - " << maximumText;
}
