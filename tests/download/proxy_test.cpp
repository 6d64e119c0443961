// Downloads behind a real proxy (tinyproxy on 127.0.0.1): plain HTTP forwarded, HTTPS through
// a CONNECT tunnel. The proxy's "200 Connection established" must never be taken for the
// server's answer.
#include <gtest/gtest.h>

#include "download/libcurl_tool.h"
#include "download/task_manager.h"
#include "engine_test_support.h"
#include "fixtures/test_proxy.h"

namespace {

using enginetest::LogCapture;
using testserver::Resource;
using testserver::Scheme;
using testserver::TestServer;

constexpr std::int64_t kProxiedLength = 5 * SEGMENT_SIZE + 4321;

class ProxyTest : public enginetest::EngineTest {
 protected:
  testproxy::TestProxy proxy_;
  testsupport::ScopedEnv noProxy_{"no_proxy", ""};
  testsupport::ScopedEnv noProxyUpper_{"NO_PROXY", ""};
};

TEST_F(ProxyTest, HttpAndHttpsThroughAProxyKeepTheStreamsAndFollowRedirects) {
  ASSERT_TRUE(proxy_.running()) << proxy_.problem();
  testsupport::ScopedEnv http("http_proxy", proxy_.url());
  testsupport::ScopedEnv https("https_proxy", proxy_.url());
  for (const Scheme scheme : {Scheme::Http, Scheme::Https}) {
    SCOPED_TRACE(scheme == Scheme::Http ? "http" : "https");
    TestServer server(scheme);
    Resource file;
    file.generatedSize = kProxiedLength;
    server.setResource("/files/setup.exe", file);
    Resource redirect;
    redirect.location = "files/setup.exe";
    server.setResource("/get", redirect);

    // The probe sees the server's answers only, and follows the redirect.
    CLibcurlTool tool;
    std::string text;
    long code = 0;
    ASSERT_EQ(tool.probeHeaders(server.url("/files/setup.exe"), text, code), 0);
    EXPECT_EQ(code, 200);
    EXPECT_EQ(text.find("Connection established"), std::string::npos) << text;
    CDownloadTaskManager probe(server.url("/get"), "", "");
    int result = -1;
    EXPECT_EQ(probe.getContentLength(result), kProxiedLength);
    EXPECT_EQ(probe.remoteUrl(), server.url("/files/setup.exe"));

    const std::string path = local(scheme == Scheme::Http ? "p.exe" : "ps.exe");
    DownloadLimits limits = enginetest::quickLimits();
    limits.noSpeedEventMs = 10000;  // tunnels on a loaded machine are no stall
    limits.noProgressLimitMs = 20000;
    limits.transfer.transferTimeoutMs = 10000;
    limits.transfer.probeTimeoutMs = 10000;
    LogCapture log;
    CDownLoadImpl engine(limits);
    EXPECT_EQ(engine.SuperDownloadFile(server.url("/get"), path, ""), 1);
    EXPECT_TRUE(enginetest::readFile(path) ==
                testserver::patternBytes(0, static_cast<std::size_t>(kProxiedLength)));
    // One ranged request per segment: the parallel streams were kept.
    EXPECT_EQ(enginetest::runRequestCount(server, "/files/setup.exe"), 5u);
    EXPECT_EQ(enginetest::runRequestCount(server, "/get"), 0u);
    EXPECT_FALSE(log.contains(" HeaderCallback error")) << log.text();
    EXPECT_FALSE(log.contains(" Server ignores ranges"));
  }
  // Both went through the proxy.
  EXPECT_NE(proxy_.log().find("CONNECT"), std::string::npos) << proxy_.log();
}

}  // namespace
