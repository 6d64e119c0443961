// The user's proxy settings, written to the log before a download so that a failed download
// behind a proxy can be understood. The requests themselves take their proxy from the same
// settings, through net/proxy_route.h.
#pragma once

#include <optional>
#include <string>

#include "net/proxy_route.h"

namespace install {

struct ProxyRecord {
  bool ok = true;
  unsigned error = 0;
  std::string source;   // where the settings came from ("environment", "GNOME settings" ...)
  std::string problem;  // why they could not be read
  std::optional<std::string> autoConfigUrl;
  std::optional<std::string> proxyList;
  std::optional<std::string> bypassList;
};

using ProxySources = net::ProxySources;

// The environment, and the desktop's settings through settingsProgram (looked up as helper
// programs are, platform::helperSearchPath), run as the desktop user when we are root.
ProxySources systemProxySources(const std::string& settingsProgram = "gsettings");
ProxyRecord proxyRecordOf(const net::ProxySettings& settings);
ProxyRecord readProxyRecord(const ProxySources& sources);
// Logs the record: 0 when no text is present, else 1, 2 or 3 for the last present one.
int logProxyRecord(const ProxyRecord& record);
// Reads the settings every request follows and logs them.
int GetIEProxyConfig();

class InstallView;
// When the last request met a proxy that asks for a sign-in: asks the user through view and,
// with an answer, gives it to that proxy for the rest of the run. True when the request should
// be made again.
bool answerProxySignIn(InstallView& view);

}  // namespace install
