// Whole downloads through SuperDownloadFile and the downloader driver: every result code,
// faults that must still end in the right bytes, resuming, the stale-download check and
// offsets beyond 4 GiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "config/configure.h"
#include "download/download_impl.h"
#include "download/downloader.h"
#include "download/file_digests.h"
#include "download/header_text.h"
#include "download/md5.h"
#include "engine_test_support.h"

namespace {

using enginetest::freshLayout;
using enginetest::isFirstBytesProbe;
using enginetest::LogCapture;
using enginetest::quickLimits;
using enginetest::runRequestCount;
using enginetest::sizedResource;
using enginetest::taskFileText;
using testserver::Resource;
using testserver::Scheme;
using testserver::TestServer;

constexpr std::int64_t kLength = 5 * SEGMENT_SIZE + 12345;

class SuperDownloadTest : public enginetest::EngineTest {
 protected:
  bool fileIsPattern(const std::string& path, std::int64_t length) {
    return enginetest::readFile(path) ==
           testserver::patternBytes(0, static_cast<std::size_t>(length));
  }
};

TEST_F(SuperDownloadTest, CompletesOverHttpAndHttpsWithStatistics) {
  for (const Scheme scheme : {Scheme::Http, Scheme::Https}) {
    TestServer server(scheme);
    server.setResource("/setup.exe", sizedResource(kLength));
    const std::string path = local(scheme == Scheme::Http ? "a.exe" : "b.exe");
    std::vector<std::pair<std::int64_t, std::int64_t>> shown;
    setDownloadProgressHook(
        [&shown](std::int64_t done, std::int64_t total) { shown.emplace_back(done, total); });
    LogCapture log;
    DownloadLimits limits = quickLimits();
    limits.noSpeedEventMs = 10000;  // TLS set-up on a loaded machine is no stall
    limits.noProgressLimitMs = 20000;
    CDownLoadImpl engine(limits);
    EXPECT_EQ(engine.SuperDownloadFile(server.url("/setup.exe"), path, ""), 1);
    EXPECT_TRUE(fileIsPattern(path, kLength));
    EXPECT_EQ(runRequestCount(server, "/setup.exe"), 5u);  // one per segment
    EXPECT_TRUE(log.contains(" Download will stop"));
    EXPECT_TRUE(log.contains(" Download Stopped！"));
    EXPECT_TRUE(log.contains(" Average speed: "));
    ASSERT_FALSE(shown.empty());
    // The last figure shown is the whole file, also when it ended between two samples.
    EXPECT_EQ(shown.back(), std::make_pair(kLength, kLength));

    // The task file stays and marks every segment finished.
    CDownloadTaskManager saved("", "", path + ".xml");
    saved.readTaskFile();
    ASSERT_EQ(saved.taskCount(), 5u);
    EXPECT_TRUE(saved.allTasksFinished());
  }
  ASSERT_EQ(events_.named("DownloadSpeed", "Server").size(), 2u);
  const auto requests = events_.named("DownloaderInfo", "TotalRequestTimes");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].eventNumber, 11525);
  EXPECT_EQ(requests[0].label, "5");
  EXPECT_EQ(events_.named("DownloaderInfo00", "DownloadRateMin").size(), 2u);
  EXPECT_EQ(events_.named("DownloaderInfo00", "DownloadRateMax").size(), 2u);
  EXPECT_EQ(events_.named("DownloaderInfo00", "NoDownloadSpeed").size(), 0u);
}

// Twelve segments for ten workers: every worker gets a run (two of two segments, eight of
// one), none is left idle while another holds three.
TEST_F(SuperDownloadTest, EveryWorkerGetsARunOfAFewSegments) {
  const std::int64_t length = 12 * SEGMENT_SIZE + 77;
  TestServer server;
  server.setResource("/f", sizedResource(length));
  const std::string path = local("few.bin");
  CDownLoadImpl engine(quickLimits());
  ASSERT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), 1);
  EXPECT_TRUE(fileIsPattern(path, length));
  std::vector<std::int64_t> segments;
  for (const auto& request : server.requests()) {
    if (request.method != "GET" || isFirstBytesProbe(request)) continue;
    const std::size_t dash = request.range.find('-');
    const std::int64_t from = std::stoll(request.range.substr(6, dash - 6));
    const std::int64_t to = std::stoll(request.range.substr(dash + 1));
    // The last segment (index 11) runs to the end of the file.
    segments.push_back(std::min<std::int64_t>(to / SEGMENT_SIZE, 11) - from / SEGMENT_SIZE + 1);
  }
  std::sort(segments.begin(), segments.end());
  EXPECT_EQ(segments, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, 1, 1, 2, 2}));
}

// A warm start: the length probe's connection carries a run, and every other connection
// resumes the TLS session negotiated before it instead of a full handshake. A TLS 1.2 session
// serves every worker. A TLS 1.3 ticket is single use: once one resumed handshake has
// finished, the client no longer offers that ticket, so a worker that starts its handshake
// later (a busy machine) may have none; the first one to start always resumes. A connection
// whose run has ended may serve a worker that had not connected yet: at most one connection
// per run.
TEST_F(SuperDownloadTest, WorkersReuseTheProbesConnectionAndTlsSession) {
  struct Case {
    testserver::TlsVersions versions;
    const char* version;
    bool everyWorkerResumes;
  };
  const Case cases[] = {
      {testserver::TlsVersions::UpTo12, "TLSv1.2", true},
      {testserver::TlsVersions::UpTo13, "TLSv1.3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TestServer server(Scheme::Https, c.versions);
    server.setResource("/setup.exe", sizedResource(kLength));
    const std::string path = local(std::string("warm-") + c.version + ".exe");
    DownloadLimits limits = quickLimits();
    limits.noProgressLimitMs = 20000;  // TLS set-up on a loaded machine is no stall
    CDownLoadImpl engine(limits);
    ASSERT_EQ(engine.SuperDownloadFile(server.url("/setup.exe"), path, ""), 1);
    EXPECT_TRUE(fileIsPattern(path, kLength));
    // The probe is the first GET; no HEAD before it; a run follows on its connection.
    EXPECT_EQ(server.requestCount("/setup.exe", "HEAD"), 0u);
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(isFirstBytesProbe(requests.front()));
    EXPECT_EQ(server.requestCount("/setup.exe", "GET"), 6u);
    const std::size_t probeConnection = requests.front().connection;
    EXPECT_GE(std::count_if(requests.begin(), requests.end(),
                            [&](const auto& r) { return r.connection == probeConnection; }),
              2);
    const auto handshakes = server.handshakes();
    // The probe's handshake is the only one before the workers start.
    ASSERT_GE(handshakes.size(), 1u);
    ASSERT_LE(handshakes.size(), 5u);
    EXPECT_FALSE(handshakes.front().resumed);
    std::size_t resumed = 0;
    for (const auto& handshake : handshakes) {
      EXPECT_EQ(handshake.version, c.version);
      if (handshake.resumed) ++resumed;
    }
    if (c.everyWorkerResumes) {
      EXPECT_EQ(resumed, handshakes.size() - 1);
    } else if (handshakes.size() > 1) {
      EXPECT_GE(resumed, 1u);
    }
  }
}

// The length comes from a ranged GET whose answer also brings the file's first bytes: no
// HEAD, the first run goes on where the probe stopped. A server that ignores ranges still
// gives the right file: the probe reads its headers only and one stream brings the rest.
TEST_F(SuperDownloadTest, TheLengthProbeBringsTheFirstBytes) {
  const std::int64_t probed = static_cast<std::int64_t>(CDownloadTaskManager::kFirstBytes);
  struct Case {
    const char* name;
    std::int64_t length;
    bool honourRanges;
    std::int64_t firstRunFrom;  // where the first run's range starts; -1: no run at all
  };
  const Case cases[] = {
      {"ranges honoured", kLength, true, probed},
      {"file smaller than the probe", 5000, true, -1},
      {"file as long as the probe", probed, true, -1},
      {"ranges ignored", kLength, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Resource r = sizedResource(c.length);
    r.honourRanges = c.honourRanges;
    server.setResource("/f", r);
    const std::string path = local(std::string(c.name) + ".bin");
    LogCapture log;
    CDownLoadImpl engine(quickLimits());
    ASSERT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), 1);
    EXPECT_TRUE(fileIsPattern(path, c.length));
    EXPECT_TRUE(log.contains(" Get Contentlength = " + std::to_string(c.length) + "\n"));
    EXPECT_EQ(server.requestCount("/f", "HEAD"), 0u);
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(isFirstBytesProbe(requests.front()));
    if (c.firstRunFrom < 0) {
      EXPECT_EQ(requests.size(), 1u);
      continue;
    }
    std::int64_t lowest = INT64_MAX;
    for (std::size_t i = 1; i < requests.size(); ++i) {
      if (requests[i].range.empty()) {
        lowest = 0;  // one stream of the whole file
        continue;
      }
      lowest = std::min<std::int64_t>(lowest, std::stoll(requests[i].range.substr(6)));
    }
    EXPECT_EQ(lowest, c.firstRunFrom);
  }
}

TEST_F(SuperDownloadTest, FaultyServersStillGiveTheRightBytes) {
  struct Case {
    const char* name;
    Resource resource;
  };
  auto make = [](auto change) {
    Resource r = sizedResource(kLength);
    change(r);
    return r;
  };
  const Case cases[] = {
      {"dropped connections", make([](Resource& r) {
         r.dropAfterBytes = 300000;
         r.dropCount = 8;
       })},
      {"one stall", make([](Resource& r) {
         r.stallAfterBytes = 1000;
         r.stallMs = 400;
         r.stallCount = 3;
       })},
      // Guards against case-sensitive header names (HTTP/2 sends lower case).
      {"lower-case headers", make([](Resource& r) { r.lowerCaseHeaders = true; })},
      {"ranges ignored", make([](Resource& r) { r.honourRanges = false; })},
      {"ranges ignored and drops", make([](Resource& r) {
         r.honourRanges = false;
         r.dropAfterBytes = 2500000;
         r.dropCount = 12;
       })},
  };
  // Requests that bring nothing new back off (up to 2 s each): a server that fails a dozen
  // times in a row needs seconds to get past, not the quick stall limit.
  DownloadLimits limits = quickLimits();
  limits.noProgressLimitMs = 20000;
  for (const auto& c : cases) {
    TestServer server;
    server.setResource("/f", c.resource);
    const std::string path = local(std::string(c.name) + ".bin");
    CDownLoadImpl engine(limits);
    EXPECT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), 1) << c.name;
    EXPECT_TRUE(fileIsPattern(path, kLength)) << c.name;
  }
}

TEST_F(SuperDownloadTest, RedirectedDownloadFetchesFromTheTarget) {
  TestServer server;
  Resource redirect;
  redirect.location = "files/setup.exe";
  server.setResource("/get", redirect);
  server.setResource("/files/setup.exe", sizedResource(kLength));
  CDownLoadImpl engine(quickLimits());
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/get"), local("r.exe"), ""), 1);
  EXPECT_TRUE(fileIsPattern(local("r.exe"), kLength));
  EXPECT_EQ(runRequestCount(server, "/get"), 0u);
}

TEST_F(SuperDownloadTest, SetUpFailuresGiveMinusOne) {
  TestServer server;
  Resource missing;
  missing.status = 404;
  server.setResource("/missing", missing);
  server.setResource("/f", sizedResource(kLength));

  CDownLoadImpl engine(quickLimits());
  // Guards against taking a 404 page's length for the file's: nothing is requested.
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/missing"), local("m.bin"), ""), -1);
  EXPECT_EQ(runRequestCount(server, "/missing"), 0u);
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/f"), local("no/such/folder/f.bin"), ""), -1);
  EXPECT_EQ(server.requestCount("/f", "GET"), 0u);
}

TEST_F(SuperDownloadTest, FailedSetUpKeepsTheEarlierTaskFileAndPartialFile) {
  TestServer server;
  server.setResource("/f", sizedResource(kLength));
  const std::string path = local("keep.bin");
  auto layout = freshLayout(kLength);
  layout[4].downloaded = layout[4].end;
  layout[4].status = 1;
  const std::string earlier = taskFileText(kLength, layout, server.url("/f"));
  enginetest::writeFile(path + ".xml", earlier);
  enginetest::writeFile(path, std::string(static_cast<std::size_t>(kLength), 'x'));

  Resource missing;
  missing.status = 404;
  server.setResource("/f", missing);  // the server is having a bad moment
  CDownLoadImpl engine(quickLimits());
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), -1);
  EXPECT_EQ(enginetest::readFile(path + ".xml"), earlier);
  EXPECT_EQ(enginetest::fileSizeOf(path), kLength);
}

TEST_F(SuperDownloadTest, NoNetworkGivesMinusTwo) {
  TestServer server;
  server.setResource("/f", sizedResource(kLength));
  platform::setNetworkAliveOverride([] { return false; });
  CDownLoadImpl engine(quickLimits());
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/f"), local("n.bin"), ""), -2);
}

TEST_F(SuperDownloadTest, StallGivesMinusThreeAndOneNoSpeedEvent) {
  TestServer server;
  Resource stalled = sizedResource(kLength);
  stalled.stallAfterBytes = 20000;
  stalled.stallMs = -1;
  server.setResource("/f", stalled);
  LogCapture log;
  DownloadLimits limits = quickLimits();
  // Transfers would hang on well after the stall limit without the stop.
  limits.transfer.transferTimeoutMs = 4 * limits.noProgressLimitMs;
  CDownLoadImpl engine(limits);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/f"), local("s.bin"), ""), -3);
  // The stop ends the hanging transfers at once instead of waiting for their time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(limits.transfer.transferTimeoutMs));
  EXPECT_EQ(events_.named("DownloaderInfo00", "NoDownloadSpeed").size(), 1u);
  EXPECT_TRUE(log.contains(" Stopping Download,Mission Failed"));

  // The task file records what arrived, so a later run resumes.
  CDownloadTaskManager saved("", "", local("s.bin.xml"));
  saved.readTaskFile();
  ASSERT_EQ(saved.taskCount(), 5u);
  EXPECT_GT(saved.downloadedBytes(), 5);
}

// Only requests that brought nothing count towards the content-delivery limit: a line that
// keeps delivering, however slowly or in however many pieces, is never given up on.
TEST_F(SuperDownloadTest, ContentDeliveryLimitCountsOnlyRequestsThatBroughtNothing) {
  struct Case {
    const char* name;
    std::int64_t length;
    std::int64_t dropAfterBytes;
    std::int64_t trickleBytesPerSecond;
    long stallBoundMs;
    int result;
  };
  const Case cases[] = {
      // Every answer ends after its headers: nothing ever arrives.
      {"answers without a byte", kLength, 0, 0, 3000, -4},
      // Each answer brings 50000 bytes, then the connection drops: about twenty requests
      // per segment, every one of them progress.
      {"answers cut after some bytes", kLength, 50000, 0, 3000, 1},
      // About 100 kB/s per connection, for much longer than the stall bound: a total time
      // bound per request would cut every one of them.
      {"slow trickle", 300000, -1, 100000, 500, 1},
  };
  for (const auto& c : cases) {
    TestServer server;
    Resource r = sizedResource(c.length);
    r.dropAfterBytes = c.dropAfterBytes;
    r.trickleBytesPerSecond = c.trickleBytesPerSecond;
    server.setResource("/cdn.files/setup.exe", r);
    const std::string path = local("c.exe");
    LogCapture log;
    DownloadLimits limits = quickLimits();
    limits.transfer.transferTimeoutMs = c.stallBoundMs;
    CDownLoadImpl engine(limits);
    EXPECT_EQ(engine.SuperDownloadFile(server.url("/cdn.files/setup.exe"), path, ""), c.result)
        << c.name;
    if (c.result == -4) {
      EXPECT_TRUE(log.contains(" ---cdn fail:")) << c.name;
      EXPECT_TRUE(log.contains(" > 3 * 5")) << c.name;
    } else {
      EXPECT_TRUE(fileIsPattern(path, c.length)) << c.name;
      EXPECT_FALSE(log.contains(" ---cdn fail:")) << c.name;
    }
    platform::deleteFile(path);
    platform::deleteFile(path + ".xml");
  }
  TestServer server;
  EXPECT_TRUE(isContentDeliveryUrl("http://x/a/dl.b/c"));
  EXPECT_FALSE(isContentDeliveryUrl(server.url("/server/setup.exe")));
}

// Each worker asks for a run of adjacent segments in one request; once nothing is left to
// hand out, idle workers take the back half of a run still being fetched. The bookkeeping
// stays per segment.
TEST_F(SuperDownloadTest, WorkersFetchRunsOfSegmentsAndShareTheLastOnes) {
  constexpr std::int64_t kSegments = 40;
  const std::int64_t length = kSegments * SEGMENT_SIZE + 1000;  // the last segment is longer
  TestServer server;
  Resource r = sizedResource(length);
  r.responseDelayMs = 50;  // a round trip before every answer
  // The first ranged answer stalls (answer 0 is the length probe): its worker's run must not
  // hold up the end of the download.
  r.stallAfterBytes = 0;
  r.stallMs = 800;
  r.stallCount = 2;
  server.setResource("/f", r);
  const std::string path = local("runs.bin");
  LogCapture log;
  CDownLoadImpl engine(quickLimits());
  ASSERT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), 1);
  EXPECT_TRUE(fileIsPattern(path, length));
  // The stalled worker stops where its shortened run ends: that is no write error.
  EXPECT_TRUE(log.contains(": the rest of the run went to another worker")) << log.text();
  EXPECT_FALSE(log.contains(" Write Error")) << log.text();

  std::size_t gets = 0;
  bool stolen = false;
  for (const auto& request : server.requests()) {
    if (request.method != "GET" || isFirstBytesProbe(request)) continue;
    ++gets;
    const std::size_t dash = request.range.find('-');
    ASSERT_NE(dash, std::string::npos) << request.range;
    const std::int64_t from = std::stoll(request.range.substr(6, dash - 6));
    const std::int64_t to = std::stoll(request.range.substr(dash + 1));
    // Whole segments: from a segment's start (or the end of the probe's bytes) to another's
    // last byte (or the file's end).
    const std::int64_t probed = static_cast<std::int64_t>(CDownloadTaskManager::kFirstBytes);
    EXPECT_EQ(from % SEGMENT_SIZE, from < SEGMENT_SIZE ? probed : 0) << request.range;
    EXPECT_TRUE(to == length || (to + 1) % SEGMENT_SIZE == 0) << request.range;
    // The first hand-out gives each of the ten workers four segments.
    if ((from / SEGMENT_SIZE) % 4 != 0) stolen = true;
  }
  EXPECT_GE(gets, 11u);
  EXPECT_LT(gets, 20u);  // one request per segment would be 40
  EXPECT_TRUE(stolen) << "no idle worker took over part of the stalled run";

  // The task file still lists every 1 MiB segment, all finished.
  CDownloadTaskManager saved("", "", path + ".xml");
  saved.readTaskFile();
  ASSERT_EQ(saved.taskCount(), static_cast<std::size_t>(kSegments));
  EXPECT_TRUE(saved.allTasksFinished());
}

TEST_F(SuperDownloadTest, FailingServerIsNotHammered) {
  // Every GET fails with 503: each worker waits longer after every failure instead of asking
  // again at once (thousands of requests a second before). Limits keep their meaning: -3 after
  // the stall limit on a server URL, -4 after 3 requests per task on a content-delivery URL.
  TestServer server;
  Resource busy = sizedResource(kLength);
  busy.getStatus = 503;
  server.setResource("/server/setup.exe", busy);
  server.setResource("/cdn.files/setup.exe", busy);
  CDownLoadImpl engine(quickLimits());  // gives up after 1.5 s without a byte
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/server/setup.exe"), local("b.exe"), ""), -3);
  const std::size_t requests = server.requestCount("/server/setup.exe", "GET");
  EXPECT_GE(requests, 5u);
  EXPECT_LT(requests, 100u);
  EXPECT_EQ(events_.named("DownloaderInfo00", "NoDownloadSpeed").size(), 1u);
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/cdn.files/setup.exe"), local("c.exe"), ""), -4);
}

TEST_F(SuperDownloadTest, InterruptedDownloadResumesWhereItStopped) {
  TestServer server;
  Resource stalled = sizedResource(kLength);
  // Every segment gets its first 700000 bytes, then the line goes quiet.
  stalled.stallAfterBytes = 700000;
  stalled.stallMs = -1;
  server.setResource("/f", stalled);
  const std::string path = local("resume.bin");
  CDownLoadImpl engine(quickLimits());
  ASSERT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), -3);
  const std::size_t firstRun = server.requests().size();

  Resource healthy = sizedResource(kLength);
  server.setResource("/f", healthy);
  server.clearRequests();
  LogCapture log;
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), 1);
  EXPECT_TRUE(log.contains(" Load tasks from file success!"));
  EXPECT_TRUE(fileIsPattern(path, kLength));
  // Only the missing tails were asked for (the first segment began with the probe's bytes).
  for (const auto& request : server.requests()) {
    if (request.method != "GET") continue;
    const std::int64_t from = std::stoll(request.range.substr(6));
    const std::int64_t probed = static_cast<std::int64_t>(CDownloadTaskManager::kFirstBytes);
    EXPECT_EQ(from % SEGMENT_SIZE, from < SEGMENT_SIZE ? 700000 + probed : 700000) << request.range;
  }
  EXPECT_GT(firstRun, 0u);
}

TEST_F(SuperDownloadTest, StaleDownloadIsThrownAway) {
  TestServer server;
  server.setResource("/f", sizedResource(kLength));
  const std::string path = local("stale.bin");
  // A download of another file: other length, its task file claiming everything.
  auto layout = freshLayout(kLength + 1);
  for (auto& task : layout) {
    task.downloaded = task.end;
    task.status = 1;
  }
  enginetest::writeFile(path + ".xml", taskFileText(kLength + 1, layout, server.url("/f")));
  enginetest::writeFile(path, std::string(static_cast<std::size_t>(kLength + 1), 'x'));
  LogCapture log;
  CDownLoadImpl engine(quickLimits());
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), 1);
  EXPECT_TRUE(fileIsPattern(path, kLength));
  EXPECT_FALSE(log.contains(" taskinfo file error"));  // deleted before it was read
}

// A build replaced on the server by another of the same length, between two runs or during
// one: the result is the server's current file, or a failure (a digest that does not
// match), never two builds mixed and reported complete.
TEST_F(SuperDownloadTest, ResumeNeverMixesTwoVersionsOfAFile) {
  const std::string dateA = "Mon, 01 Dec 2025 10:00:00 GMT";
  const std::string dateB = "Tue, 02 Dec 2025 10:00:00 GMT";
  const std::string buildA = testserver::patternBytes(0, kLength);
  const std::string buildB = testserver::patternBytes(977, kLength);
  auto build = [](const std::string& bytes, std::string etag, std::string date) {
    Resource r;
    r.content = bytes;
    r.etag = std::move(etag);
    r.lastModified = std::move(date);
    return r;
  };
  enum class Outcome { Current, MixedAsBefore };
  struct Case {
    const char* name;
    std::string recorded;  // validator in the task file of the interrupted run
    Resource before;       // what the server serves when the run starts
    Resource after;        // what it serves from then on
    bool replaceDuringRun;
    Outcome outcome;
    const char* log;
  };
  Resource wholeAnswers = build(buildA, "\"A\"", "");
  wholeAnswers.ifRangeAlwaysWhole = true;
  Resource flakyA = build(buildA, "\"A\"", "");
  flakyA.dropAfterBytes = 100000;  // many requests, so some come after the replacement
  const Case cases[] = {
      {"same length, new ETag",
       "\"A\"",
       build(buildB, "\"B\"", dateB),
       {},
       false,
       Outcome::Current,
       " Remote file changed since the last run"},
      {"same length, new Last-Modified only",
       dateA,
       build(buildB, "", dateB),
       {},
       false,
       Outcome::Current,
       " Remote file changed since the last run"},
      // Without a validator nothing tells the builds apart: only a digest check can.
      {"weak ETag only",
       "",
       build(buildB, "W/\"B\"", ""),
       {},
       false,
       Outcome::MixedAsBefore,
       " Load tasks from file success!"},
      {"no validator",
       "",
       build(buildB, "", ""),
       {},
       false,
       Outcome::MixedAsBefore,
       " Load tasks from file success!"},
      {"replaced during the run: If-Range answered 200", "\"A\"", flakyA,
       build(buildB, "\"B\"", ""), true, Outcome::Current,
       " Remote file changed during the download: starting afresh from byte 0"},
      {"If-Range always answered whole, same version",
       "\"A\"",
       wholeAnswers,
       {},
       false,
       Outcome::Current,
       " Server ignores ranges: one stream from now on"},
      {"task file from before validators, unchanged file",
       "",
       build(buildA, "\"A\"", dateA),
       {},
       false,
       Outcome::Current,
       " Load tasks from file success!"},
  };
  for (const auto& c : cases) {
    TestServer server;
    server.setResource("/f", c.before);
    const std::string path = local("versions.bin");
    // The interrupted run: build A's last two segments on disk (they are fetched first).
    auto layout = freshLayout(kLength);
    std::string onDisk(static_cast<std::size_t>(kLength), '\0');
    for (std::size_t i = 3; i < layout.size(); ++i) {
      layout[i].downloaded = layout[i].end;
      layout[i].status = 1;
      const auto start = static_cast<std::size_t>(layout[i].start);
      onDisk.replace(start, onDisk.size() - start, buildA.substr(start));
    }
    enginetest::writeFile(path, onDisk);
    enginetest::writeFile(path + ".xml",
                          taskFileText(kLength, layout, server.url("/f"), -1, c.recorded));

    bool replaced = false;
    setDownloadProgressHook([&](std::int64_t done, std::int64_t) {
      if (c.replaceDuringRun && !replaced && done > 3 * SEGMENT_SIZE) {
        server.setResource("/f", c.after);
        replaced = true;
      }
    });
    LogCapture log;
    CDownLoadImpl engine(quickLimits());
    const int result = engine.SuperDownloadFile(server.url("/f"), path, "");
    setDownloadProgressHook(nullptr);
    const std::string& current = c.replaceDuringRun ? c.after.content : c.before.content;
    const std::string got = enginetest::readFile(path);
    EXPECT_TRUE(log.contains(c.log)) << c.name << "\n" << log.text();
    if (c.outcome == Outcome::Current) {
      EXPECT_EQ(result, 1) << c.name;
      EXPECT_TRUE(got == current) << c.name << ": not the server's current file";
      // What the next run compares against.
      CDownloadTaskManager saved("", "", path + ".xml");
      saved.readTaskFile();
      EXPECT_EQ(saved.validator(),
                headertext::rangeValidator(
                    c.replaceDuringRun ? c.after.etag : c.before.etag,
                    c.replaceDuringRun ? c.after.lastModified : c.before.lastModified))
          << c.name;
    } else {
      // As before validators: the bytes mix, and the digest of the current file says so.
      EXPECT_FALSE(got == current) << c.name;
      enginetest::writeFile(local("current.bin"), current);
      EXPECT_NE(digestFile(path, true).sha256, digestFile(local("current.bin"), true).sha256)
          << c.name;
    }
    EXPECT_TRUE(!c.replaceDuringRun || replaced) << c.name;
    platform::deleteFile(path);
    platform::deleteFile(path + ".xml");
  }
}

TEST_F(SuperDownloadTest, EveryRangedRequestNamesTheVersionItContinues) {
  TestServer server;
  Resource r = sizedResource(kLength);
  r.etag = "\"v1\"";
  server.setResource("/f", r);
  const std::string path = local("guarded.bin");
  CDownLoadImpl engine(quickLimits());
  ASSERT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), 1);
  std::size_t ranged = 0;
  for (const auto& request : server.requests()) {
    // The probe comes before any version is known.
    if (request.method != "GET" || isFirstBytesProbe(request)) continue;
    ++ranged;
    EXPECT_EQ(request.ifRange, "\"v1\"") << request.range;
  }
  EXPECT_EQ(ranged, 5u);
  EXPECT_NE(enginetest::readFile(path + ".xml").find("<TaskInfo Validator=\"&quot;v1&quot;\">"),
            std::string::npos);
}

TEST_F(SuperDownloadTest, FinishedDownloadMakesNoRequest) {
  TestServer server;
  server.setResource("/f", sizedResource(kLength));
  const std::string path = local("done.bin");
  auto layout = freshLayout(kLength);
  for (auto& task : layout) {
    task.downloaded = task.end;
    task.status = 1;
  }
  enginetest::writeFile(path + ".xml", taskFileText(kLength, layout, server.url("/f")));
  enginetest::writeFile(path, testserver::patternBytes(0, kLength));
  std::pair<std::int64_t, std::int64_t> shown{-1, -1};
  setDownloadProgressHook([&](std::int64_t d, std::int64_t t) { shown = {d, t}; });
  LogCapture log;
  CDownLoadImpl engine(quickLimits());
  EXPECT_EQ(engine.SuperDownloadFile(server.url("/f"), path, ""), 1);
  EXPECT_EQ(server.requestCount("/f", "GET"), 0u);
  EXPECT_EQ(shown, std::make_pair(kLength, kLength));
  EXPECT_TRUE(log.contains(" Download will stop"));
  EXPECT_TRUE(events_.named("DownloadSpeed", "Server").empty());
}

TEST_F(SuperDownloadTest, OffsetsBeyondFourGibibytesLandInPlace) {
  // A 4 GiB + 3 MiB + 123 file whose first 4096 segments are already done; the sparse
  // local file costs no disk for them.
  const std::int64_t length = (std::int64_t{4} << 30) + 3 * SEGMENT_SIZE + 123;
  TestServer server;
  server.setResource("/big", sizedResource(length));
  const std::string path = local("big.bin");
  auto layout = freshLayout(length);
  ASSERT_EQ(layout.size(), 4099u);
  for (std::size_t i = 0; i < 4096; ++i) {
    layout[i].downloaded = layout[i].end;
    layout[i].status = 1;
  }
  enginetest::writeFile(path + ".xml", taskFileText(length, layout, server.url("/big")));
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, length), 0);
    ::close(fd);
  }
  CDownLoadImpl engine(quickLimits());
  ASSERT_EQ(engine.SuperDownloadFile(server.url("/big"), path, ""), 1);
  EXPECT_EQ(server.requestCount("/big", "GET"), 3u);
  const std::int64_t tail = length - (std::int64_t{4} << 30);
  std::string bytes(static_cast<std::size_t>(tail), '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), std::int64_t{4} << 30),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  EXPECT_TRUE(bytes == testserver::patternBytes(std::uint64_t{4} << 30, bytes.size()));
  EXPECT_EQ(enginetest::fileSizeOf(path), length);
}

TEST(DownloaderTest, StopWhileRunningRecordsPositionsAndFailure) {
  enginetest::LogCapture::path();
  platform::setNetworkAliveOverride([] { return true; });
  testsupport::TempDir folder;
  TestServer server;
  Resource slow = sizedResource(kLength);
  slow.trickleBytesPerSecond = 200000;
  server.setResource("/f", slow);
  const std::string path = folder.path() + "/slow.bin";
  LogCapture log;
  {
    CDownloader downloader(server.url("/f"), path, path + ".xml", 10);
    ASSERT_EQ(downloader.downloadInit(""), ecSuccess);
    downloader.start();
    // Stopped while bytes are on their way: once the server is answering a request.
    for (int i = 0; i < 1000 && runRequestCount(server, "/f") == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(runRequestCount(server, "/f"), 0u);
    downloader.stop();
    downloader.waitForDriver();
    EXPECT_TRUE(downloader.started());
    EXPECT_FALSE(downloader.allTasksFinished());
  }
  EXPECT_TRUE(log.contains(" Stopping Download,Mission Failed"));
  EXPECT_TRUE(log.contains(" Stopping Download,Update DownloadInfo"));
  CDownloadTaskManager saved("", "", path + ".xml");
  saved.readTaskFile();
  ASSERT_EQ(saved.taskCount(), 5u);
  // Every recorded byte is in the file.
  const std::string data = enginetest::readFile(path);
  for (std::size_t i = 0; i < saved.taskCount(); ++i) {
    const DownloadTask* task = saved.task(i);
    const auto count = static_cast<std::size_t>(task->DownloadedPos.load() - task->StartPos);
    EXPECT_EQ(data.substr(static_cast<std::size_t>(task->StartPos), count),
              testserver::patternBytes(task->StartPos, count));
  }
  EXPECT_GT(saved.downloadedBytes(), 5);
  platform::setNetworkAliveOverride(nullptr);
}

TEST(DownloaderTest, FileThatCannotBeOpenedIsReported) {
  enginetest::LogCapture::path();
  CDownloader downloader("http://127.0.0.1:1/f", "/nonexistent-dir/x/f.bin", "", 10);
  EXPECT_EQ(downloader.downloadInit(""), ecFileOpenFailed);
  downloader.stop();
  downloader.waitForDriver();
}

TEST(DownloaderTest, AverageSpeedDividesBeforeMultiplying) {
  DownloadInfo info;
  EXPECT_EQ(CDownloader::averageSpeed(info), 0);
  info.downloaded = 500;
  info.elapsed = 1000;
  EXPECT_EQ(CDownloader::averageSpeed(info), 0);
  info.downloaded = 2500000;
  EXPECT_EQ(CDownloader::averageSpeed(info), 2500000);
}

}  // namespace
