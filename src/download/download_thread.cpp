#include "download/download_thread.h"

#include <algorithm>
#include <chrono>
#include <random>

CThread::CThread(std::mutex* writeMutex) : writeMutex_(writeMutex) {}

// Too late for a derived worker, whose members and run() override are gone by now: such a class
// must end the thread in its own destructor. Repeating both calls here is then harmless.
CThread::~CThread() {
  requestExit();
  join();
}

std::int32_t CThread::run() {
  return 1;
}

int CThread::start() {
  thread_ = std::thread([this] { threadProcedure(); });
  return 1;
}

int CThread::assignTask(DownloadTask* task) {
  // task_ is a plain pointer, so it must be set before the atomic store that lets the thread read
  // it. The worker must be idle, or a task still in use would be replaced.
  task_ = task;
  state_.store(WorkerAssigned);
  signalWake();
  return 1;
}

void CThread::requestExit() {
  state_.store(WorkerExit);
  signalWake();
}

void CThread::join() {
  if (thread_.joinable()) thread_.join();
}

void CThread::signalWake() {
  {
    // The flag remembers a signal sent before the thread waits; a bare notification would be lost.
    // A leftover signal costs one extra pass, because threadProcedure() rereads the state after
    // waking.
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wakeSignalled_ = true;
  }
  wakeCondition_.notify_one();
}

void CThread::waitForWake() {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  wakeCondition_.wait(lock, [this] { return wakeSignalled_; });
  wakeSignalled_ = false;
}

void CThread::threadProcedure() {
  for (;;) {
    const std::int32_t state = state_.load();
    if (state == WorkerIdle) {
      waitForWake();
    } else if (state == WorkerExit) {
      return;
    } else if (state == WorkerAssigned) {
      run();
      // Exit requested meanwhile wins over idle.
      std::int32_t expected = WorkerAssigned;
      state_.compare_exchange_strong(expected, WorkerIdle);
      // Called after the state change, so whoever it wakes finds the worker idle in reclaim().
      if (onIdle_) onIdle_();
    }
  }
}

namespace {

// Sleeps `delay` unless the download is stopped first.
void pauseUnlessStopped(std::chrono::milliseconds delay, const std::atomic<bool>& stopped) {
  // Short slices let a stop end a long pause within about 20 ms.
  constexpr std::chrono::milliseconds kSlice{20};
  const auto until = std::chrono::steady_clock::now() + delay;
  while (!stopped.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, until - now));
  }
}

}  // namespace

CDownloadThread::CDownloadThread(std::mutex* writeMutex, DownloadFile* file,
                                 WorkerPoolShared* shared)
    : CThread(writeMutex),
      file_(file),
      shared_(shared),
      backoff_(static_cast<std::uint32_t>(std::random_device{}())) {
  tool_.setTransferTimeouts(shared->transferConnectTimeoutMs, shared->transferTimeoutMs);
  tool_.setShare(shared->share);
  tool_.setLoop(shared->loop);
}

CDownloadThread::~CDownloadThread() {
  // The thread uses this object's members: end it before they go.
  requestExit();
  join();
}

std::int32_t CDownloadThread::run() {
  DownloadTask* task = task_;
  const std::vector<DownloadTask*>* streamOrder = streamOrder_;
  streamOrder_ = nullptr;
  const std::vector<DownloadTask*>* runOrder = runOrder_;
  runOrder_ = nullptr;
  if (task == nullptr) {
    taskRun_.close();
    return 1;
  }
  if (task->DownloadedPos.load() == task->EndPos && runOrder == nullptr) {
    task->TaskStatus = TaskFinished;
    return 1;
  }
  context_ = TransferContext{};
  context_.task = task;
  context_.file = file_;
  context_.writeMutex = writeMutex_;
  context_.rangesIgnored = &shared_->rangesIgnored;
  context_.abortRequested = &shared_->abortRequested;
  context_.ifRange = shared_->validator;
  context_.remoteChanged = &shared_->remoteChanged;
  context_.fileFailed = &shared_->fileFailed;
  context_.writer = &writer_;
  if (streamOrder != nullptr) {
    const auto position = std::find(streamOrder->begin(), streamOrder->end(), task);
    if (position != streamOrder->end()) {
      context_.streamMode = true;
      context_.tasksInFileOrder = streamOrder;
      context_.streamIndex = static_cast<std::size_t>(position - streamOrder->begin());
    }
  }
  std::int64_t to = task->EndPos;
  if (runOrder != nullptr) {
    context_.tasksInFileOrder = runOrder;
    context_.streamIndex = taskRun_.first();
    context_.run = &taskRun_;
    to = (*runOrder)[taskRun_.last()]->EndPos;
  }
  tool_.httpDownloadContent(task->RemotePath, task->DownloadedPos.load(), to, task->ContentLength,
                            context_);
  task->RequestTimes.fetch_add(1);
  // A body that went on past the run's end was ended by us, and its connection with it.
  connectionCut_.store(writer_.reachedRunEnd());
  // From here on the run keeps its end: nobody takes segments from it any more.
  taskRun_.close();
  // A request that brought nothing is not repeated at once: a struggling server would get
  // thousands of requests a second. The task stays with this worker while it waits. Only
  // such requests count towards giving up: one that brought bytes made progress.
  if (context_.request.bytesWritten > 0) {
    backoff_.reset();
  } else {
    shared_->fruitlessRequests.fetch_add(1);
    if (!shared_->abortRequested.load()) {
      pauseUnlessStopped(backoff_.nextDelay(), shared_->abortRequested);
    }
  }
  if (runOrder != nullptr) {
    settleRun(*runOrder);
  } else {
    task->TaskStatus = TaskAttempted;
  }
  return 1;
}

void CDownloadThread::settleRun(const std::vector<DownloadTask*>& order) {
  // Segments the request filled are done; the others go back for another request.
  for (std::size_t i = taskRun_.first(); i <= taskRun_.last() && i < order.size(); ++i) {
    DownloadTask* segment = order[i];
    segment->TaskStatus = segment->isComplete() ? TaskFinished : TaskAttempted;
  }
}

CThreadManager::CThreadManager() = default;

CThreadManager::~CThreadManager() {
  shutdownWorkers();
}

std::int32_t CThreadManager::createThreads(std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) adopt(std::make_unique<CThread>(&writeMutex));
  return count;
}

void CThreadManager::adopt(std::unique_ptr<CThread> worker) {
  // The notifier must be in place before the thread starts, since the thread reads it without a
  // lock. Workers adopted before setIdleNotifier() do not get it.
  if (idleNotifier_) worker->setIdleNotifier(idleNotifier_);
  worker->start();
  idleWorkers.push_back(worker.get());
  workers_.push_back(std::move(worker));
}

void CThreadManager::shutdownWorkers() {
  // All workers are asked before the first join, so they wind down side by side. A busy one still
  // finishes its run() first. The lists hold plain pointers and are emptied before workers_ frees
  // the objects.
  for (auto& worker : workers_) worker->requestExit();
  for (auto& worker : workers_) worker->join();
  idleWorkers.clear();
  busyWorkers.clear();
  workers_.clear();
}

CThread* CThreadManager::popIdle() {
  if (idleWorkers.empty()) return nullptr;
  CThread* worker = idleWorkers.back();
  idleWorkers.pop_back();
  return worker;
}

// False means no worker was idle and the task is untouched, so it can be offered again.
bool CThreadManager::dispatch(DownloadTask* task) {
  CThread* worker = popIdle();
  if (worker == nullptr) return false;
  worker->assignTask(task);
  busyWorkers.push_back(worker);
  return true;
}

bool CThreadManager::reclaim() {
  // With A, B and C busy and only B idle again, B moves over while A and C stay in order.
  std::vector<CThread*> stillBusy;
  for (CThread* worker : busyWorkers) {
    if (worker->state() == WorkerIdle) {
      idleWorkers.push_back(worker);
    } else {
      stillBusy.push_back(worker);
    }
  }
  busyWorkers = std::move(stillBusy);
  return true;
}

bool CThreadManager::stopAll() {
  // Busy workers are left to finish. The exiting ones stay in the idle list, so nothing may be
  // dispatched afterwards.
  for (CThread* worker : idleWorkers) worker->requestExit();
  return true;
}

CDownloadThreadManager::CDownloadThreadManager(std::string localPath)
    : localPath_(std::move(localPath)) {
  shared_.share = share_.get();
  shared_.loop = &loop_;
}

void CDownloadThreadManager::writeFirstBytes(const std::string& bytes, DownloadTask* first) {
  if (bytes.empty() || first == nullptr) return;
  RangedWriteTarget target;
  target.task = first;
  target.file = &file_;
  target.writeMutex = &writeMutex;
  RangedWriter writer(bytes.size());
  writer.begin(target, 0);
  const bool written = writer.write(bytes.data(), bytes.size()) == bytes.size() && writer.flush();
  if (!written || writer.fileFailed()) shared_.fileFailed.store(true);
}

CLibcurlTool* CDownloadThreadManager::nextWorkerTool() {
  if (idleWorkers.empty()) return nullptr;
  return &static_cast<CDownloadThread*>(idleWorkers.back())->tool();
}

CDownloadThreadManager::~CDownloadThreadManager() {
  // Workers use the file: end them before it closes.
  shutdownWorkers();
  file_.close();
}

std::int32_t CDownloadThreadManager::createThreads(std::int32_t count) {
  // An existing file keeps its contents; a missing one is created.
  if (!file_.open(localPath_)) return 0;
  for (std::int32_t i = 0; i < count; ++i) {
    adopt(std::make_unique<CDownloadThread>(&writeMutex, &file_, &shared_));
  }
  return count;
}

bool CDownloadThreadManager::dispatchStream(DownloadTask* task,
                                            const std::vector<DownloadTask*>* tasksInFileOrder) {
  if (idleWorkers.empty()) return false;
  // Must be the worker that popIdle() takes next, hence back(). The cast holds because
  // createThreads() adopts only CDownloadThread objects. The order is set before dispatch() wakes
  // the thread, and the vector must outlive the assignment because only its address is kept.
  auto* worker = static_cast<CDownloadThread*>(idleWorkers.back());
  worker->setStreamOrder(tasksInFileOrder);
  return dispatch(task);
}

bool CDownloadThreadManager::dispatchRun(const std::vector<DownloadTask*>* tasksInFileOrder,
                                         std::size_t first, std::size_t last) {
  if (idleWorkers.empty() || tasksInFileOrder == nullptr || last >= tasksInFileOrder->size()) {
    return false;
  }
  auto* worker = static_cast<CDownloadThread*>(idleWorkers.back());
  worker->setRun(tasksInFileOrder, first, last);
  return dispatch((*tasksInFileOrder)[first]);
}

bool CDownloadThreadManager::stealRun(std::size_t& first, std::size_t& last,
                                      std::size_t minimumUnstarted) {
  // Busy workers of this pool are all download workers.
  CDownloadThread* victim = nullptr;
  std::size_t most = std::max<std::size_t>(minimumUnstarted, 2) - 1;
  for (CThread* worker : busyWorkers) {
    auto* downloadWorker = static_cast<CDownloadThread*>(worker);
    const std::size_t unstarted = downloadWorker->taskRun().unstarted();
    if (unstarted > most) {
      most = unstarted;
      victim = downloadWorker;
    }
  }
  return victim != nullptr && victim->taskRun().splitBack(first, last);
}

bool CDownloadThreadManager::nextIdleHasConnection() {
  // Hand-outs take the back of the list.
  std::stable_partition(idleWorkers.begin(), idleWorkers.end(), [](CThread* worker) {
    return static_cast<CDownloadThread*>(worker)->connectionCut();
  });
  return !idleWorkers.empty() &&
         !static_cast<CDownloadThread*>(idleWorkers.back())->connectionCut();
}
