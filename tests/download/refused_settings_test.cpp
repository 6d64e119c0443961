// A libcurl that refuses a setting the client's safety rests on (protocol limits, TLS
// verification, the shared trust) must not be used: every request shape fails with a log line
// naming the setting, and nothing reaches the server.
#include <gtest/gtest.h>

#include "download/libcurl_tool.h"
#include "engine_test_support.h"
#include "net/checked_option.h"

namespace {

using enginetest::LogCapture;
using testserver::Resource;
using testserver::TestServer;

class RefusedSettingsTest : public enginetest::EngineTest {};

TEST_F(RefusedSettingsTest, EveryRequestShapeFailsAndSendsNothing) {
  TestServer server;
  Resource page;
  page.content = "page";
  server.setResource("/page", page);
  const struct {
    CURLoption option;
    const char* name;
  } cases[] = {{CURLOPT_PROTOCOLS_STR, "PROTOCOLS_STR"},
               {CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR"},
               {CURLOPT_SSL_VERIFYPEER, "SSL_VERIFYPEER"},
               {CURLOPT_SSL_VERIFYHOST, "SSL_VERIFYHOST"},
               {CURLOPT_SSL_CTX_FUNCTION, "SSL_CTX_FUNCTION"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::ScopedOptionRefusal refusal(c.option);
    LogCapture log;
    CLibcurlTool tool;
    DownloadTask task;
    TransferContext context;
    context.task = &task;
    EXPECT_EQ(tool.httpDownloadContent(server.url("/page"), 0, 3, 4, context), 2);
    EXPECT_FALSE(context.request.response.accepted);
    std::string text = "old";
    long code = 0;
    EXPECT_EQ(tool.probeHeaders(server.url("/page"), text, code), 2);
    EXPECT_TRUE(text.empty());
    std::string out;
    EXPECT_EQ(tool.fetchToString(server.url("/page"), out, true), 2);
    std::string reply;
    EXPECT_EQ(CLibcurlTool::postForm(server.url("/page"), "a=1", reply, ""), 2);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(log.count(std::string(" Curl setting ") + c.name + " refused"), 4u) << log.text();
  }
  // A form POST without its time-out could hold its caller for ever: it is not sent.
  {
    net::ScopedOptionRefusal refusal(CURLOPT_TIMEOUT_MS);
    std::string reply;
    EXPECT_EQ(CLibcurlTool::postForm(server.url("/page"), "a=1", reply, ""), 2);
  }
  EXPECT_TRUE(server.requests().empty());

  // The same tool works again once libcurl takes the settings.
  CLibcurlTool tool;
  std::string out;
  EXPECT_EQ(tool.fetchToString(server.url("/page"), out, true), 0);
  EXPECT_EQ(out, "page");
}

}  // namespace
