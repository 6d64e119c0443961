/*
 * Collects one time per start-up phase and prints them together when the first frame is marked.
 * The times sit in a function-local array shared by all callers under one mutex; a phase marked
 * after the first frame is stored but never printed.
 */
#include "app/startup_trace.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "platform/system_info.h"

namespace startuptrace {
namespace {

// Indexed by Phase, so the order must match the enumeration.
constexpr const char* kPhaseNames[kPhaseCount] = {"main", "GTK ready", "layout ready",
                                                  "first frame"};

// The environment is read once, at the first mark; changing the variable later has no effect.
bool tracing() {
  static const bool on = platform::getEnvironment("WEBINSTALLER_TRACE_STARTUP") == "1";
  return on;
}

std::mutex& traceMutex() {
  static std::mutex mutex;
  return mutex;
}

std::array<double, kPhaseCount>& marks() {
  // Negative means not yet marked. A further phase needs its own -1 here, since an element left
  // out would be 0 and count as marked.
  static std::array<double, kPhaseCount> values = {-1, -1, -1, -1};
  return values;
}

}  // namespace

std::string line(const std::array<double, kPhaseCount>& milliseconds) {
  std::string text = "webinstaller: start-up (ms since exec):";
  for (std::size_t i = 0; i < kPhaseCount; ++i) {
    char value[32];
    if (milliseconds[i] < 0) {
      std::snprintf(value, sizeof value, "-");
    } else {
      std::snprintf(value, sizeof value, "%.1f", milliseconds[i]);
    }
    text += std::string(i == 0 ? " " : ", ") + kPhaseNames[i] + " " + value;
  }
  return text;
}

void mark(Phase phase) {
  if (!tracing()) return;
  const std::optional<double> now = platform::millisecondsSinceProcessStart();
  // Without a process start time the phase stays unmarked and shows as "-".
  if (!now) return;
  std::lock_guard<std::mutex> lock(traceMutex());
  double& slot = marks()[static_cast<std::size_t>(phase)];
  if (slot >= 0) return;
  slot = *now;
  if (phase == Phase::firstFrame) std::fprintf(stderr, "%s\n", line(marks()).c_str());
}

}  // namespace startuptrace
