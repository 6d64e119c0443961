/*
 * Turns the proxy settings found by the network layer into a record of optional texts, logs that
 * record, and passes a user's proxy sign-in back to the network layer. proxyRecordOf fills only
 * the texts that apply to the settings' mode, and logProxyRecord relies on unset fields to tell
 * what is present. User names are masked while the record is built, so the logging step prints the
 * texts as they are.
 */
#include "install/proxy_config.h"

#include "install/install_view.h"
#include "log/log.h"

namespace install {

namespace {

std::string serverText(const std::optional<net::ProxyServer>& server) {
  if (!server) return {};
  std::string url = server->curlUrl();
  // The log shows that a user name is set, never which.
  if (!server->user.empty()) url.insert(url.find("://") + 3, "***@");
  return url;
}

}  // namespace

ProxySources systemProxySources(const std::string& settingsProgram) {
  return net::systemProxySources(settingsProgram);
}

ProxyRecord proxyRecordOf(const net::ProxySettings& settings) {
  ProxyRecord record;
  record.source = net::proxySourceName(settings.source);
  record.problem = settings.problem;
  record.ok = settings.problem.empty();
  if (settings.mode == net::ProxyMode::automatic) {
    record.autoConfigUrl = net::withoutCredentials(settings.autoConfigUrl);
  } else if (settings.mode == net::ProxyMode::detect) {
    // Detection has no configured address to show, so this fixed text marks the mode and still
    // counts as an automatic configuration in the log.
    record.autoConfigUrl = "wpad://";
  } else if (settings.mode == net::ProxyMode::manual) {
    std::string list;
    auto add = [&](const char* scheme, const std::optional<net::ProxyServer>& server) {
      const std::string text = serverText(server);
      if (text.empty()) return;
      // Entries are joined as "http=...;https=...", and a scheme without a server leaves no gap.
      list += (list.empty() ? "" : ";") + std::string(scheme) + "=" + text;
    };
    add("http", settings.http);
    add("https", settings.https);
    add(settings.source == net::ProxySource::environment ? "all" : "socks", settings.other);
    // An empty list stays unset, since logProxyRecord would otherwise count it as present and
    // return 2.
    if (!list.empty()) record.proxyList = list;
  }
  if (settings.mode != net::ProxyMode::direct && !settings.exemptHosts.empty()) {
    std::string list;
    const char* separator = settings.source == net::ProxySource::environment ? "," : ";";
    for (const std::string& host : settings.exemptHosts) {
      list += (list.empty() ? "" : separator) + host;
    }
    record.bypassList = list;
  }
  return record;
}

ProxyRecord readProxyRecord(const ProxySources& sources) {
  return proxyRecordOf(net::readProxySettings(sources));
}

int logProxyRecord(const ProxyRecord& record) {
  WLOG << " Get proxy: " << (record.ok ? 1 : 0) << ", " << record.error << " (" << record.source
       << (record.problem.empty() ? "" : ", unreadable: " + record.problem + "; going direct")
       << ")";
  // Later texts overwrite the result, so a record with an automatic configuration and a bypass
  // list returns 3.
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
  return logProxyRecord(proxyRecordOf(net::processProxyResolver().settings()));
}

bool answerProxySignIn(InstallView& view) {
  const std::optional<net::ProxySignIn> signIn = net::pendingProxySignIn();
  if (!signIn) return false;
  std::optional<ProxyCredentials> answer = view.askProxySignIn(signIn->proxy, signIn->rejected);
  // Declining returns false, so the caller does not repeat the request.
  if (!answer) {
    WLOG << " Proxy info: no sign-in given for the proxy " << signIn->proxy;
    return false;
  }
  WLOG << " Proxy info: a sign-in was given for the proxy " << signIn->proxy << ", trying again";
  net::setProxyCredentials(signIn->proxy, answer->user, answer->password);
  // The answer is the network layer's now; no copy stays here.
  answer->password.assign(answer->password.size(), '\0');
  return true;
}

}  // namespace install
