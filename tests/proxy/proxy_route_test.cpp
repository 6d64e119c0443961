// Requests behind real proxies from Debian on 127.0.0.1: squid (with Basic and Digest
// sign-in, and with ranges ignored) and tinyproxy. The desktop's settings come from GSettings'
// keyfile back end in the test's folder; proxy scripts are served by the test server and run by
// libproxy in the script-lookup child.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "download/engine_test_support.h"
#include "download/libcurl_tool.h"
#include "fixtures/test_proxy.h"
#include "fixtures/test_server.h"
#include "fixtures/test_squid.h"
#include "net/proxy_route.h"
#include "test_support/temp_dir.h"

namespace {

using enginetest::LogCapture;
using testserver::Resource;
using testserver::Scheme;
using testserver::TestServer;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Goes on one character after each match, so overlapping ones count too: "aa" is found twice in
// "aaa".
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

Resource textResource(const std::string& text) {
  Resource resource;
  resource.content = text;
  return resource;
}

// The desktop's settings as GNOME keeps them, in a keyfile of the test's own, read through the
// real gsettings; the script child is the suite's helper.
class DesktopSettings {
 public:
  // The keyfile back end reads glib-2.0/settings/keyfile below XDG_CONFIG_HOME, so the path must
  // be exactly this one. The unnamed stream closes at once, and the file is complete before a
  // lookup can start gsettings.
  explicit DesktopSettings(const std::string& keyfile) {
    std::filesystem::create_directories(folder_.path() + "/glib-2.0/settings");
    std::ofstream(folder_.path() + "/glib-2.0/settings/keyfile") << keyfile;
  }
  // The sources count on the variables this object sets, so it has to outlive their use; the tests
  // declare it before their ScopedProxySources.
  net::ProxySources sources() const {
    return net::systemProxySources("gsettings", PROXY_LOOKUP_HELPER);
  }

 private:
  // Comes first because config_ takes its path, and is removed only after the variable's scope has
  // ended.
  testsupport::TempDir folder_;
  // Child processes inherit the environment, so a gsettings started while these last reads the
  // keyfile and not the settings of whoever runs the tests.
  testsupport::ScopedEnv backend_{"GSETTINGS_BACKEND", "keyfile"};
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", folder_.path()};
  testsupport::ScopedEnv desktop_{"XDG_CURRENT_DESKTOP", "GNOME"};
};

std::string manualKeyfile(const std::string& proxyPort, const std::string& ignored) {
  return "[system/proxy]\nmode='manual'\nignore-hosts=[" + ignored +
         "]\n\n[system/proxy/http]\nhost='127.0.0.1'\nport=" + proxyPort +
         "\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=" + proxyPort + "\n";
}

// The pending sign-in belongs to the process and not to a test, so SetUp clears what an earlier
// test may have left. The variables below are held for the length of each test.
class ProxyRouteTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    net::clearPendingProxySignIn();
  }
  // No variable of the machine's may decide for the test.
  testsupport::ScopedEnv noProxy_{"no_proxy", std::nullopt};
  // Variable names are case-sensitive and both spellings are in use, so each is taken care of.
  testsupport::ScopedEnv noProxyUpper_{"NO_PROXY", std::nullopt};
  testsupport::ScopedEnv noUser_{"WEBINSTALLER_PROXY_USER", std::nullopt};
  testsupport::ScopedEnv noPassword_{"WEBINSTALLER_PROXY_PASSWORD", std::nullopt};
};

TEST_F(ProxyRouteTest, ManualProxyFromGnomeAndItsIgnoreHosts) {
  testsquid::TestSquid squid;
  ASSERT_TRUE(squid.running()) << squid.problem();
  TestServer download(Scheme::Http);
  TestServer update(Scheme::Http);
  download.setResource("/f", textResource("download"));
  update.setResource("/q", textResource("update"));
  DesktopSettings desktop(manualKeyfile(std::to_string(squid.port()),
                                        "'127.0.0.1:" + std::to_string(update.port()) + "'"));
  // Declared after desktop and so destroyed before it, while the variables it counts on are still
  // set.
  net::ScopedProxySources sources(desktop.sources());
  LogCapture log;

  struct Case {
    const char* name;
    const TestServer& server;
    const char* path;
    const char* body;
    bool throughProxy;
  };
  const Case cases[] = {
      {"download host through the proxy", download, "/f", "download", true},
      {"an ignored host and port go direct", update, "/q", "update", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLibcurlTool tool;
    std::string body;
    ASSERT_EQ(tool.fetchToString(c.server.url(c.path), body, true), CURLE_OK) << log.text();
    EXPECT_EQ(body, c.body);
    // squid logs the full URL of a plain http request, so the host and port show which server it
    // was for.
    const std::string seen = "127.0.0.1:" + std::to_string(c.server.port());
    // squid writes a request's line when the request is over, which may be after the client has
    // its answer. An expected line is therefore waited for; for a direct request there is none to
    // wait for.
    const std::string access =
        c.throughProxy
            ? squid.accessLogOnce([&](const std::string& log) { return contains(log, seen); })
            : squid.accessLog();
    EXPECT_EQ(contains(access, seen), c.throughProxy) << access;
  }
  // The source is part of the line, so the same proxy found by another way than the desktop's
  // settings would not pass.
  EXPECT_TRUE(log.contains(" Proxy info: http://127.0.0.1:" + std::to_string(download.port()) +
                           " -> PROXY " + squid.address() + " (GNOME settings)"))
      << log.text();
}

TEST_F(ProxyRouteTest, TheEnvironmentComesBeforeTheDesktop) {
  testsquid::TestSquid squid;
  testproxy::TestProxy tinyproxy;
  ASSERT_TRUE(squid.running()) << squid.problem();
  ASSERT_TRUE(tinyproxy.running()) << tinyproxy.problem();
  TestServer server(Scheme::Http);
  server.setResource("/f", textResource("body"));
  // Names squid for every host, so squid stays idle only if the variable set below wins over the
  // desktop.
  DesktopSettings desktop(manualKeyfile(std::to_string(squid.port()), ""));
  net::ScopedProxySources sources(desktop.sources());
  testsupport::ScopedEnv http("http_proxy", tinyproxy.url());

  CLibcurlTool tool;
  std::string body;
  ASSERT_EQ(tool.fetchToString(server.url("/f"), body, true), CURLE_OK);
  EXPECT_EQ(body, "body");
  // Both logs are needed: a request that went direct would be absent from squid's log as well.
  EXPECT_TRUE(contains(tinyproxy.log(), "/f")) << tinyproxy.log();
  EXPECT_FALSE(contains(squid.accessLog(), "/f")) << squid.accessLog();
}

// KDE's settings file, read on KDE (and KDE's way of writing a port: after a space).
TEST_F(ProxyRouteTest, KdeManualProxyFromKioslaverc) {
  testproxy::TestProxy tinyproxy;
  ASSERT_TRUE(tinyproxy.running()) << tinyproxy.problem();
  TestServer proxied(Scheme::Http);
  TestServer exempt(Scheme::Http);
  proxied.setResource("/f", textResource("proxied"));
  exempt.setResource("/f", textResource("exempt"));
  testsupport::TempDir config;
  // The ProxyType in [General] is there to mislead: a reader that overlooked the groups could take
  // it for the one in [Proxy Settings], which turns the manual proxy on.
  std::ofstream(config.path() + "/kioslaverc")
      << "[General]\nProxyType=0\n\n[Proxy Settings]\nProxyType=1\n"
      << "httpProxy=http://127.0.0.1 " << tinyproxy.port() << "\n"
      << "NoProxyFor=127.0.0.1:" << exempt.port() << "\n";
  testsupport::ScopedEnv home("XDG_CONFIG_HOME", config.path());
  // This makes KDE's file the source, although gsettings is named below all the same.
  testsupport::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
  net::ScopedProxySources sources(net::systemProxySources("gsettings", PROXY_LOOKUP_HELPER));
  LogCapture log;
  CLibcurlTool tool;
  std::string body;
  ASSERT_EQ(tool.fetchToString(proxied.url("/f"), body, true), CURLE_OK) << log.text();
  EXPECT_EQ(body, "proxied");
  ASSERT_EQ(tool.fetchToString(exempt.url("/f"), body, true), CURLE_OK) << log.text();
  EXPECT_EQ(body, "exempt");
  const std::string seen = tinyproxy.log();
  EXPECT_TRUE(contains(seen, std::to_string(proxied.port()))) << seen;
  EXPECT_FALSE(contains(seen, std::to_string(exempt.port()))) << seen;
  EXPECT_TRUE(log.contains("(KDE settings)")) << log.text();
}

// The script sends the download through squid (after a proxy that is not there) and the update
// query direct; every URL is evaluated by libproxy in the script child.
TEST_F(ProxyRouteTest, AScriptPicksTheProxyPerUrlAndAnUnreachableAnswerGivesWay) {
  testsquid::TestSquid squid;
  ASSERT_TRUE(squid.running()) << squid.problem();
  TestServer scripts(Scheme::Http);
  TestServer download(Scheme::Http);
  TestServer update(Scheme::Https);
  download.setResource("/f", textResource("download"));
  update.setResource("/q", textResource("update"));
  // Port 9 on 127.0.0.1 refuses: the first answer cannot be reached.
  scripts.setResource("/proxy.pac", textResource("function FindProxyForURL(url, host) {\n"
                                                 "  if (shExpMatch(url, \"*:" +
                                                 std::to_string(download.port()) +
                                                 "/*\"))\n"
                                                 "    return \"PROXY 127.0.0.1:9; PROXY " +
                                                 squid.address() +
                                                 "\";\n"
                                                 "  return \"DIRECT\";\n"
                                                 "}\n"));
  DesktopSettings desktop("[system/proxy]\nmode='auto'\nautoconfig-url='" +
                          scripts.url("/proxy.pac") + "'\nignore-hosts=@as []\n");
  net::ScopedProxySources sources(desktop.sources());
  LogCapture log;

  CLibcurlTool tool;
  std::string body;
  // The URL's port matches the script's pattern, so the answer is two proxies. The first refuses,
  // and the body arrives only if squid is tried next.
  ASSERT_EQ(tool.fetchToString(download.url("/f"), body, true), CURLE_OK) << log.text();
  EXPECT_EQ(body, "download");
  ASSERT_EQ(tool.fetchToString(update.url("/q"), body, true), CURLE_OK) << log.text();
  EXPECT_EQ(body, "update");
  const std::string access = squid.accessLogOnce(
      [&](const std::string& log) { return contains(log, download.url("/f")); });
  EXPECT_TRUE(contains(access, download.url("/f"))) << access;
  // An https request through squid would be logged as CONNECT with host and port but no path, so
  // the port is what to look for.
  EXPECT_FALSE(contains(access, std::to_string(update.port()))) << access;
  EXPECT_TRUE(
      log.contains(" -> PROXY 127.0.0.1:9; PROXY " + squid.address() + " (GNOME settings, script)"))
      << log.text();
  EXPECT_TRUE(log.contains(" Proxy info: the proxy 127.0.0.1:9 could not be reached"))
      << log.text();
  EXPECT_TRUE(log.contains(" Proxy info: https://127.0.0.1:" + std::to_string(update.port()) +
                           " -> DIRECT (GNOME settings, script)"))
      << log.text();
  // Looked up once per URL: the answer is remembered for the run.
  const std::size_t fetched = scripts.requestCount("/proxy.pac");
  // The count may be above one, as two URLs have been looked up by now. What matters is that
  // asking again for a known URL adds nothing to it.
  EXPECT_GT(fetched, 0u);
  ASSERT_EQ(tool.fetchToString(download.url("/f"), body, true), CURLE_OK);
  EXPECT_EQ(scripts.requestCount("/proxy.pac"), fetched);
}

TEST_F(ProxyRouteTest, AScriptThatCannotBeFetchedGoesDirectAndSaysSo) {
  TestServer update(Scheme::Https);
  update.setResource("/q", textResource("update"));
  // Here port 9 is where the script itself should come from, so there is no answer to follow and
  // the request has to go direct.
  DesktopSettings desktop(
      "[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:9/proxy.pac'\n"
      "ignore-hosts=@as []\n");
  net::ScopedProxySources sources(desktop.sources());
  LogCapture log;
  CLibcurlTool tool;
  std::string body;
  ASSERT_EQ(tool.fetchToString(update.url("/q"), body, true), CURLE_OK) << log.text();
  EXPECT_EQ(body, "update");
  EXPECT_TRUE(log.contains("DIRECT (GNOME settings, script)")) << log.text();
  // The log says that the script, not the proxy, failed.
  EXPECT_TRUE(
      log.contains(" Proxy info: the proxy script of http://127.0.0.1:9/proxy.pac could "
                   "not be evaluated"))
      << log.text();
}

// A 407 is the proxy asking, never the server being away; the right credentials (Basic or
// Digest, from the proxy URL or our variables) let the request through; wrong ones are refused
// as such. The password shows nowhere: not in the log, not at the servers, not in squid's log.
TEST_F(ProxyRouteTest, SignInWithBasicAndDigestAndNothingOfThePasswordLeaks) {
  // Unlikely to turn up by chance, as the checks at the end search logs and headers for it.
  const std::string password = "Pw-7Kq2xZ";
  struct Case {
    const char* name;
    bool digest;
    Scheme scheme;
    std::string urlUser;  // "user:password@" in the proxy URL
    std::string user;     // WEBINSTALLER_PROXY_USER / _PASSWORD
    std::string userPassword;
    bool succeeds;
    bool rejected;  // the 407 says the credentials were refused
  };
  // rejected is true only where credentials were sent and refused. With none given the 407 is a
  // first question, so succeeds and rejected are both false.
  const Case cases[] = {
      {"basic, none given: asked", false, Scheme::Https, "", "", "", false, false},
      {"basic, plain http, none given: asked", false, Scheme::Http, "", "", "", false, false},
      {"basic, from the variables", false, Scheme::Https, "", "ann", password, true, false},
      {"basic, in the proxy URL", false, Scheme::Http, "ann:" + password + "@", "", "", true,
       false},
      {"basic, wrong password", false, Scheme::Https, "", "ann", "wrong", false, true},
      {"digest, from the variables", true, Scheme::Https, "", "ann", password, true, false},
      {"digest, plain http, in the URL", true, Scheme::Http, "ann:" + password + "@", "", "", true,
       false},
      {"digest, wrong password", true, Scheme::Http, "", "ann", "wrong", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The conditional below picks the list that ann is entered in, so she is known for Digest or
    // for Basic, not for both.
    testsquid::SquidOptions options;
    (c.digest ? options.digestUsers : options.basicUsers) = {{"ann", password}};
    testsquid::TestSquid squid(options);
    ASSERT_TRUE(squid.running()) << squid.problem();
    TestServer server(c.scheme);
    server.setResource("/f", textResource("body"));
    // SetUp clears this once per test, not per row: a sign-in left by a failing row would spoil
    // the next one that succeeds.
    net::clearPendingProxySignIn();
    // The variable goes by the scheme of the URL asked for; the proxy itself is spoken to over
    // http in both cases.
    testsupport::ScopedEnv proxy(c.scheme == Scheme::Https ? "https_proxy" : "http_proxy",
                                 "http://" + c.urlUser + squid.address());
    // Optional, so that the variables are set only in rows that give a user, yet last past the if
    // to the end of the round.
    std::optional<testsupport::ScopedEnv> user;
    std::optional<testsupport::ScopedEnv> userPassword;
    if (!c.user.empty()) {
      user.emplace("WEBINSTALLER_PROXY_USER", c.user);
      userPassword.emplace("WEBINSTALLER_PROXY_PASSWORD", c.userPassword);
    }
    LogCapture log;
    // The second request has to end like the first: a success stays one, and a refusal leaves a
    // pending sign-in with the same rejected value.
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt == 0 ? "first request" : "second request");
      CLibcurlTool tool;
      std::string body;
      const int result = tool.fetchToString(server.url("/f"), body, true);
      const std::optional<net::ProxySignIn> signIn = net::pendingProxySignIn();
      if (c.succeeds) {
        EXPECT_EQ(result, CURLE_OK) << log.text();
        EXPECT_EQ(body, "body");
        EXPECT_FALSE(signIn);
      } else {
        // Leaves result open, as the failure differs by scheme: over plain http a 407 is an
        // ordinary response, over https it answers the CONNECT and no tunnel comes about.
        EXPECT_NE(body, "body");
        ASSERT_TRUE(signIn) << log.text();
        EXPECT_EQ(signIn->proxy, squid.address());
        EXPECT_EQ(signIn->rejected, c.rejected);
        EXPECT_TRUE(contains(net::proxySignInHint(*signIn), squid.address()));
      }
    }
    // Digest needs a 407 with the proxy's nonce before it can answer, so in the digest rows that
    // succeed this exchange must not be logged as a request for a sign-in.
    EXPECT_EQ(log.contains(" asks for a sign-in (407)"), !c.succeeds) << log.text();
    for (const std::string& secret : {password, std::string("wrong")}) {
      EXPECT_FALSE(log.contains(secret)) << log.text();
      EXPECT_FALSE(contains(squid.accessLog(), secret));
      // Plain http requests reach the server by way of squid and https ones through its tunnel;
      // the header meant for the proxy may arrive by neither.
      for (const testserver::RequestRecord& request : server.requests()) {
        EXPECT_FALSE(contains(request.headers, secret)) << request.headers;
        EXPECT_FALSE(contains(request.headers, "Proxy-Authorization")) << request.headers;
      }
    }
  }
}

// Through squid the download keeps its ten ranged streams. A squid that fetches whole files
// for ranged requests still answers each range; one that drops the Range header answers with
// the whole file, and the engine goes on with one stream. Every case byte-exact.
TEST_F(ProxyRouteTest, RangedDownloadThroughSquidsThatKeepFetchWholeOrDropRanges) {
  // Twelve full segments and 777 bytes: more segments than the ten streams, and a last one that is
  // not full.
  constexpr std::int64_t kLength = 12 * SEGMENT_SIZE + 777;
  struct Case {
    const char* name;
    testsquid::RangeHandling ranges;
    bool serverSeesRanges;
    bool oneStream;
  };
  // The middle row differs on squid's two sides: it asks the server for the whole file but still
  // gives the engine ranges, so both flags are false.
  const Case cases[] = {
      {"ranges forwarded", testsquid::RangeHandling::forward, true, false},
      {"whole file fetched (range_offset_limit)", testsquid::RangeHandling::fetchWhole, false,
       false},
      {"ranges dropped", testsquid::RangeHandling::dropRanges, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsquid::SquidOptions options;
    options.ranges = c.ranges;
    testsquid::TestSquid squid(options);
    ASSERT_TRUE(squid.running()) << squid.problem();
    TestServer server(Scheme::Http);
    server.setResource("/setup.exe", enginetest::sizedResource(kLength));
    testsupport::ScopedEnv http("http_proxy", "http://" + squid.address());

    // The distance from the start of cases is the row's index, giving setup-0.exe to setup-2.exe.
    // No row can then take up or be judged by a file of the row before.
    const std::string path = local(std::string("setup-") + std::to_string(&c - cases) + ".exe");
    DownloadLimits limits = enginetest::quickLimits();
    // squid may have to fetch the file up to a range's start before it can send that range; this
    // quiet time must not count as a stall.
    limits.noSpeedEventMs = 10000;
    limits.noProgressLimitMs = 20000;
    limits.transfer.transferTimeoutMs = 10000;
    limits.transfer.probeTimeoutMs = 10000;
    LogCapture log;
    CDownLoadImpl engine(limits);
    EXPECT_EQ(engine.SuperDownloadFile(server.url("/setup.exe"), path, ""), 1) << log.text();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents on a mismatch.
    EXPECT_TRUE(enginetest::readFile(path) ==
                testserver::patternBytes(0, static_cast<std::size_t>(kLength)));
    // Counts what the server saw behind squid, which may differ from what the engine asked for.
    // Requests other than GET are left out.
    std::size_t ranged = 0;
    for (const testserver::RequestRecord& request : server.requests()) {
      if (request.method == "GET" && !request.range.empty()) ++ranged;
    }
    const std::string get = "GET " + server.url("/setup.exe");
    // Lines arrive as the transfers end, so an early read would count too few. "/206 " matches
    // squid's result field, as in TCP_MISS/206, and ten are awaited unless one stream is expected.
    const std::string access = squid.accessLogOnce([&](const std::string& log) {
      return countOf(log, get) > 0 && (c.oneStream || countOf(log, "/206 ") >= 10);
    });
    // Ten is the line between the rows: where the server should see no ranges, a few single ones
    // are still allowed.
    EXPECT_EQ(ranged >= 10, c.serverSeesRanges) << ranged;
    EXPECT_EQ(log.contains(" Server ignores ranges"), c.oneStream) << log.text();
    if (!c.oneStream) {
      // Every worker had a stream of its own: ten ranged answers or more came through squid.
      EXPECT_GE(countOf(access, "/206 "), 10u) << access;
    }
    // Proves for every row that the file came through squid, also for the one-stream row, where no
    // 206 answers are counted.
    EXPECT_GT(countOf(access, get), 0u) << access;
  }
}

}  // namespace
