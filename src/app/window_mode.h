// The installer window: start-up in its order (early id and hand-over, toolkit, firewall,
// main window, single-instance lock), then the message loop. Exit status 0 on every path;
// 1 when no display can be opened.
#pragma once

int runWindowMode(bool debugConsole);

inline constexpr int kExitNoDisplay = 1;
