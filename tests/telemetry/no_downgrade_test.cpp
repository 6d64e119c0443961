// The analytics transport's requests that start on https never continue over plain http.
// A binary of its own: the test CA must be trusted before the process's first TLS use.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures/test_server.h"
#include "telemetry/transport/get_client.h"
#include "telemetry/transport/post_client.h"
#include "telemetry/transport/web_log.h"
#include "test_support/temp_dir.h"

namespace {

using testserver::Resource;
using testserver::Scheme;
using testserver::TestServer;

// Runs the GET and POST clients through the same two redirects, one down to plain http and one
// that stays on https.
TEST(TransportNoDowngrade, AnHttpsHitRefusesARedirectToPlainHttp) {
  testsupport::ScopedEnv ca("WEBINSTALLER_CA_FILE", TestServer::caFile());
  testsupport::TempDir folder;
  struct Case {
    const char* name;
    std::function<bool(const std::string& url)> request;  // true when it got the reply
  };
  const Case cases[] = {
      {"GET (service discovery, geolocation, identity)",
       [](const std::string& url) {
         std::string out;
         // The body is compared as well as the result code, so a request that ends at the redirect
         // answer without following it does not count as success.
         return httpGet(url, out, GetClientSettings{}, nullptr) == 0 && out == "reply";
       }},
      {"POST (analytics hits, usage log, data reports)",
       [&folder](const std::string& url) {
         PostClientSettings settings;
         settings.cookieFile = folder.path() + "/cloud";
         settings.errorLogFolder = folder.path();
         PostClient client(settings, nullptr);
         return client.post(url, "", "v=1") == CURLE_OK && client.response() == "reply";
       }},
  };
  // Each client gets new servers, so the plain server's request count starts from zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resource reply;
    reply.content = "reply";
    TestServer plain(Scheme::Http);
    // The plain server would answer with the same reply, so a client that followed the redirect
    // would return true and be caught.
    plain.setResource("/target", reply);
    TestServer secure(Scheme::Https);
    secure.setResource("/target", reply);
    Resource toPlain;
    toPlain.location = plain.url("/target");
    secure.setResource("/down", toPlain);
    Resource toSecure;
    toSecure.location = secure.url("/target");
    secure.setResource("/up", toSecure);

    EXPECT_FALSE(c.request(secure.url("/down")));
    // Refusing the reply is not enough: the plain server must not have been contacted at all.
    EXPECT_EQ(plain.requests().size(), 0u);
    // Staying on https is still followed.
    EXPECT_TRUE(c.request(secure.url("/up")));
  }
}

TEST(TransportNoDowngrade, TheUniversalAnalyticsHitUsesHttpsUnlessTheSettingNamesHttp) {
  testsupport::ScopedEnv ca("WEBINSTALLER_CA_FILE", TestServer::caFile());
  testsupport::TempDir folder;
  Resource gif;
  gif.content = "GIF89a";
  for (const Scheme scheme : {Scheme::Https, Scheme::Http}) {
    TestServer collector(scheme);
    collector.setResource("/collect", gif);
    // A bare host takes the hit's own scheme; a setting with a scheme keeps it.
    const std::string setting = scheme == Scheme::Https
                                    ? "127.0.0.1:" + std::to_string(collector.port())
                                    : collector.baseUrl();
    // Set before the WebLog is built and kept until after the send, so the host is in place
    // whenever it is read.
    testsupport::ScopedEnv host("WEBINSTALLER_UA_HOST", setting);
    WebLogSettings settings;
    settings.appFolder = folder.path();
    settings.workingDir = folder.path();
    settings.consent = std::make_shared<UsageConsent>(UsageConsent::StartupAnswers{});
    WebLog log(settings);
    EXPECT_EQ(log.SendEvent("UA-1-1", "Downloader", "1.0", "Install", "1.Launch", "", "&cd1=x"), 0)
        << setting;
    // Exactly one POST also rules out a first attempt that failed and was repeated at the same
    // path.
    EXPECT_EQ(collector.requestCount("/collect", "POST"), 1u) << setting;
  }
}

}  // namespace
