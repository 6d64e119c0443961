/*
 * Runs one download on a driver thread that the constructor starts and that idles in the waiting
 * state until start(). downloadInit() must have returned before that, because the driver then
 * reads the task list without a lock. While running, the driver repeats one pass: reclaim workers,
 * requeue tasks, sample progress, check for reasons to stop, hand out work, sleep until woken.
 * Other threads steer it through the atomic state and the wake flag. Once stopping, it lets busy
 * workers finish before the final save.
 */
#include "download/downloader.h"

#include <cmath>

#include "log/log.h"
#include "platform/clock.h"

namespace {

// The driver's pass rate when nothing wakes it: progress samples stay fresh.
constexpr std::chrono::milliseconds kIdlePass{20};
constexpr std::chrono::milliseconds kWaitingPass{50};

}  // namespace

CDownloader::CDownloader(std::string remoteUrl, std::string localPath, std::string taskFilePath,
                         std::int32_t threadCount, TransferLimits limits)
    : remoteUrl_(std::move(remoteUrl)),
      localPath_(std::move(localPath)),
      taskFilePath_(std::move(taskFilePath)),
      threadCount_(threadCount),
      tasks_(remoteUrl_, localPath_, taskFilePath_),
      pool_(localPath_) {
  tasks_.setProbeTimeouts(limits.probeConnectTimeoutMs, limits.probeTimeoutMs);
  tasks_.setSaveBarrier([this] { return pool_.flushFile(); });
  pool_.shared().transferConnectTimeoutMs = limits.transferConnectTimeoutMs;
  pool_.shared().transferTimeoutMs = limits.transferTimeoutMs;
  pool_.setIdleNotifier([this] { wakeDriver(); });
  progress_.tick = platform::tickCount();
  // Started last, when the callbacks, timeouts and first tick it relies on are in place.
  driver_ = std::thread([this] { downloaderThread(); });
}

CDownloader::~CDownloader() {
  // waitForDriver() may have joined the thread already; then there is nothing left to stop.
  if (driver_.joinable()) {
    stop();
    driver_.join();
  }
  // A worker tells the driver it went idle after the driver may already have seen it idle:
  // it must be gone before the members it signals are.
  pool_.endWorkers();
}

errorcode CDownloader::downloadInit(std::string eventAction) {
  if (pool_.createThreads(threadCount_) == 0) return ecFileOpenFailed;
  const errorcode result = tasks_.loadDownloadTask(std::move(eventAction));
  if (result != ecSuccess) {
    WLOG << " [Error]: "
         << "error to loadDownloadTask";
    return result;
  }
  // At full length from the start, the file passes the size comparison of a later run's
  // stale-download check whenever it stopped, so any interruption can resume.
  pool_.extendFile(tasks_.contentLength());
  pool_.shared().validator = tasks_.validator();
  tasksInFileOrder_ = tasks_.tasksInFileOrder();
  contentLength_ = tasks_.contentLength();
  taskCount_ = tasks_.taskCount();
  // A failed step returns before this line, so the stop path then leaves the task file alone.
  tasksReady_ = true;
  started_ = false;
  return ecSuccess;
}

int CDownloader::start() {
  state_.store(DownloaderRunning);
  wakeDriver();
  return 1;
}

int CDownloader::stop() {
  state_.store(DownloaderStopping);
  pool_.shared().abortRequested.store(true);
  wakeDriver();
  notifyStateChange();
  return 1;
}

DownloadInfo CDownloader::progress() const {
  std::lock_guard<std::mutex> lock(progressMutex_);
  return progress_;
}

int CDownloader::updateProgress() {
  const std::uint32_t tick = platform::tickCount();
  DownloadInfo sample = progress();
  // With no time passed there is nothing to add. The unsigned difference below stays right when
  // the tick counter wraps.
  if (tick == sample.tick) return 1;
  sample.downloaded = tasks_.downloadedBytes();
  sample.elapsed = tasks_.addDownloadTime(static_cast<std::int32_t>(tick - sample.tick));
  const std::int64_t total = tasks_.contentLength();
  // Cuts to two decimals instead of rounding, so 100 does not show while bytes are missing: 99,999
  // of 100,000 gives 9999.9, then 9999, then 99.99.
  sample.percent = total == 0 ? 0.0
                              : std::trunc(static_cast<double>(sample.downloaded) /
                                           static_cast<double>(total) * 10000.0) /
                                    100.0;
  sample.requestTimes = tasks_.totalRequestTimes();
  sample.tick = tick;
  std::lock_guard<std::mutex> lock(progressMutex_);
  progress_ = sample;
  return 1;
}

// Bytes per second from milliseconds. The whole-number division comes first, so 2,500 bytes in
// 1,000 ms gives 2 * 1000 = 2000.
std::int64_t CDownloader::averageSpeed(const DownloadInfo& info) {
  if (info.elapsed == 0) return 0;
  return (info.downloaded / info.elapsed) * 1000;
}

bool CDownloader::waitForStopping(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(stateMutex_);
  return stateCondition_.wait_for(lock, timeout,
                                  [this] { return state_.load() == DownloaderStopping; });
}

void CDownloader::waitForDriver() {
  if (driver_.joinable()) driver_.join();
}

void CDownloader::wakeDriver() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wakePending_ = true;
  }
  wakeCondition_.notify_one();
}

// A wake that came before the wait began is still seen through the flag and ends the wait at once;
// several such wakes count as one.
void CDownloader::waitForWake(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  wakeCondition_.wait_for(lock, timeout, [this] { return wakePending_; });
  wakePending_ = false;
}

// state_ changes without stateMutex_ held. Taking the lock once before notifying means the
// notification cannot fall between a waiter's test of the state and its sleep.
void CDownloader::notifyStateChange() {
  { std::lock_guard<std::mutex> lock(stateMutex_); }
  stateCondition_.notify_all();
}

void CDownloader::dispatchWork(bool streamMode) {
  while (tasks_.hasPendingTasks() && pool_.hasIdleWorkers()) {
    if (!streamMode) {
      pool_.dispatch(tasks_.fetchTask());
      continue;
    }
    // One stream at a time; segments it already filled are only marked finished.
    DownloadTask* next = tasks_.peekPending();
    if (next->isComplete()) {
      pool_.dispatch(tasks_.fetchTask());
      continue;
    }
    // The busy worker may be the stream itself; a later pass looks again.
    if (pool_.hasBusyWorkers()) return;
    pool_.dispatchStream(tasks_.fetchFirstInFileOrder(), &tasksInFileOrder_);
    return;
  }
}

void CDownloader::downloaderThread() {
  double saveCounter = 0;
  bool streamMode = false;
  for (;;) {
    const std::int32_t state = state_.load();
    if (state == DownloaderStopping) {
      if (!pool_.hasBusyWorkers()) break;
      pool_.reclaim();
      tasks_.requeueTasks();
      updateProgress();
      if (pool_.hasBusyWorkers()) waitForWake(kIdlePass);
      continue;
    }
    if (state == DownloaderWaiting) {
      waitForWake(kWaitingPass);
      continue;
    }
    if (state != DownloaderRunning) continue;

    // One snapshot per ten percent, the first as soon as percent is above 0. Saves catch up one
    // per pass: at 25 percent with the counter at 1, this pass and the next both save.
    if (progress().percent / 10 > saveCounter) {
      saveCounter += 1;
      saver_.saveSnapshotLater();
    }
    if (!tasks_.hasUnfinishedTasks() && !pool_.hasBusyWorkers()) {
      std::int32_t expected = DownloaderRunning;
      // Swaps only if still running, so a state set by another thread since the load is kept; the
      // next pass reads it.
      state_.compare_exchange_strong(expected, DownloaderStopping);
      notifyStateChange();
      WLOG << " Download will stop";
      continue;
    }
    started_ = true;
    pool_.reclaim();
    tasks_.requeueTasks();
    updateProgress();
    if (pool_.shared().remoteChanged.load()) {
      WLOG << " Remote file changed during the download: stopping";
      stop();
      continue;
    }
    if (storageFailed()) {
      // Going on would only fetch bytes that cannot be kept or recorded.
      WLOG << " Stopping Download, the disk refused the download's data";
      stop();
      continue;
    }
    if (!streamMode && pool_.shared().rangesIgnored.load()) {
      streamMode = true;
      WLOG << " Server ignores ranges: one stream from now on";
    }
    dispatchWork(streamMode);
    waitForWake(kIdlePass);
  }

  saver_.drain();
  if (tasksReady_.load()) {
    if (!tasks_.allTasksFinished()) {
      WLOG << " Stopping Download,"
           << "Mission Failed";
      tasks_.saveTaskFile();
    }
  }
  pool_.stopAll();
  updateProgress();
  // The value is final only from here on. waitForStopping() can return before this point, so read
  // allTasksFinished() after waitForDriver().
  allTasksFinished_ = tasksReady_.load() && tasks_.allTasksFinished();
  WLOG << " Stopping Download,"
       << "Update DownloadInfo";
  // When nothing was set up, the task file of an earlier run stays as it was.
  if (tasksReady_.load()) tasks_.saveTaskFile();
  WLOG << " Download Stopped！";
  notifyStateChange();
}
