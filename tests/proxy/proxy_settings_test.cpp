// The rules that choose a proxy for a URL from the environment's, GNOME's and KDE's settings,
// without a desktop: every source is a table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "net/proxy_route.h"
#include "net/proxy_settings.h"

namespace {

using net::ProxyKind;
using net::ProxyServer;

// The returned lookup holds its own copy of the table, so it stays valid after the argument is
// gone. A name missing from the table reads as an empty string, so code under test sees no
// difference between an unset variable and one set to nothing.
net::EnvironmentLookup environmentOf(std::map<std::string, std::string> values) {
  return [values](const char* name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
  };
}

// The table key is the schema and the key joined by one space: schema "org.gnome.system.proxy"
// with key "mode" finds the entry "org.gnome.system.proxy mode". A missing entry gives nullopt,
// not an empty text, so a test can tell an absent schema from a setting that holds an empty value.
net::DesktopLookup desktopOf(std::map<std::string, std::string> values) {
  return [values](const std::string& schema, const std::string& key) -> std::optional<std::string> {
    const auto found = values.find(schema + " " + key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// Joins the choices in the order they are to be tried. An empty list gives an empty text, not
// "DIRECT", so a row that expects "DIRECT" also checks that the list holds an explicit direct
// entry.
std::string choicesText(const std::vector<ProxyServer>& choices) {
  std::string text;
  for (const ProxyServer& c : choices) text += (text.empty() ? "" : "; ") + c.describe();
  return text;
}

// Each row runs the whole path: the table becomes settings, the settings and the URL become a list
// of choices, and the list is compared as one text.
TEST(ProxySettings, EnvironmentIsReadAsLibcurlReadsIt) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* url;
    const char* expected;
  };
  // The rows about exemptions also set https_proxy, so their "DIRECT" can come only from the
  // exemption and not from a missing proxy.
  const Case cases[] = {
      {"nothing set", {}, "https://dl.example/f", "DIRECT"},
      {"https_proxy for https",
       {{"https_proxy", "http://p:3128"}},
       "https://dl.example/f",
       "PROXY p:3128"},
      {"upper case HTTPS_PROXY",
       {{"HTTPS_PROXY", "p:8080"}},
       "https://dl.example/f",
       "PROXY p:8080"},
      {"lower case before upper",
       {{"https_proxy", "lower:1"}, {"HTTPS_PROXY", "upper:2"}},
       "https://dl.example/f",
       "PROXY lower:1"},
      // A web server may pass a request's "Proxy:" header as HTTP_PROXY: libcurl ignores it.
      {"HTTP_PROXY in upper case is not read",
       {{"HTTP_PROXY", "evil:1"}},
       "http://dl.example/f",
       "DIRECT"},
      {"http_proxy for http only", {{"http_proxy", "web:80"}}, "https://dl.example/f", "DIRECT"},
      {"all_proxy when the scheme's own is unset",
       {{"ALL_PROXY", "socks5://s:1080"}},
       "https://dl.example/f",
       "SOCKS5 s:1080"},
      {"no port: libcurl's 1080", {{"https_proxy", "p"}}, "https://dl.example/f", "PROXY p:1080"},
      {"no_proxy by domain",
       {{"https_proxy", "p:1"}, {"no_proxy", "example.com"}},
       "https://cdn.example.com/f",
       "DIRECT"},
      {"no_proxy with a leading dot",
       {{"https_proxy", "p:1"}, {"no_proxy", ".example.com"}},
       "https://example.com/f",
       "DIRECT"},
      {"no_proxy is no suffix match inside a label",
       {{"https_proxy", "p:1"}, {"no_proxy", "example.com"}},
       "https://badexample.com/f",
       "PROXY p:1"},
      {"NO_PROXY, address range and star",
       {{"https_proxy", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}},
       "https://10.20.30.40/f",
       "DIRECT"},
      {"no_proxy star", {{"https_proxy", "p:1"}, {"no_proxy", "*"}}, "https://a.b/f", "DIRECT"},
      {"IPv6 proxy and exempt IPv6 host",
       {{"https_proxy", "http://[fd00::1]:3128"}, {"no_proxy", "::1"}},
       "https://[::1]:8443/f",
       "DIRECT"},
      {"IPv6 proxy",
       {{"https_proxy", "http://[fd00::1]:3128"}},
       "https://a/f",
       "PROXY [fd00::1]:3128"},
  };
  for (const Case& c : cases) {
    // The rows share the same check lines, so the trace puts the row's name into a failure
    // message.
    SCOPED_TRACE(c.name);
    const net::ProxySettings settings = net::environmentProxySettings(environmentOf(c.environment));
    EXPECT_EQ(choicesText(net::manualChoices(settings, c.url)), c.expected);
  }
}

// User and password arrive percent-encoded because "@" and ":" also separate the parts of a URL.
// Here "ann%40corp:p%3Ass" has to be split at its one plain colon before decoding, which gives
// "ann@corp" and "p:ss".
TEST(ProxySettings, CredentialsInAProxyUrlStayInMemoryAndOutOfTheLogText) {
  const net::ProxySettings settings = net::environmentProxySettings(
      environmentOf({{"https_proxy", "http://ann%40corp:p%3Ass@p:3128/"}}));
  // The lines below dereference this value, so the test has to stop here when it is absent.
  ASSERT_TRUE(settings.https);
  EXPECT_EQ(settings.https->user, "ann@corp");
  EXPECT_EQ(settings.https->password, "p:ss");
  // The URL for curl leaves out the credentials and the trailing slash, so a caller has to pass
  // user and password on separately.
  EXPECT_EQ(settings.https->curlUrl(), "http://p:3128");
  const std::string text = net::describeProxySettings(settings);
  EXPECT_EQ(text.find("ann"), std::string::npos) << text;
  EXPECT_EQ(text.find("p:ss"), std::string::npos) << text;
  // Only the part before the host is masked. The "@" in the path "/x@y" stays, so the search for
  // credentials must not run past the host.
  EXPECT_EQ(net::withoutCredentials("http://ann:pw@p:3128/x@y"), "http://***@p:3128/x@y");
}

// The values have the form in which gsettings prints them: strings in single quotes, lists in
// brackets, numbers bare, and a newline at the end. The reader has to strip all this before it
// uses a value.
TEST(ProxySettings, GnomeModes) {
  // The http and https hosts differ, so the result shows which of the two was picked. The
  // exemption list mixes a plain name, a wildcard, an address range and a host with a port.
  const std::map<std::string, std::string> manual = {
      {"org.gnome.system.proxy mode", "'manual'\n"},
      {"org.gnome.system.proxy ignore-hosts",
       "['localhost', '*.corp.example', '10.0.0.0/8', "
       "'update.example:8443']\n"},
      {"org.gnome.system.proxy.http host", "'web'\n"},
      {"org.gnome.system.proxy.http port", "3128\n"},
      {"org.gnome.system.proxy.https host", "'secure'\n"},
      {"org.gnome.system.proxy.https port", "3129\n"},
  };
  // No http or https host is present, so an https URL has to fall back to the SOCKS entry.
  std::map<std::string, std::string> socksOnly = {
      {"org.gnome.system.proxy mode", "'manual'\n"},
      {"org.gnome.system.proxy.socks host", "'sock'\n"},
      {"org.gnome.system.proxy.socks port", "1080\n"},
  };
  struct Case {
    const char* name;
    std::map<std::string, std::string> desktop;
    const char* url;
    const char* expected;
  };
  // An exemption that names a port covers that port alone: "update.example:8443" frees the URL
  // with port 8443, while the same host on the default https port still goes through secure:3129.
  const Case cases[] = {
      {"none", {{"org.gnome.system.proxy mode", "'none'\n"}}, "https://a/f", "DIRECT"},
      {"manual https", manual, "https://dl.example/f", "PROXY secure:3129"},
      {"manual http", manual, "http://dl.example/f", "PROXY web:3128"},
      {"ignore-hosts by wildcard", manual, "https://a.corp.example/f", "DIRECT"},
      {"ignore-hosts by range", manual, "https://10.1.2.3/f", "DIRECT"},
      {"ignore-hosts with the URL's port", manual, "https://update.example:8443/q", "DIRECT"},
      {"ignore-hosts with another port", manual, "https://update.example/q", "PROXY secure:3129"},
      {"socks for every scheme without its own", socksOnly, "https://a/f", "SOCKS5 sock:1080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const net::ProxySettings settings = net::gnomeProxySettings(desktopOf(c.desktop));
    // This holds for mode 'none' as well: a desktop that says "no proxy" counts as a source with
    // an answer.
    EXPECT_EQ(settings.source, net::ProxySource::gnome);
    EXPECT_EQ(choicesText(net::manualChoices(settings, c.url)), c.expected);
  }

  // Mode 'auto' splits in two by autoconfig-url: a script address gives automatic, otherwise the
  // mode is detect.
  const net::ProxySettings script = net::gnomeProxySettings(
      desktopOf({{"org.gnome.system.proxy mode", "'auto'\n"},
                 {"org.gnome.system.proxy autoconfig-url", "'http://wpad.corp/proxy.pac'\n"}}));
  EXPECT_EQ(script.mode, net::ProxyMode::automatic);
  EXPECT_EQ(script.autoConfigUrl, "http://wpad.corp/proxy.pac");
  const net::ProxySettings detect =
      net::gnomeProxySettings(desktopOf({{"org.gnome.system.proxy mode", "'auto'\n"},
                                         {"org.gnome.system.proxy autoconfig-url", "''\n"}}));
  EXPECT_EQ(detect.mode, net::ProxyMode::detect);
  // No GNOME schema at all: no GNOME settings, not an empty GNOME setting.
  EXPECT_EQ(net::gnomeProxySettings(desktopOf({})).source, net::ProxySource::none);
}

TEST(ProxySettings, KdeProxyTypes) {
  struct Case {
    const char* name;
    const char* kioslaverc;
    std::map<std::string, std::string> environment;
    const char* url;
    net::ProxyMode mode;
    const char* expected;
  };
  // Some rows carry bait. Type 0 still lists a proxy that must be ignored, and ProxyType=9 under
  // [General] must not be taken for the one under [Proxy Settings]. In the reversed row dl.example
  // is not under .corp, so it goes direct.
  const Case cases[] = {
      {"0: none",
       "[Proxy Settings]\nProxyType=0\nhttpsProxy=http://p 1\n",
       {},
       "https://a/f",
       net::ProxyMode::direct,
       "DIRECT"},
      {"1: manual, KDE's space before the port",
       "[General]\nProxyType=9\n[Proxy Settings]\nProxyType=1\nhttpsProxy=http://gate 8080\n"
       "NoProxyFor=localhost,.corp\n",
       {},
       "https://dl.example/f",
       net::ProxyMode::manual,
       "PROXY gate:8080"},
      {"1: manual, exempt",
       "[Proxy Settings]\nProxyType=1\nhttpsProxy=gate:8080\nNoProxyFor=.corp\n",
       {},
       "https://x.corp/f",
       net::ProxyMode::manual,
       "DIRECT"},
      {"1: reversed exceptions: only the listed go through",
       "[Proxy Settings]\nProxyType=1\nhttpsProxy=gate:8080\nNoProxyFor=.corp\n"
       "ReversedException=true\n",
       {},
       "https://dl.example/f",
       net::ProxyMode::manual,
       "DIRECT"},
      {"2: script",
       "[Proxy Settings]\nProxyType=2\nProxy Config Script=http://w/p.pac\n",
       {},
       "https://a/f",
       net::ProxyMode::automatic,
       "DIRECT"},
      {"3: WPAD",
       "[Proxy Settings]\nProxyType=3\n",
       {},
       "https://a/f",
       net::ProxyMode::detect,
       "DIRECT"},
      {"4: the variables it names",
       "[Proxy Settings]\nProxyType=4\nhttpsProxy=CORP_PROXY\nNoProxyFor=CORP_EXEMPT\n",
       {{"CORP_PROXY", "http://v:3128"}, {"CORP_EXEMPT", "a.example"}},
       "https://dl.example/f",
       net::ProxyMode::manual,
       "PROXY v:3128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const net::ProxySettings settings =
        net::kdeProxySettings(c.kioslaverc, environmentOf(c.environment));
    EXPECT_EQ(settings.source, net::ProxySource::kde);
    // Five rows end in "DIRECT" for different reasons, so the mode is checked on its own. Script
    // and detection modes give "DIRECT" here because manualChoices runs no script.
    EXPECT_EQ(settings.mode, c.mode);
    EXPECT_EQ(choicesText(net::manualChoices(settings, c.url)), c.expected);
  }
  // A ProxyType in another group does not count. The source is then none, which lets the choice
  // move on to another source.
  EXPECT_EQ(net::kdeProxySettings("[Other]\nProxyType=1\n", environmentOf({})).source,
            net::ProxySource::none);
}

// Every source names its own host and port (env:3, gnome:2, kde:1), so the expected text shows
// which one won.
TEST(ProxySettings, TheEnvironmentComesBeforeTheDesktopAndKdeFirstOnKde) {
  const char* kde = "[Proxy Settings]\nProxyType=1\nhttpsProxy=kde:1\n";
  const std::map<std::string, std::string> gnome = {
      {"org.gnome.system.proxy mode", "'manual'\n"},
      {"org.gnome.system.proxy.https host", "'gnome'\n"},
      {"org.gnome.system.proxy.https port", "2\n"},
  };
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* desktopName;
    bool withGnome;
    net::ProxySource source;
    const char* expected;
  };
  const Case cases[] = {
      {"environment first",
       {{"https_proxy", "env:3"}},
       "KDE",
       true,
       net::ProxySource::environment,
       "PROXY env:3"},
      {"GNOME on GNOME", {}, "GNOME", true, net::ProxySource::gnome, "PROXY gnome:2"},
      {"KDE on KDE", {}, "KDE", true, net::ProxySource::kde, "PROXY kde:1"},
      {"KDE where GNOME has no settings", {}, "XFCE", false, net::ProxySource::kde, "PROXY kde:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::ProxySources sources;
    sources.environment = environmentOf(c.environment);
    // With an empty table every lookup gives nullopt, which stands for a system without GNOME's
    // schemas.
    sources.gnome = desktopOf(c.withGnome ? gnome : std::map<std::string, std::string>{});
    // KDE's file answers in every row, so when another source wins it is by precedence and not
    // because KDE had nothing to offer.
    sources.kde = [kde] { return std::optional<std::string>(kde); };
    const std::string desktopName = c.desktopName;
    sources.desktopName = [desktopName] { return desktopName; };
    const net::ProxySettings settings = net::readProxySettings(sources);
    EXPECT_EQ(settings.source, c.source);
    EXPECT_EQ(choicesText(net::manualChoices(settings, "https://dl.example/f")), c.expected);
  }
}

// The entries are what a proxy script's evaluation returns. Their order is kept, since it is the
// order of attempts, and entries that cannot be used are dropped. If none remain, the answer is
// one direct choice, so the caller has something to try.
TEST(ProxySettings, ScriptAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    const char* expected;
  };
  const Case cases[] = {
      {"direct", {"direct://"}, "DIRECT"},
      {"a list in order",
       {"http://127.0.0.1:3128", "socks5://s:1080", "direct://"},
       "PROXY 127.0.0.1:3128; SOCKS5 s:1080; DIRECT"},
      {"nothing usable is direct", {"ftp://x:1", "garbage"}, "DIRECT"},
      {"empty is direct", {}, "DIRECT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choicesText(net::parseResolverAnswer(c.entries)), c.expected);
  }
  // A script's SOCKS leaves the name to the proxy.
  EXPECT_EQ(net::parseResolverAnswer({"socks5://s:1080"}).front().curlUrl(), "socks5h://s:1080");
}

}  // namespace
