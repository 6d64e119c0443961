// The user's proxy settings, written to the log before a download so that a failed download
// behind a proxy can be understood. Nothing else uses them.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace install {

struct ProxyRecord {
  bool ok = true;
  unsigned error = 0;
  std::optional<std::string> autoConfigUrl;
  std::optional<std::string> proxyList;
  std::optional<std::string> bypassList;
};

// Where the settings come from: an environment variable lookup (empty when unset) and a
// desktop settings lookup (schema, key) answering the raw gsettings value, nothing when the
// desktop has no such settings.
struct ProxySources {
  std::function<std::string(const char* name)> environment;
  std::function<std::optional<std::string>(const std::string& schema, const std::string& key)>
      desktop;
};

// The environment, and the desktop's settings through settingsProgram (looked up as helper
// programs are, platform::helperSearchPath), run as the desktop user when we are root.
ProxySources systemProxySources(const std::string& settingsProgram = "gsettings");
ProxyRecord readProxyRecord(const ProxySources& sources);
// Logs the record: 0 when no text is present, else 1, 2 or 3 for the last present one.
int logProxyRecord(const ProxyRecord& record);
// Reads the system's settings and logs them.
int GetIEProxyConfig();

}  // namespace install
