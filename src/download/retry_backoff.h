// The pause a worker takes after a failed request before its next one: 100 ms doubling to
// 2 s, with jitter so that many clients of a struggling server do not retry in step. A
// request that delivered bytes starts the schedule again.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>

class RetryBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{100};
  static constexpr std::chrono::milliseconds kLongest{2000};

  explicit RetryBackoff(std::uint32_t seed) : random_(seed) {}

  // The pause after one more failure: between half and all of the current step.
  std::chrono::milliseconds nextDelay();
  void reset() { step_ = kFirst; }
  std::chrono::milliseconds currentStep() const { return step_; }

 private:
  std::chrono::milliseconds step_ = kFirst;
  std::minstd_rand random_;
};
