// Millisecond ticks and local wall-clock time.
#pragma once

#include <cstdint>
#include <optional>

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

// Milliseconds since this process was made by the system (its exec, for a program started
// by a shell or launcher), in steps of the kernel's clock tick (10 ms on most systems);
// nothing when the process's start time cannot be read.
std::optional<double> millisecondsSinceProcessStart();

}  // namespace platform
