// The FIFO in which usage events wait for the reporter thread. Producers never wait more
// than 200 ms for its lock; an event that cannot be queued in time is dropped.
#pragma once

#include <chrono>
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

class EventQueue {
 public:
  static constexpr std::chrono::milliseconds kLockWait{200};

  // False when the lock was not obtained in time and the event was dropped.
  bool push(QueuedEvent event);
  // The front event, or nothing when the queue is empty or the lock is busy for too long.
  std::optional<QueuedEvent> take();
  std::size_t size() const;

  // The queue's lock ("UserLogMutex"); exposed so a caller can hold it across steps.
  std::timed_mutex& lock() { return lock_; }

 private:
  mutable std::timed_mutex lock_;
  std::deque<QueuedEvent> events_;
};
