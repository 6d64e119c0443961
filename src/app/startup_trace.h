// Where the window's start-up time goes: with WEBINSTALLER_TRACE_STARTUP=1 the program writes
// one line on stderr once the window's first frame is drawn, with each phase in milliseconds
// since the process started (its exec).
#pragma once

#include <array>
#include <string>

namespace startuptrace {

enum class Phase { main, toolkitReady, layoutReady, firstFrame };
inline constexpr std::size_t kPhaseCount = 4;

// Records phase (once; later marks of it are ignored) when tracing is on. Marking the first
// frame writes the line.
void mark(Phase phase);

// "webinstaller: start-up (ms since exec): main 5.1, GTK ready 92.0, layout ready 120.4,
// first frame 171.9"; a phase never marked shows as "-".
std::string line(const std::array<double, kPhaseCount>& milliseconds);

}  // namespace startuptrace
