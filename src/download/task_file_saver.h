// Saves task-file snapshots on a thread of its own, so that the flush of the download file
// to disk never holds up the driver's hand-out of segments. Snapshots are written in order;
// a newer one waiting replaces an older one that has not started.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CDownloadTaskManager;

class TaskFileSaver {
 public:
  explicit TaskFileSaver(CDownloadTaskManager& tasks);
  // Writes what is still waiting, then ends the thread.
  ~TaskFileSaver();
  TaskFileSaver(const TaskFileSaver&) = delete;
  TaskFileSaver& operator=(const TaskFileSaver&) = delete;

  // Takes a snapshot of the tasks now and saves it in the background.
  void saveSnapshotLater();
  // Returns once every snapshot handed over has been written.
  void drain();

 private:
  void saverThread();

  CDownloadTaskManager& tasks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> waiting_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
