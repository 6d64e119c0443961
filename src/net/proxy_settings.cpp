/*
 * Turns the proxy settings found in environment variables, GNOME's settings or KDE's kioslaverc
 * text into one ProxySettings value, and picks the proxy for a URL from it. Each of the three
 * readers takes its input through a lookup function or as text, passes addresses through
 * parseProxyAddress or gnomeServer, and notes unreadable input in problem instead of failing.
 * manualChoices then splits the URL, checks the exemption list and selects the server for the
 * scheme; parseResolverAnswer does the matching job for the output of a proxy script. Nothing here
 * keeps state between calls, and the functions that describe settings leave user names and
 * passwords out of their text.
 */
#include "net/proxy_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/network.h"

namespace net {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower and isspace are undefined for negative values, and char may be signed, so a byte above
  // 127 has to pass through unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's characters, not a copy: the text must outlive the result.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Accepts a decimal number from 0 to 65535 that fills the whole text, so "80a", " 80" and an empty
// text all give nothing. Zero passes here; callers for which 0 means no port reject it themselves.
// addressInRange also reads prefix lengths with it.
std::optional<int> parsePort(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// 0 stands for a scheme without a known port; splitUrl then reports port 0 unless the URL names
// one.
int defaultPortOf(const std::string& scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

std::optional<ProxyKind> kindOfScheme(std::string_view scheme) {
  const std::string name = lower(scheme);
  if (name == "http") return ProxyKind::http;
  if (name == "https") return ProxyKind::https;
  if (name == "socks4") return ProxyKind::socks4;
  if (name == "socks4a") return ProxyKind::socks4a;
  // A bare "socks" counts as version 5. Names not listed give nothing, which makes
  // parseProxyAddress refuse the whole address instead of guessing a kind.
  if (name == "socks5" || name == "socks") return ProxyKind::socks5;
  if (name == "socks5h") return ProxyKind::socks5h;
  if (name == "direct") return ProxyKind::direct;
  return std::nullopt;
}

const char* schemeOf(ProxyKind kind) {
  switch (kind) {
    case ProxyKind::http:
      return "http";
    case ProxyKind::https:
      return "https";
    case ProxyKind::socks4:
      return "socks4";
    case ProxyKind::socks4a:
      return "socks4a";
    case ProxyKind::socks5:
      return "socks5";
    case ProxyKind::socks5h:
      return "socks5h";
    case ProxyKind::direct:
      break;
  }
  return "";
}

// %41 -> A in a user name or password written into a URL.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits are checked before the conversion, so stoi cannot throw; a stray "%" or
    // "%zz" is kept as written. Decoding happens once: "%2541" becomes "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A GSettings string value: 'text' -> text.
std::string unquote(std::string_view value) {
  // Numbers and booleans are printed by gsettings without quotes and come back merely trimmed, so
  // the same helper serves for 'manual' and for true.
  value = trim(value);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  return std::string(value);
}

// A GSettings list of strings: ['a', 'b'] -> {a, b}.
std::vector<std::string> unquoteList(std::string_view value) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // Only the text between pairs of quotes counts, so brackets, commas and a type prefix are
  // skipped: "@as []", an empty list, gives no items. An opening quote without a partner ends the
  // reading and keeps the items found so far.
  while ((at = value.find('\'', at)) != std::string_view::npos) {
    const std::size_t end = value.find('\'', at + 1);
    if (end == std::string_view::npos) break;
    const std::string_view item = trim(value.substr(at + 1, end - at - 1));
    if (!item.empty()) out.emplace_back(item);
    at = end + 1;
  }
  return out;
}

// "a, b c" -> {a, b, c}: no_proxy and NoProxyFor separate by commas (and, written by hand,
// spaces).
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  std::string item;
  for (const char c : text) {
    if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
      if (!item.empty()) out.push_back(std::move(item));
      // A moved-from string has an unspecified value, so it must be cleared before the next item
      // is collected. Runs of separators add nothing: "a,, b" gives two items.
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) out.push_back(std::move(item));
  return out;
}

// A variable that is set but empty counts as unset, so the upper-case name is still tried. Pass
// nullptr as upperName when only the lower-case name may be read.
std::string firstSet(const EnvironmentLookup& environment, const char* lowerName,
                     const char* upperName) {
  std::string value = environment(lowerName);
  if (value.empty() && upperName != nullptr) value = environment(upperName);
  return std::string(trim(value));
}

// The address part of an exemption entry and its port, when it has one.
std::pair<std::string, std::optional<int>> splitEntryPort(std::string_view entry, bool withPorts) {
  if (!withPorts) return {std::string(entry), std::nullopt};
  // The entry must not be empty, or front() is undefined; entryMatches returns before the call in
  // that case. "[::1]:443" gives "::1" and 443.
  if (entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return {std::string(entry), std::nullopt};
    std::string address(entry.substr(1, close - 1));
    if (close + 1 < entry.size() && entry[close + 1] == ':') {
      return {address, parsePort(entry.substr(close + 2))};
    }
    return {address, std::nullopt};
  }
  const std::size_t colon = entry.rfind(':');
  // More than one colon and no brackets: an IPv6 address (or range) without a port.
  if (colon == std::string_view::npos || entry.find(':') != colon) {
    return {std::string(entry), std::nullopt};
  }
  const std::optional<int> port = parsePort(entry.substr(colon + 1));
  // When the text after the single colon is not a port number, the entry is kept whole as a name.
  if (!port) return {std::string(entry), std::nullopt};
  return {std::string(entry.substr(0, colon)), port};
}

// Compares the leading bits of two addresses. A range without a slash has to match in full, and a
// prefix of /0 matches every address of the same length. A base that is no address, or an IPv4
// base for an IPv6 address, does not match.
bool addressInRange(const std::vector<unsigned char>& address, std::string_view range) {
  const std::size_t slash = range.find('/');
  const std::vector<unsigned char> base = platform::parseIpAddress(
      std::string(slash == std::string_view::npos ? range : range.substr(0, slash)));
  if (base.empty() || base.size() != address.size()) return false;
  int bits = static_cast<int>(base.size()) * 8;
  if (slash != std::string_view::npos) {
    const std::optional<int> parsed = parsePort(range.substr(slash + 1));
    if (!parsed || *parsed > bits) return false;
    bits = *parsed;
  }
  for (std::size_t i = 0; i < base.size() && bits > 0; ++i, bits -= 8) {
    const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((base[i] & mask) != (address[i] & mask)) return false;
  }
  return true;
}

// Expects host as hostIsExempt prepares it: lower case, without brackets or a trailing dot. Only
// the entry is normalised here.
bool entryMatches(std::string_view rawEntry, const std::string& host, int port, bool withPorts) {
  std::string_view entry = trim(rawEntry);
  if (entry.empty()) return false;
  if (entry == "*") return true;
  auto [name, entryPort] = splitEntryPort(entry, withPorts);
  // An entry with a port exempts that port alone: "example.com:8443" leaves port 443 of the same
  // host on the proxy. Without a port, the entry covers all of them.
  if (entryPort && *entryPort != port) return false;
  name = lower(name);
  const std::vector<unsigned char> address = platform::parseIpAddress(host);
  // A host written as an address is compared only with addresses and ranges. The suffix rule below
  // must not see it, or an entry "0.1" would match 10.0.0.1.
  if (!address.empty()) {
    if (name == host) return true;
    return addressInRange(address, name);
  }
  // A range cannot match a host name, because the name is not looked up to find its address.
  if (name.find('/') != std::string::npos) return false;
  std::string_view domain = name;
  if (startsWith(domain, "*.")) {
    domain.remove_prefix(2);
  } else if (startsWith(domain, ".")) {
    domain.remove_prefix(1);
  }
  if (domain.empty()) return false;
  return host == domain || (endsWith(host, domain) && host.size() > domain.size() &&
                            host[host.size() - domain.size() - 1] == '.');
}

// Expects at least one of the three values to be set. One readable address is enough for manual
// mode; an unreadable one beside it is dropped without a note in problem. Addresses without a
// scheme are taken as HTTP proxies.
void setManualFromEnvironment(ProxySettings& settings, const std::string& https,
                              const std::string& http, const std::string& all) {
  if (!https.empty()) settings.https = parseProxyAddress(https, ProxyKind::http);
  if (!http.empty()) settings.http = parseProxyAddress(http, ProxyKind::http);
  if (!all.empty()) settings.other = parseProxyAddress(all, ProxyKind::http);
  if (settings.https || settings.http || settings.other) {
    settings.mode = ProxyMode::manual;
  } else {
    settings.problem = "no proxy address could be read from the variables";
  }
}

std::optional<ProxyServer> gnomeServer(const DesktopLookup& desktop, const std::string& schema,
                                       ProxyKind kind) {
  const std::string host = unquote(desktop(schema, "host").value_or(""));
  if (host.empty()) return std::nullopt;
  // The view from trim points into a temporary string that lives until the end of this statement,
  // so the number has to be parsed here and the view must not be stored.
  const std::optional<int> port = parsePort(trim(desktop(schema, "port").value_or("0")));
  // Port 0 is treated as not configured, so a host without a usable port counts as no proxy at
  // all.
  if (!port || *port == 0) return std::nullopt;
  ProxyServer server;
  server.kind = kind;
  server.host = host;
  server.port = *port;
  return server;
}

// kioslaverc's [Proxy Settings] group as key -> value.
std::vector<std::pair<std::string, std::string>> kdeProxyGroup(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> values;
  bool inGroup = false;
  std::size_t start = 0;
  // The last line needs no newline: end then becomes the text's size, start moves one past it and
  // the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Every group header sets the flag afresh, so keys of a following group are not taken for
      // proxy settings.
      inGroup = line == "[Proxy Settings]";
      continue;
    }
    if (!inGroup) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string key(trim(line.substr(0, equals)));
    // Localised or immutable markers: "Key[$e]".
    const std::size_t bracket = key.find('[');
    // "ProxyType[$e]" is stored as "ProxyType", since kdeProxySettings looks keys up by their
    // plain name.
    if (bracket != std::string::npos) key.resize(bracket);
    values.emplace_back(key, std::string(trim(line.substr(equals + 1))));
  }
  return values;
}

}  // namespace

std::string ProxyServer::address() const {
  if (direct()) return "DIRECT";
  // A colon in the host means an IPv6 address, which needs brackets to keep its own colons apart
  // from the port's: "fd00::1" and 3128 give "[fd00::1]:3128".
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Credentials are left out on purpose of the format: describeProxySettings prints this text. A
// direct choice gives an empty string, which libcurl's proxy option reads as no proxy.
std::string ProxyServer::curlUrl() const {
  if (direct()) return std::string();
  return std::string(schemeOf(kind)) + "://" + address();
}

// Uses the words of a proxy script's answer, which do not tell socks4 from socks4a or socks5 from
// socks5h; curlUrl does.
std::string ProxyServer::describe() const {
  switch (kind) {
    case ProxyKind::direct:
      return "DIRECT";
    case ProxyKind::http:
      return "PROXY " + address();
    case ProxyKind::https:
      return "HTTPS " + address();
    case ProxyKind::socks4:
    case ProxyKind::socks4a:
      return "SOCKS4 " + address();
    case ProxyKind::socks5:
    case ProxyKind::socks5h:
      return "SOCKS5 " + address();
  }
  return "DIRECT";
}

bool ProxyServer::operator==(const ProxyServer& other) const {
  // User name and password are not compared: the same server with other credentials is still the
  // same proxy.
  return kind == other.kind && host == other.host && port == other.port;
}

const char* proxySourceName(ProxySource source) {
  switch (source) {
    case ProxySource::none:
      return "none";
    case ProxySource::environment:
      return "environment";
    case ProxySource::gnome:
      return "GNOME settings";
    case ProxySource::kde:
      return "KDE settings";
  }
  return "none";
}

std::optional<ProxyServer> parseProxyAddress(std::string_view rawText, ProxyKind defaultKind,
                                             int defaultPort) {
  std::string_view text = trim(rawText);
  ProxyServer server;
  server.kind = defaultKind;
  const std::size_t scheme = text.find("://");
  if (scheme != std::string_view::npos) {
    const std::optional<ProxyKind> kind = kindOfScheme(text.substr(0, scheme));
    if (!kind || *kind == ProxyKind::direct) return std::nullopt;
    server.kind = *kind;
    text.remove_prefix(scheme + 3);
  }
  text = text.substr(0, text.find_first_of("/?#"));
  const std::size_t at = text.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view credentials = text.substr(0, at);
    const std::size_t colon = credentials.find(':');
    // Decoding comes after the split at the colon, so an encoded "%3A" stays part of the user
    // name. Without a colon the whole text is the user name.
    server.user = percentDecoded(credentials.substr(0, colon));
    if (colon != std::string_view::npos) {
      server.password = percentDecoded(credentials.substr(colon + 1));
    }
    text.remove_prefix(at + 1);
  }
  // KDE writes "host 8080".
  std::string_view portText;
  const std::size_t space = text.find(' ');
  if (space != std::string_view::npos) {
    portText = trim(text.substr(space + 1));
    text = text.substr(0, space);
  }
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    server.host = std::string(text.substr(1, close - 1));
    if (portText.empty() && close + 1 < text.size() && text[close + 1] == ':') {
      portText = text.substr(close + 2);
    }
  } else {
    const std::size_t colon = text.rfind(':');
    // Only a single colon introduces a port. An IPv6 address without brackets, such as "fd00::1",
    // is kept whole as the host.
    if (colon != std::string_view::npos && text.find(':') == colon) {
      // A port after a space wins over one after a colon: "proxy:3128 8080" gives port 8080.
      if (portText.empty()) portText = text.substr(colon + 1);
      text = text.substr(0, colon);
    }
    server.host = std::string(text);
  }
  if (server.host.empty()) return std::nullopt;
  if (portText.empty()) {
    server.port = defaultPort;
  } else {
    const std::optional<int> port = parsePort(portText);
    if (!port || *port == 0) return std::nullopt;
    server.port = *port;
  }
  return server;
}

// Keeps the order of the entries, as they are alternatives to be tried in turn, and skips those it
// cannot read.
std::vector<ProxyServer> parseResolverAnswer(const std::vector<std::string>& entries) {
  std::vector<ProxyServer> out;
  for (const std::string& entry : entries) {
    const std::string text = lower(trim(entry));
    if (text == "direct://" || text == "direct") {
      out.push_back(ProxyServer{});
      continue;
    }
    // libproxy always writes the scheme: anything else is not one of its answers.
    if (text.find("://") == std::string::npos) continue;
    std::optional<ProxyServer> server = parseProxyAddress(entry, ProxyKind::http, 80);
    if (!server) continue;
    // A PAC's SOCKS answer leaves the name to the proxy: inside a company, only it may know
    // outside names.
    if (server->kind == ProxyKind::socks5) server->kind = ProxyKind::socks5h;
    if (server->kind == ProxyKind::socks4) server->kind = ProxyKind::socks4a;
    out.push_back(std::move(*server));
  }
  // The list is never empty: when no entry was usable, the answer is a direct connection.
  if (out.empty()) out.push_back(ProxyServer{});
  return out;
}

bool hostIsExempt(const std::vector<std::string>& exemptions, std::string_view host, int port,
                  bool withPorts) {
  // Brings the host into the form entryMatches needs: "[::1]" loses its brackets so that it parses
  // as an address, and "Example.com." becomes "example.com".
  std::string name = lower(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  return std::any_of(exemptions.begin(), exemptions.end(), [&](const std::string& entry) {
    return entryMatches(entry, name, port, withPorts);
  });
}

std::optional<UrlParts> splitUrl(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, scheme));
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = rest.rfind('@');
  // User information is skipped before the port is searched, or the colon in "user:password@host"
  // would be taken for the port's.
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string_view portText;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = lower(rest.substr(1, close - 1));
    if (close + 1 < rest.size() && rest[close + 1] == ':') portText = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos) {
      portText = rest.substr(colon + 1);
      rest = rest.substr(0, colon);
    }
    parts.host = lower(rest);
  }
  if (parts.host.empty()) return std::nullopt;
  parts.port = defaultPortOf(parts.scheme);
  if (!portText.empty()) {
    const std::optional<int> port = parsePort(portText);
    if (!port) return std::nullopt;
    parts.port = *port;
  }
  return parts;
}

ProxySettings environmentProxySettings(const EnvironmentLookup& environment) {
  ProxySettings settings;
  const std::string https = firstSet(environment, "https_proxy", "HTTPS_PROXY");
  // The upper-case HTTP_PROXY is not read: in a CGI process a request's "Proxy" header ends up
  // under that name, and libcurl ignores it too.
  const std::string http = firstSet(environment, "http_proxy", nullptr);
  const std::string all = firstSet(environment, "all_proxy", "ALL_PROXY");
  // no_proxy alone does not count as a setting: source keeps its default value, which tells the
  // caller that the environment has nothing to say.
  if (https.empty() && http.empty() && all.empty()) return settings;
  settings.source = ProxySource::environment;
  // Entries from no_proxy are compared whole; a port is not split off them.
  settings.exemptionsWithPorts = false;
  settings.exemptHosts = splitList(firstSet(environment, "no_proxy", "NO_PROXY"));
  setManualFromEnvironment(settings, https, http, all);
  return settings;
}

ProxySettings gnomeProxySettings(const DesktopLookup& desktop) {
  ProxySettings settings;
  if (!desktop) return settings;
  const std::optional<std::string> modeValue = desktop("org.gnome.system.proxy", "mode");
  // No mode value means GNOME's settings could not be read, so source keeps its default. A mode of
  // 'none' is different: it is an answer, and source is set.
  if (!modeValue) return settings;
  settings.source = ProxySource::gnome;
  const std::string mode = unquote(*modeValue);
  settings.exemptHosts =
      unquoteList(desktop("org.gnome.system.proxy", "ignore-hosts").value_or(""));
  if (mode == "auto") {
    settings.autoConfigUrl =
        unquote(desktop("org.gnome.system.proxy", "autoconfig-url").value_or(""));
    // Automatic mode without a script URL means that the script has to be discovered (WPAD).
    settings.mode = settings.autoConfigUrl.empty() ? ProxyMode::detect : ProxyMode::automatic;
  } else if (mode == "manual") {
    settings.mode = ProxyMode::manual;
    settings.http = gnomeServer(desktop, "org.gnome.system.proxy.http", ProxyKind::http);
    // The kind says how the proxy itself is spoken to, not which URLs it serves: the proxy for
    // https URLs is reached over plain HTTP and asked to open a tunnel.
    settings.https = gnomeServer(desktop, "org.gnome.system.proxy.https", ProxyKind::http);
    // socks5h leaves the lookup of host names to the proxy, while plain socks5 would look them up
    // on this machine.
    settings.other = gnomeServer(desktop, "org.gnome.system.proxy.socks", ProxyKind::socks5h);
    if (settings.http &&
        unquote(desktop("org.gnome.system.proxy.http", "use-authentication").value_or("")) ==
            "true") {
      settings.http->user =
          unquote(desktop("org.gnome.system.proxy.http", "authentication-user").value_or(""));
      settings.http->password =
          unquote(desktop("org.gnome.system.proxy.http", "authentication-password").value_or(""));
    }
    if (!settings.http && !settings.https && !settings.other) {
      settings.mode = ProxyMode::direct;
      settings.problem = "manual mode without any proxy host";
    }
  } else if (mode != "none") {
    settings.problem = "unknown mode " + mode;
  }
  return settings;
}

ProxySettings kdeProxySettings(std::string_view kioslaverc, const EnvironmentLookup& environment) {
  ProxySettings settings;
  const auto values = kdeProxyGroup(kioslaverc);
  // Gives the text of the first entry with this key, or an empty string when there is none; the
  // callers treat the two cases of missing and empty alike.
  auto value = [&](const char* key) {
    for (const auto& [name, text] : values) {
      if (name == key) return text;
    }
    return std::string();
  };
  const std::string type = value("ProxyType");
  if (values.empty() || type.empty()) return settings;
  settings.source = ProxySource::kde;
  settings.exemptHosts = splitList(value("NoProxyFor"));
  settings.reversedExceptions = value("ReversedException") == "true";
  // Type 0 is the user's choice of no proxy. It returns after source is set, unlike a file without
  // ProxyType, which leaves source at its default.
  if (type == "0") return settings;
  if (type == "1" || type == "4") {
    std::string http = value("httpProxy");
    std::string https = value("httpsProxy");
    std::string socks = value("socksProxy");
    if (type == "4") {
      // The values name the variables that hold the proxies.
      auto variable = [&](const std::string& name) {
        // With httpProxy=MY_PROXY, the address is the content of the variable MY_PROXY. An empty
        // name is not looked up.
        return name.empty() ? std::string() : environment(name.c_str());
      };
      http = variable(http);
      https = variable(https);
      socks = variable(socks);
      // The exemption list is replaced here, because in this type NoProxyFor also holds a
      // variable's name, which was split as if it were a host list above.
      settings.exemptHosts = splitList(variable(value("NoProxyFor")));
    }
    if (!http.empty()) settings.http = parseProxyAddress(http, ProxyKind::http, 8080);
    if (!https.empty()) settings.https = parseProxyAddress(https, ProxyKind::http, 8080);
    if (!socks.empty()) settings.other = parseProxyAddress(socks, ProxyKind::socks5h, 1080);
    if (settings.other && settings.other->kind == ProxyKind::socks5) {
      settings.other->kind = ProxyKind::socks5h;
    }
    settings.mode = ProxyMode::manual;
    if (!settings.http && !settings.https && !settings.other) {
      settings.mode = ProxyMode::direct;
      settings.problem = "manual proxy without a readable address";
    }
  } else if (type == "2") {
    settings.autoConfigUrl = value("Proxy Config Script");
    settings.mode = settings.autoConfigUrl.empty() ? ProxyMode::direct : ProxyMode::automatic;
    if (settings.autoConfigUrl.empty()) settings.problem = "script mode without a script URL";
  } else if (type == "3") {
    settings.mode = ProxyMode::detect;
  } else {
    settings.problem = "unknown ProxyType " + type;
  }
  return settings;
}

// Always gives exactly one entry. Modes other than manual, and URLs that cannot be split, give
// direct, so script modes have to be handled before relying on this answer.
std::vector<ProxyServer> manualChoices(const ProxySettings& settings, std::string_view url) {
  const std::vector<ProxyServer> direct{ProxyServer{}};
  if (settings.mode != ProxyMode::manual) return direct;
  const std::optional<UrlParts> parts = splitUrl(url);
  if (!parts) return direct;
  const bool exempt =
      hostIsExempt(settings.exemptHosts, parts->host, parts->port, settings.exemptionsWithPorts);
  // Normally a listed host goes direct. With reversed exceptions the list names the only hosts
  // that use the proxy: a listed host gives true and true, which are equal, and goes on to the
  // proxy, while an unlisted one gives false and true and goes direct.
  if (exempt != settings.reversedExceptions) return direct;
  const std::optional<ProxyServer>& own = parts->scheme == "https"  ? settings.https
                                          : parts->scheme == "http" ? settings.http
                                                                    : settings.other;
  if (own) return {*own};
  // settings.other stands in when the scheme has no proxy of its own, as with all_proxy set alone.
  // An https URL never falls back to the http proxy, nor the reverse.
  if (settings.other) return {*settings.other};
  return direct;
}

std::string withoutCredentials(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  const std::size_t at = url.rfind('@', end == std::string_view::npos ? url.size() : end);
  if (at == std::string_view::npos || at < start) return std::string(url);
  return std::string(url.substr(0, start)) + "***" + std::string(url.substr(at));
}

std::string describeProxySettings(const ProxySettings& settings) {
  std::string text = std::string("from ") + proxySourceName(settings.source) + ": ";
  switch (settings.mode) {
    case ProxyMode::direct:
      text += "direct";
      break;
    case ProxyMode::manual: {
      std::string list;
      auto add = [&](const char* name, const std::optional<ProxyServer>& server) {
        if (!server) return;
        if (!list.empty()) list += ";";
        list += std::string(name) + "=" + server->curlUrl();
        // Only the presence of a user name is told, never the name or the password.
        if (!server->user.empty()) list += " (with a user name)";
      };
      add("http", settings.http);
      add("https", settings.https);
      add("other", settings.other);
      text += list;
      break;
    }
    case ProxyMode::automatic:
      // A script URL may carry credentials of its own, so they are masked before the text is
      // built.
      text += "script " + withoutCredentials(settings.autoConfigUrl);
      break;
    case ProxyMode::detect:
      text += "script found by WPAD";
      break;
  }
  // The problem is added whatever the mode, since a failed manual setup may have been set back to
  // direct and would otherwise look like a deliberate choice.
  if (!settings.problem.empty()) text += " (unreadable: " + settings.problem + ")";
  return text;
}

}  // namespace net
