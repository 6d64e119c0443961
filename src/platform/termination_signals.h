// What the program does before Ctrl-C (SIGINT), SIGTERM or SIGHUP ends it: a handler runs on
// a thread of its own (so it may lock, wait and print), then the signal ends the process as
// it would have without the handler.
#pragma once

#include <functional>

namespace platform {

// Installs the handler for the rest of the run (a later call replaces it). Signals that come
// while it runs are ignored. False when the signals could not be taken over.
bool handleTerminationSignals(std::function<void(int signal)> handler);

}  // namespace platform
