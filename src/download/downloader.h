// One download: its tasks, its worker pool and the driver thread that keeps the workers
// busy, requeues failed segments, samples progress and saves the task file.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "download/download_thread.h"
#include "download/task_file_saver.h"
#include "download/task_manager.h"

struct DownloadInfo {
  std::uint32_t tick = 0;
  std::int64_t downloaded = 0;
  double percent = 0;
  std::int64_t elapsed = 0;
  std::int32_t requestTimes = 0;
  // Range requests that brought no new byte: the ones that count towards giving up.
  std::int32_t fruitlessRequests = 0;
};

enum DownloaderState : std::int32_t {
  DownloaderStopping = 0,
  DownloaderRunning = 1,
  DownloaderWaiting = 2,
};

// Network bounds of one download, in milliseconds.
struct TransferLimits {
  long transferConnectTimeoutMs = 3000;
  // A range request that brings nothing for this long is ended (however long it runs while
  // bytes arrive).
  long transferTimeoutMs = 10000;
  long probeConnectTimeoutMs = 5000;
  long probeTimeoutMs = 15000;
};

class CDownloader {
 public:
  CDownloader(std::string remoteUrl, std::string localPath, std::string taskFilePath,
              std::int32_t threadCount, TransferLimits limits = {});
  // Stops the download and waits for the driver thread.
  ~CDownloader();
  CDownloader(const CDownloader&) = delete;
  CDownloader& operator=(const CDownloader&) = delete;

  errorcode downloadInit(std::string eventAction);
  int start();
  // Stops the driver; running transfers are told to end at once.
  int stop();
  int updateProgress();
  static std::int64_t averageSpeed(const DownloadInfo& info);

  std::int32_t state() const { return state_.load(); }
  bool started() const { return started_.load(); }
  DownloadInfo progress() const;
  // Waits until the driver has decided to stop, at most `timeout`; true when it has.
  bool waitForStopping(std::chrono::milliseconds timeout);
  // Waits for the driver thread to end.
  void waitForDriver();

  // Fixed once downloadInit has returned.
  std::int64_t contentLength() const { return contentLength_.load(); }
  std::size_t taskCount() const { return taskCount_.load(); }
  bool allTasksFinished() const { return allTasksFinished_.load(); }
  // An answer showed the remote file replaced while it was being fetched: the bytes on disk
  // mix two versions, and the download stopped.
  bool remoteChanged() { return pool_.shared().remoteChanged.load(); }
  // The disk refused the download's bytes or their record (a failed write, flush or task
  // file save): the download ended incomplete, whatever arrived.
  bool storageFailed() { return pool_.shared().fileFailed.load() || tasks_.saveFailed(); }
  CDownloadTaskManager& tasks() { return tasks_; }
  // Bytes from the start of the file that are in it for good: every segment before the first
  // incomplete one, and what that one holds. Safe beside the workers once downloadInit ended.
  std::int64_t completedPrefix() const;

 private:
  void downloaderThread();
  void dispatchWork(bool streamMode);
  void dispatchRuns();
  void wakeDriver();
  void waitForWake(std::chrono::milliseconds timeout);
  void notifyStateChange();

  std::string remoteUrl_;
  std::string localPath_;
  std::string taskFilePath_;
  std::int32_t threadCount_;
  std::atomic<std::int32_t> state_{DownloaderWaiting};
  std::atomic<bool> started_{false};
  // Whether downloadInit set up tasks: only then may the stop path overwrite the task file.
  std::atomic<bool> tasksReady_{false};
  std::atomic<std::int64_t> contentLength_{0};
  std::atomic<std::size_t> taskCount_{0};
  std::atomic<bool> allTasksFinished_{false};

  mutable std::mutex progressMutex_;
  DownloadInfo progress_;

  CDownloadTaskManager tasks_;
  CDownloadThreadManager pool_;
  std::vector<DownloadTask*> tasksInFileOrder_;
  std::unordered_map<const DownloadTask*, std::size_t> fileIndex_;
  TaskFileSaver saver_{tasks_};

  // The driver sleeps here between passes; workers and the owner wake it.
  std::mutex wakeMutex_;
  std::condition_variable wakeCondition_;
  bool wakePending_ = false;
  // The owner waits here for the driver's decision to stop.
  std::mutex stateMutex_;
  std::condition_variable stateCondition_;

  std::thread driver_;
};
