// The one call that downloads a file (with its network, stall and retry limits) and the
// digest check that follows a download.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "download/downloader.h"

// Results of SuperDownloadFile.
enum SuperDownloadResult : int {
  kDownloadComplete = 1,
  kDownloadFailed = -1,
  kDownloadNoNetwork = -2,
  kDownloadNoProgress = -3,
  kDownloadCdnTooManyRequests = -4,
};

// Limits of one SuperDownloadFile call, in milliseconds.
struct DownloadLimits {
  std::uint32_t noSpeedEventMs = 3000;      // "NoDownloadSpeed" after this long without bytes
  std::uint32_t noProgressLimitMs = 30000;  // give up (-3) after this long without bytes
  std::uint32_t watchIntervalMs = 10;       // pause of the watch loop between passes
  std::int32_t threadCount = 10;
  TransferLimits transfer;
};

// The download progress display (the main window sets it). Called on the thread that runs
// SuperDownloadFile with the bytes downloaded so far and the total.
using DownloadProgressHook = std::function<void(std::int64_t downloaded, std::int64_t total)>;
void setDownloadProgressHook(DownloadProgressHook hook);
void showDownloadProgress(std::int64_t downloaded, std::int64_t total);

class CDownLoadImpl {
 public:
  explicit CDownLoadImpl(DownloadLimits limits = {});

  // Blocking; 1 complete, -1 set-up failed or incomplete, -2 no network, -3 no progress,
  // -4 too many requests on a content delivery URL. md5Text is not used here.
  int SuperDownloadFile(const std::string& url, const std::string& localPath,
                        const std::string& md5Text);

  // The digest check after a download, for a digest already computed: logs it, writes the
  // digest record (DigestRecord) beside the file and answers 1 when it equals expectedA or
  // expectedB (exact, lower-case hex text), else 0. The installer checks the file it opened
  // once for all its checks (install::VerifiedFile), the fetch tool through this.
  static int acceptMD5Digest(const std::string& file, const std::string& digest,
                             const std::string& expectedA, const std::string& expectedB,
                             const std::string& versionText);

  // The last SuperDownloadFile resumed bytes of an earlier run although the server sent no
  // validator (no strong ETag, no Last-Modified): nothing told whether the file changed in
  // between, so the result may mix two builds that a digest check alone can tell apart.
  bool resumedWithoutValidator() const { return resumedWithoutValidator_; }

 private:
  int watchDownload(CDownloader& downloader, bool isCdn);
  void reportStatistics(const DownloadInfo& info, bool isCdn, double minimumRate,
                        double maximumRate);
  void removeStaleDownload(const std::string& url, const std::string& localPath,
                           const std::string& taskFilePath);

  DownloadLimits limits_;
  bool resumedWithoutValidator_ = false;
};
