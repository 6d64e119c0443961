// The analytics transport's clients refuse to run on a handle whose safety settings libcurl
// did not take: nothing is sent, and the request fails.
#include <gtest/gtest.h>

#include "fixtures/test_server.h"
#include "net/checked_option.h"
#include "telemetry/transport/get_client.h"
#include "telemetry/transport/post_client.h"
#include "test_support/temp_dir.h"

namespace {

using testserver::Resource;
using testserver::TestServer;

// Each setting is refused alone, so a client that ignores the failure of just one of them is
// caught.
TEST(TransportRefusedSettingsTest, GetAndPostFailWithoutSendingAnything) {
  TestServer server;
  Resource page;
  page.content = "answer";
  server.setResource("/page", page);
  testsupport::TempDir dir;
  for (const CURLoption option : {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR,
                                  CURLOPT_SSL_VERIFYPEER, CURLOPT_SSL_CTX_FUNCTION}) {
    SCOPED_TRACE(static_cast<int>(option));
    // Lives for one pass of the loop, so the next option is tested by itself and the requests
    // after the loop run with nothing refused.
    net::ScopedOptionRefusal refusal(option);
    std::string out;
    EXPECT_EQ(httpGet(server.url("/page"), out, GetClientSettings{}, nullptr), -1);
    EXPECT_TRUE(out.empty());
    PostClientSettings settings;
    settings.cookieFile = dir.path() + "/cloud";
    settings.errorLogFolder = dir.path();
    PostClient client(settings, nullptr);
    EXPECT_FALSE(client.initialise());
    // Posting after a failed initialise() must fail too, not go out on a half-configured handle.
    EXPECT_NE(client.post(server.url("/page"), "", "body"), CURLE_OK);
  }
  // Covers all eight attempts, and must stay ahead of the successful requests below.
  EXPECT_TRUE(server.requests().empty());

  std::string out;
  // The same calls now succeed, which ties the failures above to the refusal and not to the server
  // or the URL.
  EXPECT_EQ(httpGet(server.url("/page"), out, GetClientSettings{}, nullptr), 0);
  EXPECT_EQ(out, "answer");
  PostClientSettings settings;
  settings.cookieFile = dir.path() + "/cloud";
  settings.errorLogFolder = dir.path();
  PostClient client(settings, nullptr);
  EXPECT_EQ(client.post(server.url("/page"), "", "body"), CURLE_OK);
  EXPECT_EQ(client.response(), "answer");
}

}  // namespace
