/*
 * Each operation takes the lock for its own step and gives up after kLockWait; push tests closed_
 * under that lock, which keeps late events out.
 */
#include "telemetry/reporter/event_queue.h"

bool EventQueue::push(QueuedEvent event) {
  std::unique_lock<TimedLock> guard(lock_, kLockWait);
  if (!guard.owns_lock() || closed_.load()) return false;
  events_.push_back(std::move(event));
  return true;
}

bool EventQueue::pushAndClose(QueuedEvent event) {
  std::unique_lock<TimedLock> guard(lock_, kLockWait);
  const bool pushed = guard.owns_lock() && !closed_.load();
  if (pushed) events_.push_back(std::move(event));
  // Also without the lock: a push that holds it now was admitted before the close.
  closed_.store(true);
  return pushed;
}

std::optional<QueuedEvent> EventQueue::take() {
  std::unique_lock<TimedLock> guard(lock_, kLockWait);
  if (!guard.owns_lock() || events_.empty()) return std::nullopt;
  QueuedEvent front = std::move(events_.front());
  events_.pop_front();
  return front;
}

// Zero can also mean that the lock stayed busy, so it does not prove that the queue is empty.
std::size_t EventQueue::size() const {
  std::unique_lock<TimedLock> guard(lock_, kLockWait);
  return guard.owns_lock() ? events_.size() : 0;
}
