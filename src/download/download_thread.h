// The worker threads of a download and the pool that hands them segments. Every worker
// writes into one shared file with positioned writes, each into the segment it holds; the
// file takes one write at a time (DownloadFile::writeAt), which costs less than the kernel's
// own contention on the file. One mutex ("mutex_for_downloadthread") orders the updates of
// DownloadedPos that follow the writes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/download_file.h"
#include "download/download_task.h"
#include "download/libcurl_tool.h"
#include "download/retry_backoff.h"
#include "download/transfer_loop.h"
#include "net/curl_handles.h"

enum WorkerState : std::int32_t {
  WorkerExit = 0,
  WorkerAssigned = 1,
  WorkerIdle = 2,
};

class CThread {
 public:
  explicit CThread(std::mutex* writeMutex);
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // One assignment's work; the base does nothing.
  virtual std::int32_t run();

  int start();
  int assignTask(DownloadTask* task);
  std::int32_t state() const { return state_.load(); }
  // Stores the exit state and wakes the thread so that it returns.
  void requestExit();
  void join();
  // Called on the worker's thread each time it goes back to idle.
  void setIdleNotifier(std::function<void()> notifier) { onIdle_ = std::move(notifier); }

 protected:
  DownloadTask* task_ = nullptr;
  std::mutex* writeMutex_;

 private:
  void threadProcedure();
  void signalWake();
  void waitForWake();

  std::thread thread_;
  std::atomic<std::int32_t> state_{WorkerIdle};
  // The worker's own auto-reset wake event.
  std::mutex wakeMutex_;
  std::condition_variable wakeCondition_;
  bool wakeSignalled_ = false;
  std::function<void()> onIdle_;
};

// What every worker of one pool shares besides the file and the mutex.
struct WorkerPoolShared {
  std::atomic<bool> rangesIgnored{false};
  std::atomic<bool> abortRequested{false};
  // Set before the first hand-out: the validator every ranged request sends in If-Range.
  std::string validator;
  std::atomic<bool> remoteChanged{false};
  // The download file refused bytes (disk full, I/O error): the download cannot go on.
  std::atomic<bool> fileFailed{false};
  long transferConnectTimeoutMs = 3000;
  // How long a transfer may bring nothing before it is ended (a stall bound, not a total).
  long transferTimeoutMs = 10000;
  // Range requests that put no new byte into the file: only these count towards giving up.
  std::atomic<std::int32_t> fruitlessRequests{0};
  // TLS sessions and names shared by the probe and the workers; outlives every worker.
  CURLSH* share = nullptr;
  // Carries every transfer of the pool's tools on one thread; outlives every worker.
  TransferLoop* loop = nullptr;
};

class CDownloadThread : public CThread {
 public:
  CDownloadThread(std::mutex* writeMutex, DownloadFile* file, WorkerPoolShared* shared);
  ~CDownloadThread() override;

  std::int32_t run() override;
  // For the next assignment only: write a whole-file stream through these tasks.
  void setStreamOrder(const std::vector<DownloadTask*>* tasksInFileOrder) {
    streamOrder_ = tasksInFileOrder;
  }
  // For the next assignment only: one request for segments first..last of the file order
  // (the assigned task is the first).
  void setRun(const std::vector<DownloadTask*>* tasksInFileOrder, std::size_t first,
              std::size_t last) {
    runOrder_ = tasksInFileOrder;
    taskRun_.open(first, last);
  }
  // The run being fetched; the driver cuts its back off for an idle worker.
  TaskRun& taskRun() { return taskRun_; }
  // The last request ended at a cut (another worker took the rest of its run): libcurl closed
  // its connection, so this worker's next request pays for a new one.
  bool connectionCut() const { return connectionCut_.load(); }
  CLibcurlTool& tool() { return tool_; }

 private:
  void settleRun(const std::vector<DownloadTask*>& order);

  DownloadFile* file_;
  WorkerPoolShared* shared_;
  const std::vector<DownloadTask*>* streamOrder_ = nullptr;
  const std::vector<DownloadTask*>* runOrder_ = nullptr;
  TaskRun taskRun_;
  // Kept across assignments so that its connection is reused from segment to segment.
  CLibcurlTool tool_;
  // Gathers received bytes into larger writes; its buffer is kept from task to task.
  RangedWriter writer_;
  TransferContext context_;
  RetryBackoff backoff_;
  std::atomic<bool> connectionCut_{false};
};

class CThreadManager {
 public:
  CThreadManager();
  virtual ~CThreadManager();
  CThreadManager(const CThreadManager&) = delete;
  CThreadManager& operator=(const CThreadManager&) = delete;

  virtual std::int32_t createThreads(std::int32_t count);

  CThread* popIdle();
  bool dispatch(DownloadTask* task);
  bool reclaim();
  bool hasIdleWorkers() const { return !idleWorkers.empty(); }
  std::size_t idleCount() const { return idleWorkers.size(); }
  bool hasBusyWorkers() const { return !busyWorkers.empty(); }
  bool stopAll();

  // Called on a worker's thread whenever it finishes an assignment.
  void setIdleNotifier(std::function<void()> notifier) { idleNotifier_ = std::move(notifier); }

 protected:
  // Ends and joins every worker; idempotent.
  void shutdownWorkers();
  void adopt(std::unique_ptr<CThread> worker);

  std::vector<CThread*> idleWorkers;
  std::vector<CThread*> busyWorkers;
  // "mutex_for_downloadthread": held only while a worker records a new DownloadedPos, never
  // around a write to the file (workers write disjoint segments) nor across network waits.
  std::mutex writeMutex;
  std::function<void()> idleNotifier_;

 private:
  std::vector<std::unique_ptr<CThread>> workers_;
};

class CDownloadThreadManager : public CThreadManager {
 public:
  explicit CDownloadThreadManager(std::string localPath);
  ~CDownloadThreadManager() override;

  std::int32_t createThreads(std::int32_t count) override;

  // Single-stream hand-out: the worker writes a whole-file answer through every segment.
  bool dispatchStream(DownloadTask* task, const std::vector<DownloadTask*>* tasksInFileOrder);
  // Run hand-out: one idle worker fetches segments first..last (file order) in one request.
  bool dispatchRun(const std::vector<DownloadTask*>* tasksInFileOrder, std::size_t first,
                   std::size_t last);
  // Takes the back half of the busy run with the most segments not yet reached, so that an
  // idle worker shares it; false when no run has `minimumUnstarted` (at least two) of them.
  bool stealRun(std::size_t& first, std::size_t& last, std::size_t minimumUnstarted = 2);
  // Orders the idle workers so that the next hand-out goes to one whose connection no cut
  // closed, when there is one; true when the next one is such a worker.
  bool nextIdleHasConnection();
  bool flushFile() { return file_.flushToDisk(); }
  // Ends and joins every worker.
  void endWorkers() { shutdownWorkers(); }
  bool extendFile(std::int64_t length) { return file_.extendTo(length); }
  // Puts bytes the length probe brought at the start of the file, through the segment
  // `first` (the first in file order); a refused write counts as a storage failure.
  void writeFirstBytes(const std::string& bytes, DownloadTask* first);
  WorkerPoolShared& shared() { return shared_; }
  // The tool of the worker that gets the next hand-out: a request made with it while that
  // worker is idle (the length probe) leaves its connection to the first run.
  CLibcurlTool* nextWorkerTool();

 private:
  std::string localPath_;
  DownloadFile file_;
  net::ShareHandle share_;
  // Gone before the share: its cached connections hold the share's TLS sessions.
  TransferLoop loop_;
  WorkerPoolShared shared_;
};
