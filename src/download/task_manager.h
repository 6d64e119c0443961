// The tasks of one download: who holds which segment, and the task file that lets an
// interrupted download resume.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/download_task.h"

class CLibcurlTool;

class CTaskManager {
 public:
  CTaskManager() = default;
  virtual ~CTaskManager() = default;
  CTaskManager(const CTaskManager&) = delete;
  CTaskManager& operator=(const CTaskManager&) = delete;

  // Takes the last pending task, marks it running and counts it as taken.
  virtual DownloadTask* fetchTask();
  virtual bool pushPending(DownloadTask* task);
  virtual bool pushTaken(DownloadTask* task);

  // Owns the task from now on; finished tasks count as taken, every other one as pending.
  bool addTask(std::unique_ptr<DownloadTask> task);
  // Puts taken tasks that are neither finished nor running back into the pending list.
  bool requeueTasks();
  bool hasPendingTasks() const { return !pendingTasks.empty(); }
  bool hasUnfinishedTasks() const;
  bool allTasksFinished() const;
  void clearTasks();
  // Sum of (DownloadedPos - StartPos + 1): a complete download sums to ContentLength + 1.
  std::int64_t downloadedBytes() const;
  std::int32_t totalRequestTimes() const;

  // Takes the pending task nearest the start of the file (single-stream mode).
  DownloadTask* fetchFirstInFileOrder();
  // The pending task fetchTask would hand out next, or nothing.
  DownloadTask* peekPending() const;
  // The pending tasks, in no particular order.
  const std::vector<DownloadTask*>& pending() const { return pendingTasks; }
  // Takes these pending tasks at once (a run of segments): marked running and taken.
  void takeTasks(const std::vector<DownloadTask*>& tasks);

  std::size_t taskCount() const { return allTasks.size(); }
  std::size_t pendingCount() const { return pendingTasks.size(); }
  std::size_t takenCount() const { return finishedTaken_.size() + activeTaken_.size(); }
  std::int32_t tasksCount() const { return TasksCount; }
  DownloadTask* task(std::size_t index) const { return allTasks[index].get(); }
  // The tasks in the order of the file (by StartPos), for single-stream writes.
  std::vector<DownloadTask*> tasksInFileOrder() const;

 protected:
  std::vector<std::unique_ptr<DownloadTask>> allTasks;
  // Used as a stack: tasks are taken from the back.
  std::vector<DownloadTask*> pendingTasks;
  std::int32_t TasksCount = 0;

 private:
  // The taken list, split so the driver's frequent walks only visit the few tasks that are
  // not yet finished: finished tasks never change again.
  std::vector<DownloadTask*> finishedTaken_;
  std::vector<DownloadTask*> activeTaken_;
  void settleFinishedTaken();
};

class CDownloadTaskManager : public CTaskManager {
 public:
  CDownloadTaskManager(std::string remoteUrl, std::string localPath, std::string taskFilePath);

  // Task set-up (resume or generate) and the probe it rests on.
  // With `firstBytes`, the probe is a ranged GET of the file's first kFirstBytes bytes
  // instead of a HEAD: the answer that gives the length also brings the first data.
  std::int64_t getContentLength(int& curlResult, bool firstBytes = false);
  errorcode generateDownloadTask(std::string eventAction);
  bool checkTasks();
  errorcode loadDownloadTask(std::string eventAction);

  void resetTasks();
  std::int64_t addDownloadTime(std::int32_t milliseconds);

  bool taskFileExists() const;
  bool readTaskFile();
  // Writes the task file from a snapshot of the tasks; the barrier (the download file's
  // flush to disk) runs between the snapshot and the write, so the file never claims bytes
  // that are not on disk. False when the barrier or the write failed: the previous task file
  // stays as it was, and so it does for every later save of this manager (after a failed
  // flush, even a later successful one does not prove that the earlier bytes are on disk).
  bool saveTaskFile();
  // The second half of a save: the barrier, then the text written atomically.
  bool writeTaskFileText(const std::string& text);
  // The barrier returns false when the data could not be made durable.
  void setSaveBarrier(std::function<bool()> barrier) { saveBarrier_ = std::move(barrier); }
  // A save failed: the task file on disk is older than the download's progress.
  bool saveFailed() const { return saveFailed_.load(); }

  // The XML text saveTaskFile writes, and the parse readTaskFile does (for tests too).
  std::string taskFileText() const;
  bool readTaskFileText(const std::string& text);

  // Bounds on the probe requests of this manager (connect, total), in milliseconds.
  void setProbeTimeouts(long connectMs, long totalMs);
  // Probes go through this tool (a worker's, so that its connection and TLS session serve
  // the download) instead of one of their own; null: their own. It must outlive the probes.
  void setProbeTool(CLibcurlTool* tool) { probeTool_ = tool; }
  // A fresh download's first probe fetches the file's first bytes along with its length.
  static constexpr std::size_t kFirstBytes = 8 * 1024;
  void setProbeFetchesFirstBytes(bool fetch) { probeFetchesFirstBytes_ = fetch; }
  // The first bytes of the file that the probe of a fresh download brought (empty when it
  // brought none); handed over once.
  std::string takeFirstBytes() { return std::move(firstBytes_); }

  const std::string& remoteUrl() const { return remoteUrl_; }
  const std::string& localPath() const { return localPath_; }
  const std::string& taskFilePath() const { return taskFilePath_; }
  std::int64_t contentLength() const { return ContentLength; }
  std::int64_t downloadTime() const { return DownloadTime; }
  // The validator of the remote file the tasks were cut for (strong ETag or Last-Modified,
  // empty when the server gives none); every ranged request sends it in If-Range.
  const std::string& validator() const { return validator_; }
  void setValidator(std::string validator) { validator_ = std::move(validator); }
  // The validator of the last successful length probe.
  const std::string& probedValidator() const { return probedValidator_; }
  // loadDownloadTask took up the segments of the task file (a resumed download).
  bool resumed() const { return resumed_; }

 private:
  std::string remoteUrl_;
  std::string localPath_;
  std::string taskFilePath_;
  std::int64_t ContentLength = 0;
  std::int64_t DownloadTime = 0;
  std::string validator_;
  std::string probedValidator_;
  bool resumed_ = false;
  std::function<bool()> saveBarrier_;
  std::atomic<bool> saveFailed_{false};
  CLibcurlTool* probeTool_ = nullptr;
  bool probeFetchesFirstBytes_ = false;
  std::string firstBytes_;
  long probeConnectTimeoutMs_;
  long probeTimeoutMs_;
};
