// The reporter end to end against the collector fixture: two hits per event in the right
// order with the dimensions, the identity step before the launch event, producers that never
// wait on the network, and a shutdown that neither hangs nor frees a transport in use.
#include "telemetry/reporter/event_reporter.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "telemetry/fixtures/collector_server.h"
#include "telemetry/fixtures/transport_test_setup.h"
#include "telemetry/transport/web_log.h"

namespace {

using testfixtures::CollectorServer;
using testfixtures::RecordedHit;
using testfixtures::TransportEndpoints;
using namespace std::chrono_literals;

// The locale name is split at its underscore, so these facts later appear as cd6=English and
// cd5=United States.
hitformat::MachineFacts sampleFacts(const std::string& version = "1.0.0.7") {
  return hitformat::machineFacts(version, "Windows 10", true, "English_United States");
}

// The transport is taken by value and moved on, so a test that moves its own pointer in leaves the
// reporter as the owner and can watch for its release. The short idle wait and grace period keep
// the tests quick.
EventReporter::Options reporterOptions(std::shared_ptr<WebLog> transport,
                                       const std::string& version = "1.0.0.7") {
  EventReporter::Options options;
  options.transport = std::move(transport);
  options.machineFacts = sampleFacts(version);
  options.idleWait = 20ms;
  options.shutdownGrace = 100ms;
  return options;
}

// Keeps the server's order and leaves out identity and other service requests, so an index into
// the result counts analytics hits alone: 0 and 1 belong to the first event, 2 and 3 to the
// second.
std::vector<RecordedHit> analyticsHits(const CollectorServer& server) {
  std::vector<RecordedHit> hits;
  for (const auto& hit : server.hits()) {
    if (hit.path == "/collect" || hit.path == "/g/collect") hits.push_back(hit);
  }
  return hits;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every producer call, however the collector behaves, returns within the queue's lock wait;
// a generous margin keeps sanitizer builds steady.
constexpr auto kProducerBound = EventQueue::kLockWait + 800ms;

// How many events were reported, and the longest time a single reportEvent call took in any
// thread.
struct ProducerRun {
  int produced = 0;
  std::chrono::nanoseconds slowest{0};
};

// Calls reportEvent from several threads at once and times each call separately. The pause between
// calls is outside the measured time.
ProducerRun runProducers(EventReporter& reporter, int threads, int eachThread) {
  std::vector<std::thread> producers;
  // One slot per thread, so the producers write without a lock; the slots are read after all
  // threads have been joined.
  std::vector<std::chrono::nanoseconds> slowest(threads, std::chrono::nanoseconds(0));
  for (int t = 0; t < threads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < eachThread; ++i) {
        const std::string label = std::to_string(t) + "/" + std::to_string(i);
        const auto start = std::chrono::steady_clock::now();
        // An answer of 0 does not prove that the event was kept, since a queued report after
        // shutdown answers 0 as well. Callers that care about losses compare the queue's count
        // with the number produced.
        EXPECT_EQ(reporter.reportEvent("Download", "3.Downloading...", label.c_str(), false), 0);
        slowest[t] = std::max(slowest[t], std::chrono::steady_clock::now() - start);
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  for (auto& producer : producers) producer.join();
  ProducerRun run;
  run.produced = threads * eachThread;
  run.slowest = *std::max_element(slowest.begin(), slowest.end());
  return run;
}

// Member order matters: the endpoints need the server's address and the transport needs the
// endpoints' settings. Destruction runs the other way, so the server outlives both.
class EventReporterTest : public ::testing::Test {
 protected:
  CollectorServer server;
  TransportEndpoints endpoints{server.baseUrl()};
  std::shared_ptr<WebLog> transport = std::make_shared<WebLog>(endpoints.settings());
};

TEST_F(EventReporterTest, LaunchEventFollowsTheIdentityStepThenEachEventIsGa4ThenUa) {
  EventReporter reporter(reporterOptions(transport));
  // The /collect hit is the second of an event's pair, so once it has arrived the /g/collect hit
  // has too. This first pair is the launch event, which the reporter thread sends unasked.
  ASSERT_TRUE(server.waitForHits("/collect", 1, 10s));
  reporter.reportEvent("Install", "2.DownStart", "a&b c", false);
  ASSERT_TRUE(server.waitForHits("/collect", 2, 10s));

  const auto all = server.hits();
  const auto firstHit = std::find_if(all.begin(), all.end(), [](const RecordedHit& h) {
    return h.path == "/collect" || h.path == "/g/collect";
  });
  // Searching backwards finds the last identity request, so all of them are held to come before
  // the first analytics hit, not just one.
  const auto lastIdentity = std::find_if(all.rbegin(), all.rend(), [](const RecordedHit& h) {
    return h.path == "/downloads/service/softwarelog.txt" || h.path == "/csv";
  });
  ASSERT_NE(lastIdentity, all.rend());
  // base() points one past the element found, hence the + 1 on the other side. With the last
  // identity request at index 2 and the first hit at 3, this compares 3 < 4; an identity request
  // at index 4 would give 5 < 4 and fail.
  EXPECT_LT(std::distance(all.begin(), lastIdentity.base()),
            std::distance(all.begin(), firstHit) + 1);

  const auto hits = analyticsHits(server);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].path, "/g/collect");
  EXPECT_EQ(hits[1].path, "/collect");
  EXPECT_EQ(hits[2].path, "/g/collect");
  EXPECT_EQ(hits[3].path, "/collect");

  // Before any product context: site id 0, "SEO", channel "0", no name, cd8 1.
  const std::string cid = WebLog::clientId();
  // The whole query is compared, so an added, missing or reordered parameter fails the test.
  // Spaces arrive as %20 although the dimension text is built with plain ones: encoding happens on
  // the way out.
  EXPECT_EQ(hits[0].query, "v=2&_ss=1&_c=1&sid=1677653616&cid=" + cid +
                               "&tid=" + hitformat::measurementId() +
                               "&ep.cv_productname=Downloader&ep.cv_productversion=1.0.0.7"
                               "&ep.cv_category=DownloaderInfo00"
                               "&ep.cv_action=launchDownloader001&ep.cv_label="
                               "&en=launchDownloader001&ep.cd1=1.0.0.7&ep.cd2=SEO&ep.cd3=0"
                               "&ep.cd4=&ep.cd5=United%20States&ep.cd6=English"
                               "&ep.cd7=Windows%2010%2064bit&ep.cd8=1");
  EXPECT_EQ(hits[1].body, std::string("v=1&tid=") + hitformat::trackingId() + "&cid=" + cid +
                              "&t=event&ec=DownloaderInfo00&ea=launchDownloader001&el="
                              "&an=Downloader&av=1.0.0.7&cd1=1.0.0.7&cd2=SEO&cd3=0&cd4="
                              "&cd5=United%20States&cd6=English&cd7=Windows%2010%2064bit&cd8=1");
  // The same label "a&b c" takes two forms: the GA4 query encodes the space but keeps the
  // ampersand, while the UA body below encodes both.
  EXPECT_TRUE(contains(hits[2].query,
                       "&ep.cv_category=Install&ep.cv_action=2.DownStart"
                       "&ep.cv_label=a&b%20c&en=2.DownStart&"));
  EXPECT_TRUE(contains(hits[3].body, "&ec=Install&ea=2.DownStart&el=a%26b%20c&")) << hits[3].body;
}

// A queued event wakes an idle reporter: the last events of a run must not wait out the idle
// period, which here is far longer than the wait for the hit.
TEST_F(EventReporterTest, AQueuedEventWakesTheIdleReporter) {
  EventReporter::Options options = reporterOptions(transport);
  options.idleWait = 10min;
  EventReporter reporter(std::move(options));
  ASSERT_TRUE(server.waitForHits("/collect", 1, 10s));  // the launch event; the thread idles
  std::this_thread::sleep_for(50ms);
  reporter.reportEvent("Install", "2.DownStart", "", false);
  EXPECT_TRUE(server.waitForHits("/collect", 2, 10s));
  reporter.shutdown();
}

TEST_F(EventReporterTest, SendNowCarriesTheProductContextAndAnswersTheUaResult) {
  EventReporter reporter(reporterOptions(transport));
  ASSERT_TRUE(server.waitForHits("/collect", 1, 10s));  // launch event out of the way
  // Site id 2 gives PPC, "_BING_" in the URL gives the channel Bing, and the final true turns into
  // cd8=0.
  reporter.setProductContext(2, "Corvane Vantor", "https://h/Setup_BING_x.exe", true);
  // Sending now runs in the calling thread and returns after both hits, so the server's record can
  // be read straight away without waiting.
  EXPECT_EQ(reporter.reportEvent("Install", "3.Downloading...", "50", true), 0);
  auto hits = analyticsHits(server);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_TRUE(contains(hits[2].query, "&ep.cd2=PPC&ep.cd3=Bing&ep.cd4=Corvane%20Vantor&"));
  EXPECT_TRUE(contains(hits[2].query, "&ep.cd8=0"));
  EXPECT_TRUE(contains(hits[3].body, "&cd2=PPC&cd3=Bing&cd4=Corvane%20Vantor&")) << hits[3].body;
  EXPECT_TRUE(contains(hits[3].body, "&cd8=0"));

  server.setUaReply(CollectorServer::UaReply::Html);
  // An HTML page in place of the expected reply answers -3, while a server error answers -1, the
  // same value as having no transport or a cancelled send.
  EXPECT_EQ(reporter.reportEvent("Install", "x", "", true), -3);
  server.setUaReply(CollectorServer::UaReply::ServerError);
  EXPECT_EQ(reporter.reportEvent("Install", "x", "", true), -1);
}

TEST_F(EventReporterTest, WithoutVersionTheUaHitIsRefusedButGa4IsSent) {
  EventReporter::Options options = reporterOptions(transport, "");
  // Without the thread no launch event is sent, so the counts below belong to this one call.
  options.startThread = false;
  EventReporter reporter(std::move(options));
  EXPECT_EQ(reporter.reportEvent("Install", "1.Launch", "", true), -2);
  // GA4 goes first, so its hit is already out when the missing version stops the UA hit before it
  // reaches the server.
  EXPECT_EQ(server.hitsTo("/g/collect").size(), 1u);
  EXPECT_TRUE(server.hitsTo("/collect").empty());
}

TEST(EventReporterNoTransportTest, SendNowAnswersMinusOneAndQueuedEventsAreDiscarded) {
  EventReporter::Options options;
  options.withoutTransport = true;
  options.machineFacts = sampleFacts();
  options.idleWait = 20ms;
  EventReporter reporter(std::move(options));
  EXPECT_EQ(reporter.reportEvent("Install", "1.Launch", "", true), -1);
  for (int i = 0; i < 20; ++i) reporter.reportEvent("Install", "1.Launch", "", false);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The loop ends on an empty queue or at the deadline; the check after it decides which of the
  // two happened.
  while (reporter.queuedEventCount() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(reporter.queuedEventCount(), 0u);
}

TEST_F(EventReporterTest, StallingCollectorNeitherBlocksProducersNorHoldsUpShutdown) {
  // The fixture's pointer is moved into the reporter on the next line, so this weak pointer
  // expires once the reporter and any send in progress have let go of the transport.
  std::weak_ptr<WebLog> watched = transport;
  auto reporter = std::make_unique<EventReporter>(reporterOptions(std::move(transport)));
  ASSERT_TRUE(server.waitForHits("/collect", 1, 10s));
  // From now on every answer hangs far longer than anything measured below.
  server.setStall(true);

  // 4 threads with 40 calls each make 160 events, reported while the collector gives no answers.
  const ProducerRun run = runProducers(*reporter, 4, 40);
  EXPECT_LT(run.slowest, kProducerBound);
  ASSERT_TRUE(server.waitForStalled(1, 10s));
  // The reporter is stuck in one send; every other event is still queued, none dropped.
  EXPECT_GE(reporter->queuedEventCount() + 1, static_cast<std::size_t>(run.produced));

  // The queue still holds about 160 events here, so a shutdown that tried to send them all against
  // the stalled server would run far past the limit.
  const auto start = std::chrono::steady_clock::now();
  reporter->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Checked before reset(), so it is shutdown itself that has to release the transport, not the
  // reporter's destructor.
  EXPECT_TRUE(watched.expired());
  reporter.reset();
  server.setStall(false);
}

// A pipe planted at the proxy file's name in the working folder once held the reporter for
// ever, and the program with it at exit: the hits go out and the shutdown keeps its bound.
TEST_F(EventReporterTest, APipeAtTheProxyFileNameHoldsUpNothing) {
  ASSERT_EQ(::mkfifo((endpoints.workingDir() + "/proxy.txt").c_str(), 0600), 0);
  auto reporter = std::make_unique<EventReporter>(reporterOptions(std::move(transport)));
  EXPECT_EQ(reporter->reportEvent("Download", "1.Launch", "", false), 0);
  EXPECT_TRUE(server.waitForHits("/collect", 2, 10s));
  const auto start = std::chrono::steady_clock::now();
  reporter->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// Nothing listens at the address, so sends fail. Failed events must still leave the queue, or the
// count would never reach zero.
TEST(EventReporterDownTest, CollectorDownTheQueueDrainsWithoutBlockingProducers) {
  TransportEndpoints endpoints(testfixtures::closedLoopbackUrl());
  auto transport = std::make_shared<WebLog>(endpoints.settings());
  EventReporter reporter(reporterOptions(transport));
  const ProducerRun run = runProducers(reporter, 4, 40);
  EXPECT_LT(run.slowest, kProducerBound);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (reporter.queuedEventCount() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(reporter.queuedEventCount(), 0u);
}

TEST_F(EventReporterTest, ShutdownKeepsTheTransportAliveUnderASendInProgress) {
  std::weak_ptr<WebLog> watched = transport;
  auto reporter = std::make_unique<EventReporter>(reporterOptions(std::move(transport)));
  ASSERT_TRUE(server.waitForHits("/collect", 1, 10s));
  server.setStall(true);

  // Starts at 1, a value no report in these tests is expected to answer, so a later -1 must have
  // come from the call.
  std::atomic<int> result{1};
  std::thread caller([&] { result = reporter->reportEvent("Install", "9.Close", "", true); });
  // Shutdown must not start until the send is really hanging, or the test would not cover a send
  // in progress.
  ASSERT_TRUE(server.waitForStalled(1, 10s));
  reporter->shutdown();  // cancels the stalled send after the grace period
  // The caller's send may hold the transport until it returns, so its release is checked after the
  // join.
  caller.join();
  EXPECT_EQ(result.load(), -1);
  EXPECT_TRUE(watched.expired());
  // The reporter stays callable after shutdown: sending now answers -1 for want of a transport,
  // and a queued report still answers 0.
  EXPECT_EQ(reporter->reportEvent("Install", "after", "", true), -1);
  EXPECT_EQ(reporter->reportEvent("Install", "after", "", false), 0);
  reporter.reset();
  server.setStall(false);
}

}  // namespace
