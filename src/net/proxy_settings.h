// The user's proxy settings and what they mean for one URL. Three places can hold them, read in
// this order: the proxy environment variables (as libcurl reads them), the GNOME desktop's
// settings (org.gnome.system.proxy) and KDE's (kioslaverc). Everything here is pure: the
// readers get their text through lookups, so every rule can be checked without a desktop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

enum class ProxyKind { direct, http, https, socks4, socks4a, socks5, socks5h };

// One answer for a request: go direct, or through this proxy.
struct ProxyServer {
  ProxyKind kind = ProxyKind::direct;
  std::string host;
  int port = 0;
  // From the setting itself (http://user:password@host:port); kept in memory only.
  std::string user;
  std::string password;

  bool direct() const { return kind == ProxyKind::direct; }
  // "127.0.0.1:3128" (brackets around an IPv6 address); "DIRECT" for direct.
  std::string address() const;
  // What libcurl is given: "http://127.0.0.1:3128", never with credentials.
  std::string curlUrl() const;
  // For the log: "PROXY 127.0.0.1:3128", "SOCKS5 h:1080", "DIRECT".
  std::string describe() const;
  bool operator==(const ProxyServer& other) const;
};

enum class ProxySource { none, environment, gnome, kde };
const char* proxySourceName(ProxySource source);  // "environment", "GNOME settings", ...

enum class ProxyMode {
  direct,     // no proxy
  manual,     // the servers below
  automatic,  // the script at autoConfigUrl, evaluated per URL
  detect,     // the script found by WPAD, evaluated per URL
};

struct ProxySettings {
  ProxySource source = ProxySource::none;
  ProxyMode mode = ProxyMode::direct;
  // Manual servers: for http URLs, for https URLs, and for either when its own is not set
  // (all_proxy, the desktop's SOCKS host).
  std::optional<ProxyServer> http;
  std::optional<ProxyServer> https;
  std::optional<ProxyServer> other;
  std::string autoConfigUrl;
  // Hosts that go direct (no_proxy, ignore-hosts, NoProxyFor). With reversedExceptions (KDE)
  // only these go through the proxy.
  std::vector<std::string> exemptHosts;
  bool reversedExceptions = false;
  // The exemption entries may carry a port ("host:8080"); no_proxy's never do.
  bool exemptionsWithPorts = true;
  // Why the settings could not be read (they count as direct then); empty when they could.
  std::string problem;

  bool empty() const { return mode == ProxyMode::direct && problem.empty(); }
};

// Looks up an environment variable: empty when unset.
using EnvironmentLookup = std::function<std::string(const char* name)>;
// Looks up a raw GSettings value ("'text'", "8080", "['a', 'b']"); nothing when the desktop
// has no such setting or it could not be read.
using DesktopLookup =
    std::function<std::optional<std::string>(const std::string& schema, const std::string& key)>;

// https_proxy, http_proxy (lower case only, as libcurl: HTTP_PROXY may come from a web
// server's request header), all_proxy and no_proxy, lower case before upper. Source
// `environment` when any proxy variable is set, else `none`.
ProxySettings environmentProxySettings(const EnvironmentLookup& environment);
// org.gnome.system.proxy: mode none, manual (http, https and socks hosts, ignore-hosts, the
// http host's stored user name and password) or auto (autoconfig-url; empty means WPAD).
// Source `none` when the desktop has no such settings.
ProxySettings gnomeProxySettings(const DesktopLookup& desktop);
// kioslaverc's [Proxy Settings]: ProxyType 0 none, 1 manual, 2 script, 3 WPAD, 4 the
// variables named by httpProxy and its siblings, read through environment.
ProxySettings kdeProxySettings(std::string_view kioslaverc, const EnvironmentLookup& environment);

// A proxy as a setting writes it: "host:port", "http://user:pw@host:port/",
// "socks5://host:port", KDE's "http://host 8080". defaultPort applies when none is written.
std::optional<ProxyServer> parseProxyAddress(std::string_view text, ProxyKind defaultKind,
                                             int defaultPort = 1080);
// libproxy's answer for one URL, one entry each: "direct://", "http://host:port",
// "socks5://host:port" ... Unknown entries are left out; an empty answer means direct.
std::vector<ProxyServer> parseResolverAnswer(const std::vector<std::string>& entries);

// Whether host (port: the URL's, explicit or by scheme) is in the exemption list. Entries:
// "*", a name ("example.com", ".example.com", "*.example.com": the name and its subdomains),
// an address, an address range ("10.0.0.0/8", "fd00::/8"), optionally with ":port".
bool hostIsExempt(const std::vector<std::string>& exemptions, std::string_view host, int port,
                  bool withPorts);

// The parts of a URL that choosing a proxy needs.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without brackets, lower case
  int port = 0;        // the explicit port, else the scheme's
};
std::optional<UrlParts> splitUrl(std::string_view url);

// The proxies for url under manual or direct settings, in order; a list of one DIRECT when
// none applies. For automatic and detect settings the script decides: call the resolver.
std::vector<ProxyServer> manualChoices(const ProxySettings& settings, std::string_view url);

// The settings as log text, with every password removed.
std::string describeProxySettings(const ProxySettings& settings);
// A proxy URL with its user name and password replaced by "***".
std::string withoutCredentials(std::string_view url);

}  // namespace net
