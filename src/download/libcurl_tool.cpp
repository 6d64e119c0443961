#include "download/libcurl_tool.h"

#include <curl/curl.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include "download/header_text.h"
#include "download/transfer_loop.h"
#include "log/log.h"
#include "net/base_options.h"
#include "net/body_collector.h"
#include "net/checked_option.h"
#include "net/curl_handles.h"
#include "net/proxy_route.h"

namespace {

// A hostile server must not grow memory: header text and replies are bounded.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;
// Large enough that a plain-HTTP read brings a whole run of the ranged writer at once.
constexpr long kReceiveBufferBytes = 128 * 1024;
constexpr long kMaxRedirects = 5;
constexpr long kPostConnectTimeoutMs = 8000;

// Options every request shape shares: no signals, HTTP(S) only, verified TLS, no proxy
// answers mistaken for the server's. False (logged) when libcurl refused one of them: the
// request must then not be made.
bool applyCommonOptions(CURL* handle, const std::string& url, CURLSH* share = nullptr,
                        const std::string& extraBundle = std::string()) {
  // Start from libcurl's defaults every time; live connections and caches stay.
  curl_easy_reset(handle);
  // Sharing only saves round trips: without it the request still goes out.
  if (share != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share);
  // Behind a proxy, the answer to CONNECT ("200 Connection established") is the proxy's, not
  // the server's: only the final response's headers are judged.
  return net::applyBaseOptions(handle, kMaxRedirects, extraBundle) &&
         net::setRequestUrl(handle, url) &&
         net::setOption(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "SUPPRESS_CONNECT_HEADERS");
}

// Also called while the line is quiet: bytes gathered from a slow answer reach the file
// (and the progress figures) without waiting for more.
int abortWhenStopping(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* context = static_cast<TransferContext*>(userData);
  if (context->abortRequested != nullptr && context->abortRequested->load()) return 1;
  if (context->request.activeWriter != nullptr && !context->request.activeWriter->flushIfStale())
    return 1;
  return 0;
}

std::string_view asView(const char* data, std::size_t size) {
  return std::string_view(data, size);
}

std::string withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return std::string(line);
}

// Whether the response carries the version named by the If-Range validator. `required`:
// a response without a validator of that kind counts as another version.
bool isOtherVersion(const TransferContext& context, bool required) {
  const std::string& wanted = context.ifRange;
  const std::string& got = headertext::isEntityTag(wanted) ? context.request.response.etag
                                                           : context.request.response.lastModified;
  if (got.empty()) return required;
  return got != wanted;
}

void rememberValidatorLine(std::string_view line, const char* name, std::string& field) {
  constexpr std::size_t kMaxValidatorText = 1024;
  if (const auto value = headertext::headerValue(line, name)) {
    field.assign(value->substr(0, kMaxValidatorText));
  }
}

void logWriteError(const DownloadTask& task, std::size_t count, std::size_t written) {
  WLOG << " Thread: " << task.TaskId << " Write Error. Task id：" << task.TaskId
       << " Download to:" << task.DownloadedPos.load() << " Receive:" << count
       << " Write:" << written << " Task EndPos:" << task.EndPos;
}

}  // namespace

CLibcurlTool::CLibcurlTool() : handle_(net::newEasyHandle()) {}

CLibcurlTool::CLibcurlTool(WithoutHandle) {}

CLibcurlTool::~CLibcurlTool() = default;

const char* CLibcurlTool::userAgentHeader() {
  return "User-Agent:Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like "
         "Gecko) Chrome/62.0.3202.75 Safari/537.36";
}

void CLibcurlTool::setFetchTimeouts(long connectMs, long totalMs) {
  fetchConnectTimeoutMs_ = connectMs;
  fetchTimeoutMs_ = totalMs;
}

void CLibcurlTool::setTransferTimeouts(long connectMs, long totalMs) {
  transferConnectTimeoutMs_ = connectMs;
  transferTimeoutMs_ = totalMs;
}

int CLibcurlTool::httpDownloadContent(const std::string& url, std::int64_t from, std::int64_t to,
                                      std::int64_t expectedTotal, TransferContext& context) {
  if (!handle_) {
    figureError(CURLE_FAILED_INIT);
    return CURLE_FAILED_INIT;
  }
  const std::string range = std::to_string(from) + "-" + std::to_string(to);
  WLOG << " Request Range: (" << (context.task ? context.task->TaskId : 0) << ", " << (to - from)
       << ") " << range;

  context.request = RequestFields{};
  context.request.expectedTotal = expectedTotal;
  context.request.requestedFrom = from;
  context.request.onLoop = loop_ != nullptr;
  CURL* h = handle_.get();
  if (!applyCommonOptions(h, url, share_)) {
    curl_easy_reset(h);
    figureError(CURLE_FAILED_INIT);
    return CURLE_FAILED_INIT;
  }
  RangedWriter ownWriter(context.writer != nullptr ? 1 : RangedWriter::kDefaultCapacity);
  RangedWriter& writer = context.writer != nullptr ? *context.writer : ownWriter;
  writer.begin(context, from);
  context.request.activeWriter = &writer;

  net::HeaderList headers(curl_slist_append(nullptr, userAgentHeader()));
  if (headers && headertext::isUsableValidator(context.ifRange)) {
    // The range only applies to the version already partly on disk; any other version
    // comes back whole (200), and then the download must start over.
    const std::string line = "If-Range: " + context.ifRange;
    curl_slist_append(headers.get(), line.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(h, CURLOPT_HEADER, 0L);
  curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CLibcurlTool::downloadFunc);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &context);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CLibcurlTool::HeaderCallback);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &context);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &abortWhenStopping);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &context);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // Each worker holds a connection of its own, so HTTP/2 would only add its framing: over
  // HTTP/2 the same segments cost about a quarter more processor time.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, transferConnectTimeoutMs_);
  // A request may carry a long run of segments, or the whole file, over a slow line: bound
  // silence, not the total time.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, transferTimeoutMs_ / 1000));

  const auto result = static_cast<CURLcode>(perform(h, url));
  // The list and the context die with this call: leave no dangling pointer on the handle.
  curl_easy_reset(h);
  // Whatever arrived before the answer ended is good: it goes to the file now.
  writer.flush();
  context.request.activeWriter = nullptr;
  context.request.bytesWritten = writer.bytesWritten();
  if (context.request.response.accepted) context.task = writer.task();
  if (writer.fileFailed()) {
    if (context.fileFailed != nullptr) context.fileFailed->store(true);
    WLOG << " [Error]: download file refused bytes near offset " << writer.nextOffset();
  }
  if (result == CURLE_WRITE_ERROR && writer.reachedRunEnd()) {
    // Not a failure: an idle worker took over the rest of this run.
    WLOG << " Request ends at segment " << (writer.task() ? writer.task()->TaskId : 0)
         << ": the rest of the run went to another worker";
  } else if (result != CURLE_OK) {
    figureError(result);
  }
  return result;
}

std::size_t CLibcurlTool::HeaderCallback(char* line, std::size_t size, std::size_t count,
                                         void* userData) {
  auto* context = static_cast<TransferContext*>(userData);
  const std::size_t bytes = size * count;
  if (context == nullptr) return bytes;
  RequestFields& request = context->request;
  ResponseFields& response = request.response;
  request.headerBytes += bytes;
  if (request.headerBytes > kMaxHeaderBytes) {
    WLOG << " HeaderCallback error3: header too long";
    return 0;
  }
  const std::string_view text = asView(line, bytes);

  const auto statusLine = headertext::splitResponses(text);
  if (!statusLine.empty()) {
    response = ResponseFields{};
    response.statusCode = statusLine.front().statusCode;
    return bytes;
  }
  if (headertext::isHeaderLine(text, "ETag")) {
    rememberValidatorLine(text, "ETag", response.etag);
    return bytes;
  }
  if (headertext::isHeaderLine(text, "Last-Modified")) {
    rememberValidatorLine(text, "Last-Modified", response.lastModified);
    return bytes;
  }

  if (headertext::isHeaderLine(text, "Content-Range")) {
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) {
      WLOG << " HeaderCallback error2: " << withoutLineEnd(text);
      return 0;
    }
    const auto total = headertext::parseLength(text.substr(slash + 1), INT64_MAX);
    if (!total || *total != request.expectedTotal) {
      WLOG << " HeaderCallback error1: " << request.expectedTotal << " != " << withoutLineEnd(text);
      return 0;
    }
    if (const auto range = headertext::parseContentRange(text.substr(sizeof("Content-Range")))) {
      response.rangeFirst = range->first;
    }
    return bytes;
  }
  if (headertext::isHeaderLine(text, "Location")) {
    response.hasLocation = true;
    return bytes;
  }
  if (headertext::isHeaderLine(text, "Content-Length")) {
    response.bodyLength =
        headertext::parseLength(text.substr(sizeof("Content-Length")), INT64_MAX).value_or(-1);
    return bytes;
  }

  const bool blankLine = text == "\r\n" || text == "\n";
  if (!blankLine) return bytes;

  // End of one response's headers: decide whether its body may be written.
  const int code = response.statusCode;
  if (code >= 100 && code < 200) return bytes;
  if (code >= 300 && code < 400 && response.hasLocation) return bytes;  // followed by libcurl
  const bool guarded = !context->ifRange.empty();
  // A 200 to If-Range says the version changed, unless it names our version (a server that
  // ignores ranges altogether); a 206 of another version comes from a server that ignores
  // If-Range. Either way the bytes on disk belong to a file that no longer exists.
  if (guarded && ((code == 200 && isOtherVersion(*context, true)) ||
                  (code == 206 && isOtherVersion(*context, false)))) {
    if (context->remoteChanged != nullptr) context->remoteChanged->store(true);
    WLOG << " HeaderCallback error7: remote file changed, HTTP " << code;
    return 0;
  }
  if (code == 206) {
    if (response.rangeFirst != request.requestedFrom) {
      WLOG << " HeaderCallback error4: range starts at " << response.rangeFirst << ", asked "
           << request.requestedFrom;
      return 0;
    }
    response.accepted = true;
    if (request.activeWriter != nullptr) {
      request.activeWriter->begin(*context, response.rangeFirst);
    }
    return bytes;
  }
  if (code == 200) {
    if (context->rangesIgnored != nullptr) context->rangesIgnored->store(true);
    const bool lengthFits = response.bodyLength < 0 || response.bodyLength == request.expectedTotal;
    if (context->streamMode && lengthFits) {
      response.accepted = true;
      if (request.activeWriter != nullptr) request.activeWriter->begin(*context, 0);
      return bytes;
    }
    WLOG << " HeaderCallback error5: range ignored by server";
    return 0;
  }
  WLOG << " HeaderCallback error6: HTTP " << code;
  return 0;
}

namespace {

// Through a long or shaped link, packets arrive one at a time, and each would wake the
// worker for a read of a packet or two (or, over TLS, for a part of a record). Ten workers
// woken that way cost several times the processor time of one event loop. A short pause
// after such a read lets the arrivals gather in the socket, so the next wake-up reads many
// at once; a full read (loopback, a fast line: the data is there already) never pauses, nor
// does a slow line, where the next arrival is far off anyway.
constexpr std::size_t kSmallRead = 8 * 1024;
constexpr std::size_t kOneRecord = 16 * 1024;
constexpr auto kBurstGap = std::chrono::milliseconds(1);
constexpr auto kSparseGap = std::chrono::milliseconds(10);
constexpr auto kGatherPause = std::chrono::milliseconds(2);
// A connection faster than this (loopback, a local network) has its data waiting already:
// a pause would only slow it.
constexpr double kFastBytesPerSecond = 32e6;

void gatherSpreadOutArrivals(TransferContext& context, std::size_t bytes) {
  RequestFields& request = context.request;
  const auto now = std::chrono::steady_clock::now();
  const auto gap = now - context.lastBody;
  context.lastBody = now;
  if (request.bodyBytes == 0) request.bodyStarted = now;
  request.bodyBytes += static_cast<std::int64_t>(bytes);
  if (gap >= kSparseGap || request.onLoop) return;
  const double seconds = std::chrono::duration<double>(now - request.bodyStarted).count();
  if (seconds > 0 && static_cast<double>(request.bodyBytes) / seconds > kFastBytesPerSecond) {
    return;
  }
  const bool fewPackets = bytes < kSmallRead;
  const bool lonelyRecord = bytes <= kOneRecord && gap >= kBurstGap;
  if (!fewPackets && !lonelyRecord) return;
  if (context.abortRequested != nullptr && context.abortRequested->load()) return;
  std::this_thread::sleep_for(kGatherPause);
  context.lastBody = std::chrono::steady_clock::now();
}

}  // namespace

std::size_t CLibcurlTool::downloadFunc(char* data, std::size_t size, std::size_t count,
                                       void* userData) {
  auto* context = static_cast<TransferContext*>(userData);
  if (context == nullptr || !context->request.response.accepted ||
      context->request.activeWriter == nullptr)
    return 0;
  RangedWriter& writer = *context->request.activeWriter;
  const std::size_t bytes = size * count;
  const std::size_t consumed = writer.write(data, bytes);
  if (consumed != bytes && writer.task() != nullptr && !writer.reachedRunEnd()) {
    logWriteError(*writer.task(), count, consumed);
  }
  if (consumed == bytes) gatherSpreadOutArrivals(*context, bytes);
  return consumed;
}

namespace {

// The log text of each libcurl code the program names; any other code is logged by number.
struct ErrorText {
  int code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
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

}  // namespace

int CLibcurlTool::figureError(int code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) {
      WLOG << entry.text;
      return 1;
    }
  }
  WLOG << " Curl Else Error: " << code;
  return 1;
}

int CLibcurlTool::perform(CURL* handle, const std::string& url) {
  if (loop_ == nullptr) return net::performRequest(handle, url);
  TransferLoop* loop = loop_;
  return net::performRequest(handle, url, [loop](CURL* h) { return loop->perform(h); });
}

int CLibcurlTool::bufferedRequest(const std::string& url, bool headersOnly, std::size_t limit,
                                  std::string& buffer, long* responseCode, bool logErrors) {
  if (!handle_) {
    if (logErrors) figureError(CURLE_FAILED_INIT);
    return CURLE_FAILED_INIT;
  }
  std::string text;
  net::BodyCollector collector{&text, limit, !headersOnly};
  net::HeaderBudget headerBudget{kMaxHeaderBytes};

  CURL* h = handle_.get();
  if (!applyCommonOptions(h, url, share_)) {
    curl_easy_reset(h);
    buffer.clear();
    if (logErrors) figureError(CURLE_FAILED_INIT);
    return CURLE_FAILED_INIT;
  }
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOBODY, headersOnly ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_HEADER, headersOnly ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &net::collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &net::countHeaderBytes);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerBudget);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, fetchConnectTimeoutMs_);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, fetchTimeoutMs_);

  auto result = static_cast<CURLcode>(perform(h, url));
  // A body cut at the caller's limit is what the caller asked for.
  if (result == CURLE_WRITE_ERROR && collector.overflowed && collector.endTransferWhenFull) {
    result = CURLE_OK;
  }
  if (responseCode != nullptr) {
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    *responseCode = code;
  }
  buffer = std::move(text);
  if (result != CURLE_OK && logErrors) figureError(result);
  return result;
}

int CLibcurlTool::probeHeaders(const std::string& url, std::string& buffer, long& responseCode) {
  return probeHeaderText(url, buffer, responseCode, kProbeTextLimit);
}

int CLibcurlTool::probeHeaderText(const std::string& url, std::string& buffer, long& responseCode,
                                  std::size_t limit) {
  return bufferedRequest(url, true, limit, buffer, &responseCode, true);
}

namespace {

struct FirstBytesProbe {
  CURL* handle = nullptr;
  std::string* headerText = nullptr;
  std::size_t textLimit = 0;
  std::size_t headerBytes = 0;
  std::string* body = nullptr;
  std::size_t bodyLimit = 0;
  bool bodyRefused = false;
};

std::size_t collectProbeHeader(char* data, std::size_t size, std::size_t count, void* userData) {
  auto* probe = static_cast<FirstBytesProbe*>(userData);
  const std::size_t bytes = size * count;
  probe->headerBytes += bytes;
  if (probe->headerBytes > kMaxHeaderBytes) return 0;
  const std::size_t room = probe->textLimit - std::min(probe->textLimit, probe->headerText->size());
  probe->headerText->append(data, std::min(room, bytes));
  return bytes;
}

// Only the part asked for is kept; a whole file (ranges ignored) or an error page is left
// unread, and the answer's headers alone say what the server offers.
std::size_t collectProbeBody(char* data, std::size_t size, std::size_t count, void* userData) {
  auto* probe = static_cast<FirstBytesProbe*>(userData);
  const std::size_t bytes = size * count;
  long code = 0;
  curl_easy_getinfo(probe->handle, CURLINFO_RESPONSE_CODE, &code);
  if (code != 206 || probe->body->size() + bytes > probe->bodyLimit) {
    probe->bodyRefused = true;
    return 0;
  }
  probe->body->append(data, bytes);
  return bytes;
}

}  // namespace

int CLibcurlTool::probeFirstBytes(const std::string& url, std::size_t count,
                                  std::string& headerText, std::string& body, std::size_t limit) {
  headerText.clear();
  body.clear();
  if (!handle_ || count == 0) {
    figureError(CURLE_FAILED_INIT);
    return CURLE_FAILED_INIT;
  }
  CURL* h = handle_.get();
  if (!applyCommonOptions(h, url, share_)) {
    curl_easy_reset(h);
    figureError(CURLE_FAILED_INIT);
    return CURLE_FAILED_INIT;
  }
  FirstBytesProbe probe{h, &headerText, limit, 0, &body, count, false};
  const std::string range = "0-" + std::to_string(count - 1);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collectProbeBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &probe);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &collectProbeHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &probe);
  // The runs that follow speak HTTP/1.1: the same version keeps this connection theirs.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, fetchConnectTimeoutMs_);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, fetchTimeoutMs_);
  auto result = static_cast<CURLcode>(perform(h, url));
  curl_easy_reset(h);
  if (probe.bodyRefused) {
    body.clear();
    if (result == CURLE_WRITE_ERROR) result = CURLE_OK;
  }
  if (result != CURLE_OK) {
    body.clear();
    figureError(result);
  }
  return result;
}

int CLibcurlTool::fetchToBuffer(const std::string& url, std::size_t limit, std::string& buffer) {
  return bufferedRequest(url, false, limit, buffer, nullptr, true);
}

int CLibcurlTool::fetchToString(const std::string& url, std::string& out, bool logErrors) {
  std::string body;
  int result = bufferedRequest(url, false, kMaxReplyBytes + 1, body, nullptr, false);
  if (result == CURLE_OK && body.size() > kMaxReplyBytes) {
    // Longer than any reply this program expects: refuse it rather than keep it.
    result = CURLE_WRITE_ERROR;
    body.resize(kMaxReplyBytes);
  }
  out = std::move(body);
  if (result != CURLE_OK && logErrors) figureError(result);
  return result;
}

int CLibcurlTool::postForm(const std::string& url, const std::string& fields, std::string& out,
                           const std::string& caFile, std::chrono::milliseconds timeout) {
  net::EasyHandle handle = net::newEasyHandle();
  if (!handle) return 2;
  CURL* h = handle.get();
  std::string reply;
  net::BodyCollector collector{&reply, kMaxReplyBytes};
  net::HeaderBudget headerBudget{kMaxHeaderBytes};
  // An extra CA file joins the shared trust: a CAINFO of its own would be replaced by it.
  if (!applyCommonOptions(h, url, nullptr, caFile)) {
    figureError(CURLE_FAILED_INIT);
    return CURLE_FAILED_INIT;
  }
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fields.size()));
  curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, fields.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &net::collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &net::countHeaderBytes);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerBudget);
  // The bound is what lets callers wait for the answer on their own thread: it must hold.
  const long totalMs = std::max(1L, static_cast<long>(timeout.count()));
  if (!net::setOption(h, CURLOPT_TIMEOUT_MS, totalMs, "CURLOPT_TIMEOUT_MS") ||
      !net::setOption(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(totalMs, kPostConnectTimeoutMs),
                      "CURLOPT_CONNECTTIMEOUT_MS")) {
    figureError(CURLE_FAILED_INIT);
    return CURLE_FAILED_INIT;
  }
  const CURLcode result = net::performRequest(h, url);
  out += reply;
  return result;
}
