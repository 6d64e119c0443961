/*
 * Passes snapshots through a one-place slot, waiting_, guarded by mutex_. saveSnapshotLater fills
 * it, saverThread empties it and writes, and drain waits until slot and writer are both idle. One
 * condition variable serves all waiters, hence notify_all.
 */
#include "download/task_file_saver.h"

#include "download/task_manager.h"

TaskFileSaver::TaskFileSaver(CDownloadTaskManager& tasks) : tasks_(tasks) {
  thread_ = std::thread([this] { saverThread(); });
}

TaskFileSaver::~TaskFileSaver() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TaskFileSaver::saveSnapshotLater() {
  std::string text = tasks_.taskFileText();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = std::move(text);
  }
  changed_.notify_all();
}

void TaskFileSaver::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !waiting_ && !writing_; });
}

void TaskFileSaver::saverThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return waiting_.has_value() || stopping_; });
    // Stopping ends the loop only when the slot is empty.
    if (!waiting_) return;
    std::string text = std::move(*waiting_);
    waiting_.reset();
    writing_ = true;
    // Unlocked during the slow flush and write, so saveSnapshotLater can refill the slot
    // meanwhile; writing_ keeps drain waiting.
    lock.unlock();
    tasks_.writeTaskFileText(text);
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}
