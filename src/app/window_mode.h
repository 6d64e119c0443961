// The installer window: start-up in its order (early id and hand-over, toolkit, firewall,
// main window, single-instance lock), then the message loop. Exit status 0 on every path;
// kExitNoDisplay when no display can be opened, kExitLockUnavailable when the single-instance
// lock cannot be taken (exit_status.h).
#pragma once

#include "app/command_line.h"
#include "app/exit_status.h"

// line: the "debug" word, and the folder and language the window starts with.
int runWindowMode(const CommandLine& line);
