// The proxy script evaluator: libproxy, opened at run time (the one-file program needs only the
// C library). It fetches the automatic-configuration script (or finds it by WPAD) and runs it
// for one URL through the JavaScript engine its own plugins bring: we evaluate no script.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The answers for url ("direct://", "http://host:port", "socks5://host:port" ...) of the script
// configUrl ("pac+http://..." or "wpad://"). False, with problem set, when libproxy or its
// script engine is missing. Changes the environment (libproxy reads its configuration there):
// call it only in a process of its own that does nothing else.
bool lookUpScriptProxies(const std::string& configUrl, const std::string& url,
                         std::vector<std::string>& entries, std::string& problem);
// Ends the look-up process with exitCode once its output is written.
[[noreturn]] void endScriptLookup(int exitCode);

}  // namespace platform
