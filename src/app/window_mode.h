// The installer window: start-up in its order (early id and hand-over, toolkit, firewall,
// main window, single-instance lock), then the message loop. Exit status 0 on every path;
// 1 when no display can be opened, 8 when the single-instance lock cannot be taken.
#pragma once

#include "app/command_line.h"

// line: the "debug" word, and the folder and language the window starts with.
int runWindowMode(const CommandLine& line);

inline constexpr int kExitNoDisplay = 1;
// The single-instance lock could not be taken (the silent mode's status for it too).
inline constexpr int kExitLockUnavailable = 8;
