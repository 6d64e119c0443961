// The length probe (redirects, header spellings, content delivery reports, bad lengths), the
// cutting of tasks and the resume-or-regenerate decision on a task file.
#include <gtest/gtest.h>

#include "download/task_manager.h"
#include "engine_test_support.h"

namespace {

using enginetest::freshLayout;
using enginetest::LogCapture;
using enginetest::taskFileText;
using enginetest::TaskLine;
using testserver::Resource;
using testserver::TestServer;

// Tests in this fixture build a manager, run its probe or its load against a local test server,
// then read the resulting tasks, the log and the reports kept in events_.
class TaskSetupTest : public enginetest::EngineTest {
 protected:
  // The data file and the task file have fixed names, so a text written to local("f.bin.xml")
  // beforehand is the task file this manager will load. Both probe timeouts are set before the
  // manager is handed out, because the probe runs inside the calls the tests make next.
  std::unique_ptr<CDownloadTaskManager> manager(const std::string& url) {
    auto m = std::make_unique<CDownloadTaskManager>(url, local("f.bin"), local("f.bin.xml"));
    m->setProbeTimeouts(2000, 2000);
    return m;
  }
};

// The number of segments is the length divided by 1048576, rounded down, but at least one. So
// 2621440 bytes, two and a half mebibytes, give two segments, and the last takes the extra half;
// 3145727 is one byte short of three and also gives two.
TEST_F(TaskSetupTest, CutsOneMebibyteSegmentsWithTheLastRunningToTheLength) {
  struct Case {
    std::int64_t length;
    // Start and end of the expected segments. An inner segment ends on its last byte (1048575,
    // with the next starting at 1048576), while the last one ends on the length itself, one past
    // the final byte.
    std::vector<std::pair<std::int64_t, std::int64_t>> segments;
  } cases[] = {
      {1, {{0, 1}}},
      {1048576, {{0, 1048576}}},
      {3145727, {{0, 1048575}, {1048576, 3145727}}},
      {2621440, {{0, 1048575}, {1048576, 2621440}}},
  };
  TestServer server;
  for (const auto& c : cases) {
    server.setResource("/f", enginetest::sizedResource(c.length));
    auto owner = manager(server.url("/f"));
    auto& m = *owner;
    ASSERT_EQ(m.generateDownloadTask(""), ecSuccess) << c.length;
    // Stops the test on a wrong count, since the loop below indexes the tasks by the expected
    // number.
    ASSERT_EQ(m.taskCount(), c.segments.size()) << c.length;
    EXPECT_EQ(m.tasksCount(), static_cast<std::int32_t>(c.segments.size()));
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      const DownloadTask* task = m.task(i);
      EXPECT_EQ(task->StartPos, c.segments[i].first);
      EXPECT_EQ(task->EndPos, c.segments[i].second);
      // The position is absolute in the file: an untouched second segment stands at 1048576, not
      // at 0.
      EXPECT_EQ(task->DownloadedPos.load(), task->StartPos);
      EXPECT_EQ(task->TaskId, static_cast<int>(i + 1));
      EXPECT_EQ(task->ContentLength, c.length);
      EXPECT_EQ(task->TaskStatus.load(), TaskNew);
    }
    // The segment at the end of the file is handed out first.
    EXPECT_EQ(m.fetchTask()->TaskId, static_cast<int>(c.segments.size()));
  }
}

TEST_F(TaskSetupTest, RedirectsAreFollowedToTheFinalUrl) {
  TestServer server;
  // Both servers offer /final.exe but with different lengths, 5000 here and 4000 on the first, so
  // the probed length tells which host answered in the end.
  TestServer other;
  other.setResource("/final.exe", enginetest::sizedResource(5000));
  server.setResource("/final.exe", enginetest::sizedResource(4000));
  Resource relative;
  relative.location = "final.exe";  // relative to /dir/
  server.setResource("/dir/start", relative);
  Resource absolute;
  absolute.location = other.url("/final.exe");
  server.setResource("/abs", absolute);
  Resource lower;
  lower.location = "/final.exe";
  lower.lowerCaseHeaders = true;
  server.setResource("/lower", lower);
  // This resource has a length of its own, 3000. Following its Content-Location by mistake would
  // give 4000.
  Resource contentLocation = enginetest::sizedResource(3000);
  contentLocation.extraHeaders = {"Content-Location: /final.exe"};
  server.setResource("/cl", contentLocation);

  // Each row guards a mend of the header matching: a relative Location resolved against the
  // current URL (not taken as the whole new URL), a lower-case "location:" followed (names are
  // case-insensitive), and Content-Location not mistaken for a redirect.
  struct Case {
    std::string url;
    std::int64_t length;
    std::string finalUrl;
  } cases[] = {
      {server.url("/dir/start"), 0, server.url("/dir/final.exe")},
      {server.url("/abs"), 5000, other.url("/final.exe")},
      {server.url("/lower"), 4000, server.url("/final.exe")},
      {server.url("/cl"), 3000, server.url("/cl")},
  };
  server.setResource("/dir/final.exe", enginetest::sizedResource(6000));
  // The first row was written with length 0 and gets its real value here, matching the resource
  // just added under /dir/.
  cases[0].length = 6000;
  for (const auto& c : cases) {
    auto owner = manager(c.url);
    auto& m = *owner;
    ASSERT_EQ(m.generateDownloadTask("Download"), ecSuccess) << c.url;
    EXPECT_EQ(m.contentLength(), c.length) << c.url;
    EXPECT_EQ(m.remoteUrl(), c.finalUrl);
    // Tasks carry the address after the redirects, so segment requests go straight to the final
    // host.
    EXPECT_EQ(m.task(0)->RemotePath, c.finalUrl);
  }
  const auto getSize = events_.named("GetSize", "Download");
  ASSERT_EQ(getSize.size(), 4u);
  // The label has five places, one for each possible attempt. A first probe that succeeds leaves
  // the other four at Null.
  EXPECT_EQ(getSize[0].label, "Success/Null/Null/Null/Null");
}

// The two resources point at each other, so an attempt can end only at the redirect limit. 47 is
// libcurl's code for too many redirects, and it fills all five places of the one report.
TEST_F(TaskSetupTest, RedirectCycleEndsInFailure) {
  TestServer server;
  Resource a;
  a.location = "/b";
  Resource b;
  b.location = "/a";
  server.setResource("/a", a);
  server.setResource("/b", b);
  auto owner = manager(server.url("/a"));
  auto& m = *owner;
  LogCapture log;
  EXPECT_EQ(m.generateDownloadTask("Download"), ecContentLengthFailed);
  const auto getSize = events_.named("GetSize", "Download");
  ASSERT_EQ(getSize.size(), 1u);
  EXPECT_EQ(getSize[0].label, "error:47/error:47/error:47/error:47/error:47");
  EXPECT_TRUE(log.contains(" [Error]: Get ContentLength Fail, tried 5 times"));
  // An upper bound of 180 requests for the five attempts: it proves that the cycle is cut off
  // without fixing the exact number of hops.
  EXPECT_LE(server.requests().size(), 5u * 6u * 6u);
}

TEST_F(TaskSetupTest, UnusableLengthsFailAfterFiveProbes) {
  struct Case {
    const char* name;
    Resource resource;
    bool lengthHeader;  // then the probe logs " Get Contentlength = 0"
  };
  // Builds an answer with a real body of 100 bytes whose HEAD reply claims the given text as its
  // length, so the claim alone makes the probe fail.
  auto head = [](const char* text) {
    Resource r;
    r.generatedSize = 100;
    r.headContentLength = text;
    return r;
  };
  Resource none;
  none.generatedSize = 100;
  none.headWithoutLength = true;
  Resource missing;
  missing.status = 404;
  // Twenty-three digits do not fit a signed 64-bit number, which has at most nineteen. The later
  // row of 70000000000000 does fit and is refused for its size instead.
  Resource huge = head("99999999999999999999999");
  // The 404 row guards against cutting tasks from an error page's own length.
  // libcurl itself refuses the answers with a negative or non-numeric length.
  const Case cases[] = {{"negative", head("-5"), false},
                        {"not a number", head("abc"), false},
                        {"zero", head("0"), true},
                        {"huge", huge, true},
                        {"beyond the largest download", head("70000000000000"), true},
                        {"absent", none, false},
                        {"404 page", missing, true}};
  TestServer server;
  for (const auto& c : cases) {
    server.setResource("/f", c.resource);
    auto owner = manager(server.url("/f"));
    auto& m = *owner;
    LogCapture log;
    EXPECT_EQ(m.generateDownloadTask("Download"), ecContentLengthFailed) << c.name;
    EXPECT_EQ(m.taskCount(), 0u);
    // The line is expected once per probe, hence five times or not at all. A length that was
    // received but refused is logged as 0.
    EXPECT_EQ(log.count(" Get Contentlength = 0\n"), c.lengthHeader ? 5u : 0u) << c.name;
  }
  const auto getSize = events_.named("GetSize", "Download");
  ASSERT_EQ(getSize.size(), std::size(cases));
  // Reports add up over the loop in row order, so index 5 is the row without a length. Its code 0
  // means the transfer itself went well; the attempt still counts as failed because no length came
  // with it.
  EXPECT_EQ(getSize[5].label, "error:0/error:0/error:0/error:0/error:0");  // absent
}

TEST_F(TaskSetupTest, ContentDeliveryNodeIsReported) {
  TestServer server;
  Resource r = enginetest::sizedResource(10);
  // Guards against matching header names by case (HTTP/2 sends them all in lower case).
  r.lowerCaseHeaders = true;
  // The node is the part of cf-ray after the dash, FRA. The cache status keeps the blank that
  // follows its colon, which is why the label below reads "FRA/ HIT".
  r.extraHeaders = {"cf-cache-status: HIT", "cf-ray: 7d1f2e3a4b5c6d7e-FRA"};
  server.setResource("/f", r);
  auto owner = manager(server.url("/f"));
  auto& m = *owner;
  LogCapture log;
  // Starts at a value that is not success, so the 0 checked below must have been written by the
  // call.
  int code = -1;
  EXPECT_EQ(m.getContentLength(code), 10);
  EXPECT_EQ(code, 0);
  const auto cdn = events_.named("Download", "3.CDNStatus");
  ASSERT_EQ(cdn.size(), 1u);
  EXPECT_EQ(cdn[0].label, "FRA/ HIT");
  EXPECT_TRUE(log.contains(" Cdn result:  HIT, FRA"));
  EXPECT_TRUE(log.contains(" Get Contentlength = 10"));
}

TEST_F(TaskSetupTest, ValidTaskFileResumesAndAnythingElseRegenerates) {
  // Three whole segments and ten bytes more: still three tasks, the last ending at the full
  // length.
  const std::int64_t length = 3 * SEGMENT_SIZE + 10;
  TestServer server;
  server.setResource("/f", enginetest::sizedResource(length));
  const std::string url = server.url("/f");

  auto progressed = freshLayout(length);
  // The fields are start, end, downloaded position, status and id. Status 1 loads as TaskFinished
  // and is believed here because the position has reached the end.
  progressed[2] = {2 * SEGMENT_SIZE, length, length, 1, 3};
  progressed[0].downloaded = 100;
  auto outOfOrder = freshLayout(length);
  std::swap(outOfOrder[0], outOfOrder[1]);
  auto overlapping = freshLayout(length);
  overlapping[1].start -= 10;
  auto negative = freshLayout(length);
  negative[0].downloaded = -5;
  auto beyond = freshLayout(length);
  // One past the segment's own end, the smallest position that must be refused.
  beyond[1].downloaded = beyond[1].end + 1;
  auto finishedButShort = freshLayout(length);
  // The position stays at the segment's start, so the status claims a completion that the position
  // contradicts.
  finishedButShort[1].status = 1;
  auto shortLayout = freshLayout(length);
  // Without its third segment the list stops at 2 * SEGMENT_SIZE and the tail of the file would
  // belong to no task.
  shortLayout.pop_back();

  struct Case {
    const char* name;
    std::string text;
    bool resumed;
  } cases[] = {
      {"progressed", taskFileText(length, progressed, "http://elsewhere.invalid/x"), true},
      {"billion tasks claimed", taskFileText(length, progressed, url, 1000000000), true},
      {"other length", taskFileText(length + 1, freshLayout(length + 1), url), false},
      {"ids out of order", taskFileText(length, outOfOrder, url), false},
      {"overlapping", taskFileText(length, overlapping, url), false},
      // The next three guard against trusting positions the file claims: a position outside
      // its segment would write into a neighbour, a finished but short one would never be
      // fetched.
      {"negative position", taskFileText(length, negative, url), false},
      {"position beyond segment", taskFileText(length, beyond, url), false},
      {"finished but incomplete", taskFileText(length, finishedButShort, url), false},
      {"missing last segment", taskFileText(length, shortLayout, url), false},
      {"empty", taskFileText(length, {}, url), false},
      {"truncated", taskFileText(length, progressed, url).substr(0, 300), false},
  };
  for (const auto& c : cases) {
    enginetest::writeFile(local("f.bin.xml"), c.text);
    auto owner = manager(url);
    auto& m = *owner;
    LogCapture log;
    // Loading succeeds on both paths, since a refused file leads to a fresh cut. Only the log
    // lines and the positions below tell resuming from regenerating.
    ASSERT_EQ(m.loadDownloadTask("Download"), ecSuccess) << c.name;
    EXPECT_EQ(log.contains(" Load tasks from file success!"), c.resumed) << c.name;
    EXPECT_EQ(log.contains(" taskinfo file error"), !c.resumed) << c.name;
    // Holds for the claimed billion too: the number of tasks follows the segments listed, not the
    // count the file states.
    ASSERT_EQ(m.taskCount(), 3u) << c.name;
    if (c.resumed) {
      EXPECT_EQ(m.task(0)->DownloadedPos.load(), 100);
      EXPECT_EQ(m.task(2)->TaskStatus.load(), TaskFinished);
      // Segments are fetched from the address just probed, whatever the file says.
      EXPECT_EQ(m.task(1)->RemotePath, url);
    } else {
      // Three untouched segments count as 3 here, not 0. Progress kept from the refused file would
      // show as a different sum.
      EXPECT_EQ(m.downloadedBytes(), 3) << c.name;
    }
  }
}

}  // namespace
