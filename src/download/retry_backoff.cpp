/*
 * Draws each delay from the upper half of the current step, then doubles the step up to its cap:
 * 100, 200, 400, 800, 1600, then 2000 ms.
 */
#include "download/retry_backoff.h"

#include <algorithm>

std::chrono::milliseconds RetryBackoff::nextDelay() {
  const auto half = step_.count() / 2;
  std::uniform_int_distribution<long> jitter(0, step_.count() - half);
  const std::chrono::milliseconds delay(half + jitter(random_));
  step_ = std::min(step_ * 2, kLongest);
  return delay;
}
