/*
 * Moves tasks between a pending stack and the taken lists; allTasks owns them and the other lists
 * hold plain pointers. Fetching marks a task running and files it as taken, and requeueing returns
 * those that stopped unfinished. Taken tasks whose status has turned finished are set aside only
 * at the next requeue. The lists have no lock, so calls that change them must not overlap, though
 * a task's status is atomic.
 */
#include "download/task_manager.h"

#include <algorithm>
#include <unordered_set>

DownloadTask* CTaskManager::fetchTask() {
  if (pendingTasks.empty()) return nullptr;
  DownloadTask* task = pendingTasks.back();
  pendingTasks.pop_back();
  // Set before pushTaken, which picks its list by status: a task filed as finished is never looked
  // at again by requeueTasks.
  task->TaskStatus = TaskRunning;
  pushTaken(task);
  return task;
}

bool CTaskManager::pushPending(DownloadTask* task) {
  if (task == nullptr) return false;
  pendingTasks.push_back(task);
  return true;
}

bool CTaskManager::pushTaken(DownloadTask* task) {
  if (task == nullptr) return false;
  if (task->TaskStatus.load() == TaskFinished) {
    finishedTaken_.push_back(task);
  } else {
    activeTaken_.push_back(task);
  }
  return true;
}

bool CTaskManager::addTask(std::unique_ptr<DownloadTask> task) {
  if (!task) return false;
  // Taken before the move empties task; it stays valid as allTasks grows, since only the owning
  // pointers are relocated.
  DownloadTask* raw = task.get();
  allTasks.push_back(std::move(task));
  if (raw->TaskStatus.load() == TaskFinished) {
    pushTaken(raw);
  } else {
    pushPending(raw);
  }
  return true;
}

void CTaskManager::settleFinishedTaken() {
  // Finished tasks go to the front, order kept: running A, finished B, running C becomes B, A, C
  // with firstActive at A.
  auto firstActive = std::stable_partition(
      activeTaken_.begin(), activeTaken_.end(),
      [](const DownloadTask* task) { return task->TaskStatus.load() == TaskFinished; });
  finishedTaken_.insert(finishedTaken_.end(), activeTaken_.begin(), firstActive);
  activeTaken_.erase(activeTaken_.begin(), firstActive);
}

bool CTaskManager::requeueTasks() {
  settleFinishedTaken();
  std::vector<DownloadTask*> stillTaken;
  for (DownloadTask* task : activeTaken_) {
    const std::int32_t status = task->TaskStatus.load();
    if (status == TaskRunning) {
      stillTaken.push_back(task);
    } else {
      // Added at the back, so fetchTask hands these out before the tasks that were already
      // pending.
      pendingTasks.push_back(task);
    }
  }
  activeTaken_ = std::move(stillTaken);
  return true;
}

bool CTaskManager::hasUnfinishedTasks() const {
  if (!pendingTasks.empty()) return true;
  return std::any_of(activeTaken_.begin(), activeTaken_.end(), [](const DownloadTask* task) {
    return task->TaskStatus.load() != TaskFinished;
  });
}

// Also true when there are no tasks at all.
bool CTaskManager::allTasksFinished() const {
  return std::all_of(allTasks.begin(), allTasks.end(),
                     [](const auto& task) { return task->TaskStatus.load() == TaskFinished; });
}

void CTaskManager::clearTasks() {
  // The lists of plain pointers are emptied before allTasks destroys the tasks they point to.
  pendingTasks.clear();
  finishedTaken_.clear();
  activeTaken_.clear();
  allTasks.clear();
  TasksCount = 0;
}

std::int64_t CTaskManager::downloadedBytes() const {
  std::int64_t sum = 0;
  // A segment 0 to 99 with DownloadedPos 99 adds 100; one whose DownloadedPos still equals
  // StartPos adds 1.
  for (const auto& task : allTasks) sum += task->DownloadedPos.load() - task->StartPos + 1;
  return sum;
}

std::int32_t CTaskManager::totalRequestTimes() const {
  std::int64_t sum = 0;
  for (const auto& task : allTasks) sum += task->RequestTimes.load();
  // Summed in 64 bits and capped, so a huge total cannot wrap to a negative count.
  return static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
}

DownloadTask* CTaskManager::fetchFirstInFileOrder() {
  if (pendingTasks.empty()) return nullptr;
  // The pending list is not sorted by position, so the lowest StartPos has to be searched for.
  auto first = std::min_element(
      pendingTasks.begin(), pendingTasks.end(),
      [](const DownloadTask* a, const DownloadTask* b) { return a->StartPos < b->StartPos; });
  DownloadTask* task = *first;
  pendingTasks.erase(first);
  task->TaskStatus = TaskRunning;
  pushTaken(task);
  return task;
}

DownloadTask* CTaskManager::peekPending() const {
  return pendingTasks.empty() ? nullptr : pendingTasks.back();
}

std::vector<DownloadTask*> CTaskManager::tasksInFileOrder() const {
  std::vector<DownloadTask*> ordered;
  ordered.reserve(allTasks.size());
  for (const auto& task : allTasks) ordered.push_back(task.get());
  std::sort(ordered.begin(), ordered.end(),
            [](const DownloadTask* a, const DownloadTask* b) { return a->StartPos < b->StartPos; });
  return ordered;
}

void CTaskManager::takeTasks(const std::vector<DownloadTask*>& tasks) {
  // The set lets one pass over the pending list remove the whole run. Marking follows the caller's
  // list, so it must hold only pending, non-null tasks.
  const std::unordered_set<const DownloadTask*> taken(tasks.begin(), tasks.end());
  std::erase_if(pendingTasks, [&taken](const DownloadTask* task) { return taken.count(task) > 0; });
  for (DownloadTask* task : tasks) {
    task->TaskStatus = TaskRunning;
    pushTaken(task);
  }
}
