// Millisecond ticks and local wall-clock time.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, wrapping like a 32-bit tick counter.
std::uint32_t tickCount();
// Monotonic milliseconds that never wrap.
std::uint64_t tickCount64();

struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

LocalTime localTimeNow();

void sleepMilliseconds(std::uint32_t ms);

}  // namespace platform
