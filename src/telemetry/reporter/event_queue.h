// The FIFO in which usage events wait for the reporter thread. Producers never wait more
// than 200 ms for its lock; an event that cannot be queued in time is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

struct QueuedEvent {
  int eventNumber = 0;
  std::string action;
  std::string label;
  std::string category;
};

// An exclusive lock whose waits have a time limit. Built on a mutex and a condition variable
// rather than std::timed_mutex, whose timed wait the thread sanitizer of this toolchain cannot
// see (it would report every unlock as an error).
class TimedLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    freed_.wait(guard, [this] { return !held_; });
    held_ = true;
  }
  bool try_lock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  template <typename Rep, typename Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!freed_.wait_for(guard, wait, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      held_ = false;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  bool held_ = false;
};

class EventQueue {
 public:
  static constexpr std::chrono::milliseconds kLockWait{200};

  // False when the lock was not obtained in time, or the queue is closed, and the event was
  // dropped.
  bool push(QueuedEvent event);
  // Queues the last event and closes the queue in one step: no push lands after it. Events
  // already queued stay and can still be taken.
  bool pushAndClose(QueuedEvent event);
  // The front event, or nothing when the queue is empty or the lock is busy for too long.
  std::optional<QueuedEvent> take();
  std::size_t size() const;

  // The queue's lock ("UserLogMutex"); exposed so a caller can hold it across steps.
  TimedLock& lock() { return lock_; }

 private:
  mutable TimedLock lock_;
  std::deque<QueuedEvent> events_;
  std::atomic<bool> closed_{false};
};
