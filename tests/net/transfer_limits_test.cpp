// What every transfer of the program is held to: HTTP and HTTPS only, also after redirects;
// verified TLS; a refused security setting fails the transfer; replies stay within their limits.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "fixtures/test_server.h"
#include "net/base_options.h"
#include "net/body_collector.h"
#include "net/checked_option.h"
#include "net/curl_handles.h"
#include "test_support/temp_dir.h"

namespace {

using testserver::Resource;
using testserver::Scheme;
using testserver::TestServer;

// The defaults describe a transfer that never ran. code then still reads CURLE_OK, so a test has
// to look at optionsTook as well before it takes that code for a success.
struct Outcome {
  bool optionsTook = false;
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  bool overflowed = false;
};

// A GET following redirects, with the base options and a collector of at most bodyLimit bytes.
Outcome fetch(const std::string& url, std::size_t bodyLimit = 1 << 20,
              std::size_t headerLimit = 64 * 1024) {
  // This one object leaves through every return, and the fields not yet reached keep their
  // defaults. A refused base option thus comes back as optionsTook == false with an empty body.
  Outcome outcome;
  net::EasyHandle handle = net::newEasyHandle();
  if (!handle) return outcome;
  CURL* h = handle.get();
  outcome.optionsTook = net::applyBaseOptions(h, 5);
  // Leaving here, before a URL is even set, is what keeps a handle with a refused setting from
  // sending anything. RefusedOptionTest checks that against the server's request count.
  if (!outcome.optionsTook) return outcome;
  // libcurl keeps only the addresses of collector and headers, so both have to live until
  // curl_easy_perform has returned. The collector in turn writes straight into outcome.body.
  net::BodyCollector collector{&outcome.body, bodyLimit};
  net::HeaderBudget headers{headerLimit};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // The asterisk switches proxies off for every host. Otherwise a proxy variable in the
  // environment could divert the requests meant for the local test server.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  // libcurl does not follow redirects by default. No bound on their number is set here, so the one
  // RedirectChainsEndAtTheirBound meets has to come from applyBaseOptions.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, net::collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, net::countHeaderBytes);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  // This caps the whole transfer at a minute, so an endless reply that is not cut ends with a
  // timeout code and fails the comparison instead of hanging the test run.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  outcome.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
  // The collector dies with this function, so its flag is copied out. It tells a reply cut at the
  // limit from a write error with another cause.
  outcome.overflowed = collector.overflowed;
  return outcome;
}

Resource text(const std::string& content) {
  Resource resource;
  resource.content = content;
  return resource;
}

Resource redirectTo(const std::string& location) {
  Resource resource;
  resource.location = location;
  return resource;
}

}  // namespace

// Each forbidden scheme is tried twice over where possible, as the first URL and as a redirect
// target, because libcurl holds separate protocol lists for the two.
TEST(ProtocolLimitsTest, OnlyHttpAndHttpsAreSpokenEvenAfterARedirect) {
  testsupport::TempDir dir;
  const std::string local = dir.path() + "/secret.txt";
  {
    // The file really exists and is readable, so a refusal can only come from the protocol limit
    // and not from a missing file. It is closed before the first fetch so that its text has left
    // the stdio buffer.
    FILE* file = std::fopen(local.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("local secret", file);
    std::fclose(file);
  }
  TestServer server;
  server.setResource("/page", text("over http"));
  server.setResource("/to-file", redirectTo("file://" + local));
  server.setResource("/to-ftp", redirectTo("ftp://127.0.0.1:9/setup.exe"));
  server.setResource("/to-gopher", redirectTo("gopher://127.0.0.1:9/"));
  // The counterpart to the refused targets: it shows that redirects are followed at all, so the
  // other rows cannot pass just because the Location header was ignored.
  server.setResource("/to-page", redirectTo("/page"));

  // The expected code is exact on purpose. A client that did try FTP or Gopher on port 9 with
  // nobody listening would fail too, but with a connection error instead of
  // CURLE_UNSUPPORTED_PROTOCOL.
  struct Case {
    std::string url;
    CURLcode expected;
  };
  const Case cases[] = {
      {"file://" + local, CURLE_UNSUPPORTED_PROTOCOL},
      {"ftp://127.0.0.1:9/setup.exe", CURLE_UNSUPPORTED_PROTOCOL},
      {server.url("/to-file"), CURLE_UNSUPPORTED_PROTOCOL},
      {server.url("/to-ftp"), CURLE_UNSUPPORTED_PROTOCOL},
      {server.url("/to-gopher"), CURLE_UNSUPPORTED_PROTOCOL},
      {server.url("/to-page"), CURLE_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Outcome outcome = fetch(c.url);
    ASSERT_TRUE(outcome.optionsTook);
    EXPECT_EQ(outcome.code, c.expected);
    // Checked for every row, so a transfer that reports the right error but has already handed
    // over the file's text still fails.
    EXPECT_EQ(outcome.body.find("local secret"), std::string::npos);
    if (c.expected == CURLE_OK) {
      EXPECT_EQ(outcome.body, "over http");
    }
  }
}

TEST(ProtocolLimitsTest, RedirectChainsEndAtTheirBound) {
  TestServer server;
  // Page i points to page i + 1 and only /hop8 has content. Starting at /hop4 takes the redirects
  // to 5, 6, 7 and 8, starting at /hop0 takes eight, so the test holds for any bound from four to
  // seven.
  for (int i = 0; i < 8; ++i) {
    server.setResource("/hop" + std::to_string(i), redirectTo("/hop" + std::to_string(i + 1)));
  }
  server.setResource("/hop8", text("end"));
  EXPECT_EQ(fetch(server.url("/hop4")).code, CURLE_OK);                  // four hops
  EXPECT_EQ(fetch(server.url("/hop0")).code, CURLE_TOO_MANY_REDIRECTS);  // eight
}

TEST(TlsVerificationTest, AnUntrustedServerFailsAndTheTestCaMakesItPass) {
  TestServer server(Scheme::Https);
  server.setResource("/page", text("over https"));
  {
    // Each block has its own override of the variable, so the two fetches differ in nothing but
    // the extra CA file.
    testsupport::ScopedEnv noExtra("WEBINSTALLER_CA_FILE", "");
    const Outcome outcome = fetch(server.url("/page"));
    ASSERT_TRUE(outcome.optionsTook);
    EXPECT_EQ(outcome.code, CURLE_PEER_FAILED_VERIFICATION);
    // The certificate is checked during the handshake, before any HTTP request goes out, so a
    // failed check leaves no body at all.
    EXPECT_TRUE(outcome.body.empty());
  }
  {
    testsupport::ScopedEnv extra("WEBINSTALLER_CA_FILE", TestServer::caFile());
    const Outcome outcome = fetch(server.url("/page"));
    EXPECT_EQ(outcome.code, CURLE_OK);
    EXPECT_EQ(outcome.body, "over https");
  }
  // A bundle handed to one handle is trusted by that handle only.
  testsupport::ScopedEnv noExtra("WEBINSTALLER_CA_FILE", "");
  // The order matters: the handle with the bundle goes first, so trust that leaked into
  // process-wide state would let the second handle pass and fail the test.
  for (const bool withBundle : {true, false}) {
    SCOPED_TRACE(withBundle);
    // The handle is set up by hand because fetch offers no way to pass a bundle to
    // applyBaseOptions.
    net::EasyHandle handle = net::newEasyHandle();
    ASSERT_TRUE(handle);
    std::string body;
    net::BodyCollector collector{&body, 1024};
    ASSERT_TRUE(
        net::applyBaseOptions(handle.get(), 5, withBundle ? TestServer::caFile() : std::string()));
    // The temporary string may go away after this statement, since libcurl copies the URL.
    curl_easy_setopt(handle.get(), CURLOPT_URL, server.url("/page").c_str());
    curl_easy_setopt(handle.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, net::collectBody);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &collector);
    EXPECT_EQ(curl_easy_perform(handle.get()),
              withBundle ? CURLE_OK : CURLE_PEER_FAILED_VERIFICATION);
  }
}

// A libcurl that refuses any one of the settings the safety rests on must not be used with
// the others only: the handle is reported unusable and nothing is sent.
TEST(RefusedOptionTest, AnyRefusedSafetySettingFailsTheTransfer) {
  TestServer server;
  server.setResource("/page", text("should not be fetched"));
  const struct {
    CURLoption option;
    const char* name;
  } cases[] = {
      {CURLOPT_NOSIGNAL, "NOSIGNAL"},
      {CURLOPT_PROTOCOLS_STR, "PROTOCOLS_STR"},
      {CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR"},
      {CURLOPT_MAXREDIRS, "MAXREDIRS"},
      {CURLOPT_SSL_VERIFYPEER, "SSL_VERIFYPEER"},
      {CURLOPT_SSL_VERIFYHOST, "SSL_VERIFYHOST"},
      {CURLOPT_CAINFO, "CAINFO"},
      {CURLOPT_CAPATH, "CAPATH"},
      {CURLOPT_SSL_CTX_FUNCTION, "SSL_CTX_FUNCTION"},
      {CURLOPT_SSL_CTX_DATA, "SSL_CTX_DATA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal lasts for one round of the loop, so exactly one option is refused at a time and
    // the others cannot mask it.
    net::ScopedOptionRefusal refusal(c.option);
    const Outcome outcome = fetch(server.url("/page"));
    EXPECT_FALSE(outcome.optionsTook);
  }
  // Counted over all the rounds together: a single request sent in spite of a refused option would
  // show here.
  EXPECT_EQ(server.requestCount("/page"), 0u);
  // Without a refusal the same request goes through.
  EXPECT_EQ(fetch(server.url("/page")).code, CURLE_OK);
  // Seeing the count move to one also proves that the zero above was a real count and not a wrong
  // path.
  EXPECT_EQ(server.requestCount("/page"), 1u);
}

TEST(BodyLimitTest, AReplyBeyondTheLimitIsCutAndFailsWithoutGrowing) {
  TestServer server;
  Resource large;
  // 4 MiB against a limit of 64 KiB, so the reply is 64 times what may be kept.
  large.generatedSize = 4 * 1024 * 1024;
  server.setResource("/large", large);
  Resource endless;
  // This reply has no end of its own; the transfer can only finish because the client stops it.
  endless.endlessBody = true;
  server.setResource("/endless", endless);
  Resource endlessHeaders;
  endlessHeaders.endlessHeaders = true;
  server.setResource("/endless-headers", endlessHeaders);
  server.setResource("/small", text("0123456789"));

  struct Case {
    const char* path;
    std::size_t limit;
    CURLcode expected;
    bool overflowed;
    std::size_t bodySize;
  };
  const Case cases[] = {
      {"/small", 10, CURLE_OK, false, 10},  // exactly the limit
      {"/small", 9, CURLE_WRITE_ERROR, true, 9},
      {"/large", 64 * 1024, CURLE_WRITE_ERROR, true, 64 * 1024},
      {"/endless", 64 * 1024, CURLE_WRITE_ERROR, true, 64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = fetch(server.url(c.path), c.limit);
    EXPECT_EQ(outcome.code, c.expected);
    EXPECT_EQ(outcome.overflowed, c.overflowed);
    // For /small with a limit of 9, the first nine of ten bytes are kept, the tenth sets
    // overflowed and the write callback's refusal becomes CURLE_WRITE_ERROR. With a limit of 10
    // everything fits and nothing is flagged.
    EXPECT_EQ(outcome.body.size(), c.bodySize);
  }
  // Header text has its own budget: endless header lines end the transfer.
  const Outcome headers = fetch(server.url("/endless-headers"), 1024, 16 * 1024);
  EXPECT_EQ(headers.code, CURLE_WRITE_ERROR);
  // The header lines never end, so the transfer stops at 16 KiB of header text before a body could
  // begin.
  EXPECT_TRUE(headers.body.empty());
}

TEST(BodyLimitTest, ACollectorThatKeepsReadingDropsTheRest) {
  std::string text;
  // The false selects the mode that swallows the excess: collectBody reports all bytes as taken,
  // so libcurl would read on instead of failing the transfer.
  net::BodyCollector collector{&text, 4, false};
  char data[] = "abcdefgh";
  EXPECT_EQ(net::collectBody(data, 1, 3, &collector), 3u);
  // Three bytes are held already, so of "defgh" only the "d" still fits under the limit of 4. The
  // return value is 5 all the same, and the next call keeps nothing and returns 8.
  EXPECT_EQ(net::collectBody(data + 3, 1, 5, &collector), 5u);
  EXPECT_EQ(net::collectBody(data, 1, 8, &collector), 8u);
  EXPECT_EQ(text, "abcd");
  EXPECT_TRUE(collector.overflowed);
}
