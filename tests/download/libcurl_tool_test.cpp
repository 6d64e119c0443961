// The request shapes of the HTTP client against the test server: what each keeps, how long
// it may take, and where a ranged transfer may write.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "download/download_file.h"
#include "download/libcurl_tool.h"
#include "engine_test_support.h"

namespace {

using enginetest::LogCapture;
using testserver::Resource;
using testserver::TestServer;

class LibcurlToolTest : public enginetest::EngineTest {};

TEST_F(LibcurlToolTest, BufferedShapesKeepWhatTheyPromise) {
  TestServer server;
  Resource page;
  page.content = std::string(5000, 'p');
  // This header alone is 3000 bytes long, so that the header block outgrows kProbeTextLimit and
  // the probe has something to cut.
  page.extraHeaders = {"X-Long: " + std::string(3000, 'h')};
  server.setResource("/page", page);

  CLibcurlTool tool;
  std::string text;
  long code = 0;
  EXPECT_EQ(tool.probeHeaders(server.url("/page"), text, code), 0);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(text.size(), CLibcurlTool::kProbeTextLimit);
  // The position 0 makes rfind a test for the start of the text: the cut takes the end of the
  // headers and leaves the status line in place.
  EXPECT_EQ(text.rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(server.requestCount("/page", "HEAD"), 1u);

  std::string buffer;
  // The page has 5000 bytes and the limit is 100. Reaching the limit counts as success, with
  // exactly the first 100 bytes kept.
  EXPECT_EQ(tool.fetchToBuffer(server.url("/page"), 100, buffer), 0);
  EXPECT_EQ(buffer, std::string(100, 'p'));

  // The old text shows that fetchToString replaces its output. The POST further down does the
  // opposite: it appends to a reply that already holds a prefix.
  std::string out = "old";
  EXPECT_EQ(tool.fetchToString(server.url("/page"), out, true), 0);
  EXPECT_EQ(out, page.content);
  EXPECT_EQ(tool.fetchToString(server.url("/missing"), out, true), 0);  // a 404 is a reply
  EXPECT_EQ(out, "status 404\n");

  std::string reply = "prefix:";
  EXPECT_EQ(CLibcurlTool::postForm(server.url("/page"), "a=1&b=two", reply, ""), 0);
  EXPECT_EQ(reply, "prefix:" + page.content);
  const auto requests = server.requests();
  EXPECT_EQ(requests.back().method, "POST");
  EXPECT_EQ(requests.back().body, "a=1&b=two");
}

TEST_F(LibcurlToolTest, HttpsIsVerifiedAgainstTheTrustedCa) {
  TestServer server(testserver::Scheme::Https);
  Resource page;
  page.content = "secret";
  server.setResource("/p", page);
  CLibcurlTool tool;
  std::string out;
  EXPECT_EQ(tool.fetchToString(server.url("/p"), out, true), 0);
  EXPECT_EQ(out, "secret");
  testsupport::ScopedEnv untrusted("WEBINSTALLER_CA_FILE", "");
  // A second client is made once the variable has changed. The first one may still hold a
  // connection that was verified under the test CA, and reusing it would skip the check this test
  // is about.
  CLibcurlTool fresh;
  EXPECT_EQ(fresh.fetchToString(server.url("/p"), out, false), 60);  // peer not trusted
}

TEST_F(LibcurlToolTest, SilentOrEndlessServersCannotHoldTheCaller) {
  TestServer server;
  Resource silent;
  silent.silent = true;
  server.setResource("/silent", silent);
  Resource headers;
  headers.endlessHeaders = true;
  server.setResource("/headers", headers);
  Resource body;
  body.endlessBody = true;
  server.setResource("/body", body);

  CLibcurlTool tool;
  constexpr long kConnectMs = 500;
  constexpr long kTotalMs = 700;
  tool.setFetchTimeouts(kConnectMs, kTotalMs);
  const auto started = std::chrono::steady_clock::now();
  std::string text;
  long code = 0;
  // 28 is libcurl's code for an operation that timed out. The server accepts the request but stays
  // silent, so the total limit has to end it, not the connect limit.
  EXPECT_EQ(tool.probeHeaders(server.url("/silent"), text, code), 28);
  std::string out;
  EXPECT_EQ(tool.fetchToString(server.url("/silent"), out, false), 28);
  // Two requests, each ended by its total limit (allowed to overrun by as much again).
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(2 * 2 * kTotalMs));

  // The form POST is bounded by its own time-out.
  std::string reply;
  const auto posted = std::chrono::steady_clock::now();
  EXPECT_EQ(CLibcurlTool::postForm(server.url("/silent"), "a=1", reply, "",
                                   std::chrono::milliseconds(kTotalMs)),
            28);
  // The bound is 1400 ms, twice the 700 ms limit, which leaves slack for a slow machine and still
  // catches a call that ignores its time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(2 * kTotalMs));

  // These servers keep sending, so what matters is how much is kept. The first two checks accept
  // any failure code and bound the size; fetchToBuffer succeeds on the same endless body, because
  // 1000 bytes are all it was asked for.
  tool.setFetchTimeouts(2000, 10000);
  EXPECT_NE(tool.probeHeaders(server.url("/headers"), text, code), 0);
  EXPECT_LE(text.size(), CLibcurlTool::kProbeTextLimit);
  EXPECT_NE(tool.fetchToString(server.url("/body"), out, false), 0);
  EXPECT_LE(out.size(), 16u * 1024 * 1024);
  std::string buffer;
  EXPECT_EQ(tool.fetchToBuffer(server.url("/body"), 1000, buffer), 0);
  EXPECT_EQ(buffer.size(), 1000u);
}

TEST_F(LibcurlToolTest, WithoutAHandleEveryShapeSaysInitFailed) {
  // This constructor leaves the tool without a curl handle, so each call must return 2, libcurl's
  // code for a failed initialisation, and log one line. The context has a task but is given no
  // file or mutex: the call has to give up before it needs them.
  CLibcurlTool tool{CLibcurlTool::WithoutHandle{}};
  DownloadTask task;
  TransferContext context;
  context.task = &task;
  LogCapture log;
  EXPECT_EQ(tool.httpDownloadContent("http://127.0.0.1:9/f", 0, 10, 11, context), 2);
  std::string text;
  long code = 0;
  EXPECT_EQ(tool.probeHeaders("http://127.0.0.1:9/f", text, code), 2);
  EXPECT_EQ(log.count(" Init Failed!"), 2u);
}

// Every code the texts name, and the ones around and between them, which fall back to
// the number: the texts are what support reads in logs, so each stays byte for byte.
TEST_F(LibcurlToolTest, FigureErrorLogsTheTextOfEachCode) {
  // The expected text of each code that has its own. Codes 13 and 14 share one, so a log line with
  // that text does not tell which of the two it was.
  std::map<int, std::string> named = {
      {1, " ProtoControl Unsupport!"},
      {2, " Init Failed!"},
      {3, " Curl RemotePath Error"},
      {4, " libcurl InitFailed，Please Try again!"},
      {5, " Cannt resovlve proxy!"},
      {6, " cannt resovlve server!"},
      {7, " Curl Connect Server Error"},
      {8, " FTP服务器非法回复"},
      {9, " Acess Denied!"},
      {10, " FTP连接失败"},
      {11, " FTP服务器未知回复"},
      {12, " FTP连接超时"},
      {13, " Curl unknow error!"},
      {14, " Curl unknow error!"},
      {15, " 内部故障"},
      {16, " HTTP2错误"},
      {17, " FTP获取传输类型失败"},
      {18, " 服务器返回文件大小非法"},
      {22, " HTTP请求错误"},
      {23, " 接收数据错误"},
      {25, " 上传数据错误"},
      {26, " 本地文件读取错误"},
      {27, " 内存不足"},
      {28, " Curl Time out"},
      {30, " FTP端口失败"},
      {33, " 请求的数据范围错误"},
  };
  // Three values far outside the table, then 0 to 40, which covers the named codes up to 33 and
  // the gaps between them. Code 19, for example, must log " Curl Else Error: 19".
  std::vector<int> codes = {-1, 100, 2147483647};
  for (int code = 0; code <= 40; ++code) codes.push_back(code);
  for (int code : codes) {
    const auto it = named.find(code);
    const std::string text =
        it != named.end() ? it->second : " Curl Else Error: " + std::to_string(code);
    // A capture made for each code sees only the lines logged after it, so the count of one line
    // below holds for this code alone.
    LogCapture log;
    EXPECT_EQ(CLibcurlTool::figureError(code), 1);
    // The newline pins the end of the text, so a longer number or anything appended to the message
    // would not match.
    EXPECT_TRUE(log.contains(text + "\n")) << code << log.text();
    EXPECT_EQ(log.count("\n"), 1u) << code << ": one line only\n" << log.text();
  }
}

// Each response of a request (an interim answer, a redirect) is judged by its own headers:
// what an earlier one said never carries over to the answer whose body is written.
TEST_F(LibcurlToolTest, EachResponseIsJudgedByItsOwnHeaders) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // header lines of all responses, the last one ending
    bool streamMode;
    bool accepted;
    bool changed;
  } cases[] = {
      {"tag of a redirect",
       {"HTTP/1.1 302 Found\r\n", "Location: /g\r\n", "ETag: \"A\"\r\n", "\r\n",
        "HTTP/1.1 200 OK\r\n", "\r\n"},
       true,
       false,
       true},
      {"range of a redirect",
       {"HTTP/1.1 301 Moved\r\n", "Location: /g\r\n", "Content-Range: bytes 5-9/1000\r\n", "\r\n",
        "HTTP/1.1 206 Partial\r\n", "\r\n"},
       false,
       false,
       false},
      {"location of a redirect",
       {"HTTP/1.1 302 Found\r\n", "Location: /g\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "\r\n"},
       false,
       false,
       false},
      {"length of a redirect",
       {"HTTP/1.1 302 Found\r\n", "Location: /g\r\n", "ETag: \"A\"\r\n", "Content-Length: 5\r\n",
        "\r\n", "HTTP/1.1 200 OK\r\n", "ETag: \"A\"\r\n", "\r\n"},
       true,
       true,
       false},
      {"interim answer",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 206 Partial\r\n",
        "Content-Range: bytes 5-9/1000\r\n", "\r\n"},
       false,
       true,
       false},
  };
  // The lines go straight to the callback, without a server. A return of 0 is how it refuses a
  // line, which makes libcurl abort the transfer, so the loop stops there as a real transfer
  // would.
  for (const Case& c : cases) {
    std::atomic<bool> changed{false};
    TransferContext context;
    context.ifRange = "\"A\"";
    context.remoteChanged = &changed;
    context.streamMode = c.streamMode;
    // Total 1000 and start 5 fit the range "bytes 5-9/1000" used in the cases. In "range of a
    // redirect" only the 301 carries that range; the 206 after it has none and must be refused,
    // although the earlier value would have fitted.
    context.request.expectedTotal = 1000;
    context.request.requestedFrom = 5;
    LogCapture log;
    std::size_t last = 1;
    for (std::string line : c.lines) {
      last = CLibcurlTool::HeaderCallback(line.data(), 1, line.size(), &context);
      if (last == 0) break;
    }
    // The verdict shows in two places that must agree: the callback's return value and the
    // accepted flag left in the context. A refusal alone does not mean the remote file changed, so
    // that flag is checked separately.
    EXPECT_EQ(last != 0, c.accepted) << c.name << "\n" << log.text();
    EXPECT_EQ(context.request.response.accepted, c.accepted) << c.name;
    EXPECT_EQ(changed.load(), c.changed) << c.name;
  }
}

// One ranged transfer of a task into a file filled with 'x'.
class RangedTransferTest : public enginetest::EngineTest {
 protected:
  // Three segments, the last of which also takes the odd 1000 bytes: with segments of 1048576
  // bytes the file is 3146728 long and its last segment 1049576.
  static constexpr std::int64_t kLength = 3 * SEGMENT_SIZE + 1000;

  void SetUp() override {
    EngineTest::SetUp();
    path_ = local("file.bin");
    // The file has its full length from the start and holds only 'x', so a byte written in the
    // wrong place shows up. It is opened once; later calls of writeFile truncate and refill this
    // same file, so file_ stays usable.
    enginetest::writeFile(path_, std::string(static_cast<std::size_t>(kLength), 'x'));
    ASSERT_TRUE(file_.open(path_));
  }

  // Transfers the segment [start, end] from position `from`; the result code.
  int transfer(const std::string& url, DownloadTask& task, bool stream = false,
               const std::vector<DownloadTask*>* order = nullptr) {
    // Each call has a new context and client; what lasts between calls is the task and the
    // fixture's flags. The request starts at the task's DownloadedPos, so a second call with the
    // same task resumes where the first one stopped.
    TransferContext context;
    context.task = &task;
    context.file = &file_;
    context.writeMutex = &mutex_;
    context.rangesIgnored = &rangesIgnored_;
    context.remoteChanged = &remoteChanged_;
    context.ifRange = ifRange_;
    context.streamMode = stream;
    context.tasksInFileOrder = order;
    CLibcurlTool tool;
    return tool.httpDownloadContent(url, task.DownloadedPos.load(), task.EndPos, task.ContentLength,
                                    context);
  }

  static void setSegment(DownloadTask& task, int id, std::int64_t length) {
    task.TaskId = id;
    task.StartPos = (id - 1) * SEGMENT_SIZE;
    const std::int64_t count = length / SEGMENT_SIZE;
    // EndPos is the last byte of a segment, except in the last segment, where it is the length,
    // one past the last byte. With kLength, id 1 gets 0 to 1048575 and id 3 gets 2097152 to
    // 3146728. The length must be at least one segment: below that count is 0 and no id is treated
    // as the last.
    task.EndPos = id == count ? length : id * SEGMENT_SIZE - 1;
    task.DownloadedPos = task.StartPos;
    task.ContentLength = length;
  }

  std::string fileBytes(std::int64_t offset, std::size_t count) {
    // Reads the whole file for each call. An offset past the end throws, and a count past the end
    // gives fewer bytes.
    return enginetest::readFile(path_).substr(static_cast<std::size_t>(offset), count);
  }

  std::string path_;
  DownloadFile file_;
  std::mutex mutex_;
  std::atomic<bool> rangesIgnored_{false};
  std::atomic<bool> remoteChanged_{false};
  std::string ifRange_;
};

TEST_F(RangedTransferTest, WritesOnlyAnswersThatStartWhereAsked) {
  struct Case {
    const char* name;
    Resource resource;
    bool written;
    bool rangesIgnored;  // the server was seen to ignore ranges
    const char* log;
  };
  // Starts from a resource the transfer accepts and lets each case alter one thing, so a refusal
  // can only come from that change.
  auto make = [](auto change) {
    Resource r;
    r.generatedSize = kLength;
    change(r);
    return r;
  };
  // Segment 2 as setSegment cuts it, with both ends included. It does not start at 0, so a
  // whole-file answer written at its start would put the wrong bytes there.
  const char* const requested = " Request Range: (2, 1048575) 1048576-2097151";
  const Case cases[] = {
      {"honoured", make([](Resource&) {}), true, false, requested},
      // Guards against matching "Content-Range" by case: an HTTP/2-style answer is valid.
      {"lower-case headers", make([](Resource& r) { r.lowerCaseHeaders = true; }), true, false,
       requested},
      // Guards against writing a whole-file 200 into one segment (a corrupt segment).
      {"range ignored", make([](Resource& r) { r.honourRanges = false; }), false, true,
       " HeaderCallback error5"},
      {"starts elsewhere", make([](Resource& r) { r.rangeStartShift = 10; }), false, false,
       " HeaderCallback error4"},
      {"wrong total", make([](Resource& r) { r.contentRangeTotal = kLength + 1; }), false, false,
       " HeaderCallback error1: "},
      {"no slash", make([](Resource& r) { r.extraHeaders = {"Content-Range: bytes 5-9"}; }), false,
       false, " HeaderCallback error2: Content-Range: bytes 5-9\n"},
      // Guards against writing an error page into the file.
      {"not found", make([](Resource& r) { r.status = 404; }), false, false,
       " HeaderCallback error6"},
  };
  for (const auto& c : cases) {
    TestServer server;
    server.setResource("/f", c.resource);
    // The file and the flag belong to the fixture, so both are reset here; otherwise bytes or a
    // flag from one case would decide the next.
    enginetest::writeFile(path_, std::string(static_cast<std::size_t>(kLength), 'x'));
    rangesIgnored_ = false;
    DownloadTask task;
    setSegment(task, 2, kLength);
    LogCapture log;
    const int result = transfer(server.url("/f"), task);
    if (c.written) {
      EXPECT_EQ(result, 0) << c.name;
      EXPECT_TRUE(task.isComplete()) << c.name;
      EXPECT_EQ(fileBytes(task.StartPos, SEGMENT_SIZE),
                testserver::patternBytes(task.StartPos, SEGMENT_SIZE))
          << c.name;
      EXPECT_FALSE(log.contains(" HeaderCallback error")) << c.name << "\n" << log.text();
    } else {
      // 23 is libcurl's write error, which it reports when a callback refuses data. DownloadedPos
      // has not moved, so the segment can be asked for again from the same place.
      EXPECT_EQ(result, 23) << c.name;
      EXPECT_EQ(task.DownloadedPos.load(), task.StartPos) << c.name;
      EXPECT_EQ(enginetest::readFile(path_), std::string(static_cast<std::size_t>(kLength), 'x'))
          << c.name;
    }
    EXPECT_TRUE(log.contains(c.log)) << c.name << "\n" << log.text();
    EXPECT_EQ(rangesIgnored_.load(), c.rangesIgnored) << c.name;
  }
}

TEST_F(RangedTransferTest, IfRangeKeepsOtherVersionsOutOfTheFile) {
  const std::string dateA = "Mon, 01 Dec 2025 10:00:00 GMT";
  const std::string dateB = "Tue, 02 Dec 2025 10:00:00 GMT";
  // written and changed are separate outcomes: the whole file under our own tag is refused for
  // this segment without being reported as a new version. A tag that has become weak does count as
  // changed, since If-Range needs a strong match.
  struct Case {
    const char* name;
    std::string ifRange;
    std::string etag;
    std::string lastModified;
    bool disregarded;
    bool alwaysWhole;
    bool written;
    bool changed;
  } cases[] = {
      {"same tag", "\"A\"", "\"A\"", "", false, false, true, false},
      {"same date", dateA, "", dateA, false, false, true, false},
      {"new tag: whole file", "\"A\"", "\"B\"", "", false, false, false, true},
      {"new date: whole file", dateA, "", dateB, false, false, false, true},
      {"tag now weak: whole file", "\"A\"", "W/\"A\"", "", false, false, false, true},
      // A server without If-Range support serves the range of the new version: its tag shows.
      {"If-Range disregarded, new tag", "\"A\"", "\"B\"", "", true, false, false, true},
      // The whole file of our own version: a server that ignores ranges, not a new file.
      {"whole file, same tag", "\"A\"", "\"A\"", "", false, true, false, false},
      {"no validator known", "", "\"B\"", "", false, false, true, false},
  };
  for (const auto& c : cases) {
    Resource r;
    r.generatedSize = kLength;
    r.etag = c.etag;
    r.lastModified = c.lastModified;
    r.ifRangeDisregarded = c.disregarded;
    r.ifRangeAlwaysWhole = c.alwaysWhole;
    TestServer server;
    server.setResource("/f", r);
    enginetest::writeFile(path_, std::string(static_cast<std::size_t>(kLength), 'x'));
    remoteChanged_ = false;
    ifRange_ = c.ifRange;
    DownloadTask task;
    setSegment(task, 2, kLength);
    const int result = transfer(server.url("/f"), task);
    // The validator must reach the server exactly as given, quotes included, or the server could
    // not compare it with its own.
    EXPECT_EQ(server.requests().back().ifRange, c.ifRange) << c.name;
    EXPECT_EQ(remoteChanged_.load(), c.changed) << c.name;
    if (c.written) {
      EXPECT_EQ(result, 0) << c.name;
      EXPECT_TRUE(task.isComplete()) << c.name;
    } else {
      EXPECT_EQ(result, 23) << c.name;
      EXPECT_EQ(task.DownloadedPos.load(), task.StartPos) << c.name;
      EXPECT_EQ(enginetest::readFile(path_), std::string(static_cast<std::size_t>(kLength), 'x'))
          << c.name;
    }
  }
}

// Workers hold a connection each: segments go over HTTP/1.1, never HTTP/2's framing, even
// where the server would speak it.
TEST_F(RangedTransferTest, SegmentsAskForHttp11Only) {
  // Https is needed here because the client offers its protocols during the TLS handshake; over
  // plain http there would be no offer to look at.
  TestServer server(testserver::Scheme::Https);
  Resource r;
  r.generatedSize = kLength;
  server.setResource("/f", r);
  DownloadTask task;
  setSegment(task, 2, kLength);
  ASSERT_EQ(transfer(server.url("/f"), task), 0);
  EXPECT_TRUE(task.isComplete());
  EXPECT_EQ(server.offeredProtocols(), std::vector<std::string>{"http/1.1"});
}

TEST_F(RangedTransferTest, SegmentIsNeverCompleteWhileItsLastByteIsMissing) {
  // Answers end one byte before the end of the segment; the next request completes it.
  for (const int id : {1, 3}) {  // a middle segment and the last one
    DownloadTask task;
    setSegment(task, id, kLength);
    // The real number of bytes, whichever way EndPos is meant: 1048576 for id 1 and 1049576 for id
    // 3.
    const std::int64_t bytes = task.fileEnd() - task.StartPos;
    TestServer server;
    Resource r;
    r.generatedSize = kLength;
    r.dropAfterBytes = bytes - 1;
    // Only the first answer is cut short, so the second request can finish the segment.
    r.dropCount = 1;
    server.setResource("/f", r);

    EXPECT_NE(transfer(server.url("/f"), task), 0);
    EXPECT_FALSE(task.isComplete()) << id;
    // EndPos is also the position of a finished segment. After 1048575 bytes of segment 1 the next
    // byte to fetch is 1048575, which equals its EndPos, so the position has to be held at 1048574
    // or lower. The next request then fetches a byte again instead of leaving the last one out.
    EXPECT_LE(task.DownloadedPos.load(), task.EndPos - 1) << id;
    EXPECT_EQ(transfer(server.url("/f"), task), 0);
    EXPECT_TRUE(task.isComplete()) << id;
    EXPECT_EQ(fileBytes(task.StartPos, static_cast<std::size_t>(bytes)),
              testserver::patternBytes(task.StartPos, static_cast<std::size_t>(bytes)))
        << id;
    // Nothing beyond the segment was touched.
    if (!task.isLastSegment()) {
      EXPECT_EQ(fileBytes(task.EndPos + 1, 1), "x");
    }
  }
  // The last segment's EndPos equals the length, so writing one byte too many there would make the
  // file grow.
  EXPECT_EQ(enginetest::fileSizeOf(path_), kLength);
}

// A worker keeps one context for all its requests: each request starts with nothing of the
// one before (here the header budget, which two large answers together would exceed).
TEST_F(RangedTransferTest, EachRequestStartsAfresh) {
  Resource r;
  r.generatedSize = kLength;
  for (char c : {'a', 'b', 'c'}) {
    // Each answer carries 150 KiB of padding headers, which makes 300 KiB for the two requests
    // together.
    r.extraHeaders.push_back(std::string("X-Pad-") + c + ": " + std::string(50 * 1024, c));
  }
  TestServer server;
  server.setResource("/f", r);
  TransferContext context;
  context.file = &file_;
  context.writeMutex = &mutex_;
  DownloadTask tasks[2];
  CLibcurlTool tool;
  for (int id = 1; id <= 2; ++id) {
    DownloadTask& task = tasks[id - 1];
    setSegment(task, id, kLength);
    // Only the task is exchanged between requests. The context and the client are the same ones,
    // so anything left over from the first request would reach the second.
    context.task = &task;
    LogCapture log;
    EXPECT_EQ(tool.httpDownloadContent(server.url("/f"), task.DownloadedPos.load(), task.EndPos,
                                       task.ContentLength, context),
              0)
        << id << "\n"
        << log.text();
    EXPECT_TRUE(task.isComplete()) << id;
    // The count covers one request: after the second it is again one segment, not two.
    EXPECT_EQ(context.request.bytesWritten, SEGMENT_SIZE) << id;
    EXPECT_EQ(fileBytes(task.StartPos, SEGMENT_SIZE),
              testserver::patternBytes(task.StartPos, SEGMENT_SIZE))
        << id;
  }
}

TEST_F(RangedTransferTest, SingleStreamWritesThroughEverySegment) {
  TestServer server;
  Resource r;
  r.generatedSize = kLength;
  // The server answers with the whole file from byte 0. Stream mode accepts that and spreads the
  // bytes over the segments in order, where a transfer of a single segment would refuse it.
  r.honourRanges = false;
  server.setResource("/f", r);
  DownloadTask tasks[3];
  std::vector<DownloadTask*> order;
  for (int id = 1; id <= 3; ++id) {
    setSegment(tasks[id - 1], id, kLength);
    order.push_back(&tasks[id - 1]);
  }
  // The first segment is half there already, the second complete: both are skipped over.
  tasks[0].DownloadedPos = 4096;
  enginetest::writeFile(path_, testserver::patternBytes(0, 4096) +
                                   std::string(static_cast<std::size_t>(kLength - 4096), 'x'));
  // Marked complete while the file still holds 'x' there. If the stream wrote into this segment
  // after all, the check of its first byte below would see the pattern instead.
  tasks[1].DownloadedPos = tasks[1].EndPos;
  // One call, made with the first task, has to finish the third one as well. The 4096 bytes
  // already present are passed over, although the answer begins with them.
  EXPECT_EQ(transfer(server.url("/f"), tasks[0], true, &order), 0);
  EXPECT_TRUE(tasks[0].isComplete());
  EXPECT_TRUE(tasks[2].isComplete());
  EXPECT_EQ(fileBytes(0, SEGMENT_SIZE), testserver::patternBytes(0, SEGMENT_SIZE));
  EXPECT_EQ(fileBytes(SEGMENT_SIZE, 1), "x");  // the finished segment was not rewritten
  EXPECT_EQ(fileBytes(2 * SEGMENT_SIZE, SEGMENT_SIZE + 1000),
            testserver::patternBytes(2 * SEGMENT_SIZE, SEGMENT_SIZE + 1000));
  // The flag is set even though the answer was accepted and used: it records how the server
  // behaves, not a failure.
  EXPECT_TRUE(rangesIgnored_.load());
}

}  // namespace
