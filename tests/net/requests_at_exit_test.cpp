// Threads the program never joins (the start-up queries, the usage reporter) may still be in
// an HTTPS request while the process exits: what they use of the request plumbing must stay
// alive through exit, whatever order the process's objects are torn down in.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "fixtures/test_server.h"
#include "net/base_options.h"
#include "net/body_collector.h"
#include "net/curl_handles.h"
#include "net/proxy_route.h"
#include "test_support/temp_dir.h"

namespace {

using testserver::Resource;
using testserver::Scheme;
using testserver::TestServer;

// One request as the program makes it: a fresh handle with the base options (TLS trust
// included) through the proxy route.
void fetchOnce(const std::string& url) {
  net::EasyHandle handle = net::newEasyHandle();
  if (!handle) return;
  if (!net::applyBaseOptions(handle.get(), 5)) return;
  std::string body;
  net::BodyCollector collector{&body, 1 << 16};
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &net::collectBody);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &collector);
  if (!net::setRequestUrl(handle.get(), url)) return;
  net::performRequest(handle.get(), url, true);
}

// Senders that never stop, then the process's normal exit (static objects destroyed, exit
// handlers run) while they send. Every sender has finished a request first, so each of them
// has touched everything a request touches, and is in the middle of the next one.
[[noreturn]] void exitWhileSending(const std::string& url, int senders) {
  // An exit that crashes may hang in the crash report instead of ending: bounded.
  ::alarm(30);
  std::atomic<int> finished{0};
  for (int i = 0; i < senders; ++i) {
    std::thread([url, &finished] {
      for (;;) {
        fetchOnce(url);
        finished.fetch_add(1);
      }
    }).detach();
  }
  while (finished.load() < senders * 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::exit(0);
}

TEST(RequestsAtExitTest, HttpsSendersStillRunningWhenTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // As the program starts: before anything of TLS, the test server's included.
  net::keepTlsStateThroughExit();
  TestServer server(Scheme::Https);
  Resource resource;
  resource.content = std::string(4096, 'x');
  server.setResource("/hit", resource);
  testsupport::ScopedEnv ca("WEBINSTALLER_CA_FILE", TestServer::caFile());
  // Several rounds: the moment exit meets a sender differs from round to round.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EXIT(exitWhileSending(server.url("/hit"), 4), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
