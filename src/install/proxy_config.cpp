#include "install/proxy_config.h"

#include <chrono>
#include <vector>

#include "log/log.h"
#include "platform/process.h"
#include "platform/system_info.h"

namespace install {

namespace {

// A gsettings string value: 'text' -> text.
std::string unquote(std::string value) {
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// A gsettings list: ['a', 'b'] -> a;b.
std::string joinList(const std::string& value) {
  std::string out;
  std::size_t at = 0;
  while ((at = value.find('\'', at)) != std::string::npos) {
    const std::size_t end = value.find('\'', at + 1);
    if (end == std::string::npos) break;
    if (!out.empty()) out += ';';
    out += value.substr(at + 1, end - at - 1);
    at = end + 1;
  }
  return out;
}

std::string firstSet(const ProxySources& sources, const char* lower, const char* upper) {
  std::string value = sources.environment(lower);
  return value.empty() ? sources.environment(upper) : value;
}

// A proxy setting may carry a user name and password; the log gets neither.
std::string withoutCredentials(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  const std::size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + "***" + url.substr(at);
}

std::optional<std::string> desktopValue(const ProxySources& sources, const std::string& schema,
                                        const std::string& key) {
  if (!sources.desktop) return std::nullopt;
  return sources.desktop(schema, key);
}

std::string hostAndPort(const ProxySources& sources, const std::string& schema) {
  const std::string host = unquote(desktopValue(sources, schema, "host").value_or(""));
  const std::string port = unquote(desktopValue(sources, schema, "port").value_or("0"));
  if (host.empty()) return {};
  return port.empty() || port == "0" ? host : host + ":" + port;
}

}  // namespace

ProxySources systemProxySources(const std::string& settingsProgram) {
  ProxySources sources;
  sources.environment = [](const char* name) { return platform::getEnvironment(name); };
  // The desktop's settings are the desktop user's: as root under sudo or pkexec they are read
  // as that user (root's own would be empty or someone else's), never with our terminal.
  platform::SpawnOptions options;
  options.noTerminal = true;
  options.user = platform::desktopUserBelowRoot();
  sources.desktop = [settingsProgram, options](
                        const std::string& schema,
                        const std::string& key) -> std::optional<std::string> {
    std::string output;
    if (platform::runProgram({settingsProgram, "get", schema, key}, std::chrono::milliseconds(3000),
                             &output, options) != 0) {
      return std::nullopt;
    }
    return output;
  };
  return sources;
}

ProxyRecord readProxyRecord(const ProxySources& sources) {
  ProxyRecord record;
  std::vector<std::string> servers;
  const std::string http = firstSet(sources, "http_proxy", "HTTP_PROXY");
  const std::string https = firstSet(sources, "https_proxy", "HTTPS_PROXY");
  if (!http.empty()) servers.push_back("http=" + withoutCredentials(http));
  if (!https.empty()) servers.push_back("https=" + withoutCredentials(https));
  const std::string bypass = firstSet(sources, "no_proxy", "NO_PROXY");
  if (!bypass.empty()) record.bypassList = bypass;

  const std::string mode =
      unquote(desktopValue(sources, "org.gnome.system.proxy", "mode").value_or(""));
  if (mode == "auto") {
    const std::string url =
        unquote(desktopValue(sources, "org.gnome.system.proxy", "autoconfig-url").value_or(""));
    if (!url.empty()) record.autoConfigUrl = withoutCredentials(url);
  } else if (mode == "manual") {
    const std::string desktopHttp = hostAndPort(sources, "org.gnome.system.proxy.http");
    const std::string desktopHttps = hostAndPort(sources, "org.gnome.system.proxy.https");
    if (!desktopHttp.empty() || !desktopHttps.empty()) {
      servers.clear();
      if (!desktopHttp.empty()) servers.push_back("http=" + desktopHttp);
      if (!desktopHttps.empty()) servers.push_back("https=" + desktopHttps);
    }
    const std::string ignored =
        joinList(desktopValue(sources, "org.gnome.system.proxy", "ignore-hosts").value_or(""));
    if (!ignored.empty()) record.bypassList = ignored;
  }
  if (!servers.empty()) {
    std::string list;
    for (const std::string& server : servers) list += (list.empty() ? "" : ";") + server;
    record.proxyList = list;
  }
  return record;
}

int logProxyRecord(const ProxyRecord& record) {
  WLOG << " Get proxy: " << (record.ok ? 1 : 0) << ", " << record.error;
  int result = 0;
  if (record.autoConfigUrl) {
    result = 1;
    WLOG << " Proxy info1: " << *record.autoConfigUrl;
  }
  if (record.proxyList) {
    result = 2;
    WLOG << " Proxy info2: " << *record.proxyList;
  }
  if (record.bypassList) {
    result = 3;
    WLOG << " Proxy info3: " << *record.bypassList;
  }
  return result;
}

int GetIEProxyConfig() {
  return logProxyRecord(readProxyRecord(systemProxySources()));
}

}  // namespace install
