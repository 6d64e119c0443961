// The program's HTTP client: one libcurl easy handle and the request shapes built on it
// (ranged download into the shared file, header probe, page fetches, form post).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_task.h"
#include "download/ranged_writer.h"
#include "net/curl_handles.h"

typedef void CURL;
typedef void CURLSH;
class TransferLoop;

// What one response of a request has said. A request may see several responses (an interim
// answer, a redirect); each status line starts these afresh.
struct ResponseFields {
  int statusCode = 0;
  bool hasLocation = false;
  std::int64_t rangeFirst = -1;
  std::int64_t bodyLength = -1;
  bool accepted = false;  // its body goes into the file
  std::string etag;
  std::string lastModified;
};

// The state of one ranged request, set afresh by the tool when the request starts.
struct RequestFields {
  std::int64_t expectedTotal = 0;
  std::int64_t requestedFrom = 0;
  std::size_t headerBytes = 0;  // of all its responses
  RangedWriter* activeWriter = nullptr;
  std::int64_t bytesWritten = 0;  // body bytes this request put into the file
  std::chrono::steady_clock::time_point bodyStarted{};
  std::int64_t bodyBytes = 0;
  // Driven by a transfer loop: its callbacks must never sleep (the loop serves others).
  bool onLoop = false;
  ResponseFields response;  // the response being received
};

// What a ranged transfer needs from its caller (the worker), and what the tool sets while it
// runs. The write target is set by the caller; after the transfer its task is the one the
// last body byte belonged to (it moves on in stream mode).
struct TransferContext : RangedWriteTarget {
  // Given by the caller.
  // The caller's writer, kept across transfers with its buffer; without one the transfer
  // uses a writer of its own.
  RangedWriter* writer = nullptr;
  // Raised when a server ignored the range of a request.
  std::atomic<bool>* rangesIgnored = nullptr;
  // Ends the transfer early when the download is being stopped.
  const std::atomic<bool>* abortRequested = nullptr;
  // Validator of the file version being fetched, sent as If-Range; empty: none known.
  std::string ifRange;
  // Raised when an answer shows that the remote file is no longer that version.
  std::atomic<bool>* remoteChanged = nullptr;
  // Raised when the download file refused bytes (disk full, I/O error).
  std::atomic<bool>* fileFailed = nullptr;

  // Set by the tool: the request under way, or the last one once it has ended.
  RequestFields request;
  // When the last body bytes came, across requests (for the pause that lets spread-out
  // arrivals gather).
  std::chrono::steady_clock::time_point lastBody{};
};

class CLibcurlTool {
 public:
  static constexpr std::size_t kProbeTextLimit = 2000;
  static constexpr long kDefaultFetchConnectTimeoutMs = 5000;
  static constexpr long kDefaultFetchTimeoutMs = 15000;

  CLibcurlTool();
  // A tool whose easy handle could not be made (as when curl_easy_init fails).
  struct WithoutHandle {};
  explicit CLibcurlTool(WithoutHandle);
  ~CLibcurlTool();
  CLibcurlTool(const CLibcurlTool&) = delete;
  CLibcurlTool& operator=(const CLibcurlTool&) = delete;

  // Ranged GET of bytes from..to written into the shared file at their own offsets.
  int httpDownloadContent(const std::string& url, std::int64_t from, std::int64_t to,
                          std::int64_t expectedTotal, TransferContext& context);
  static std::size_t downloadFunc(char* data, std::size_t size, std::size_t count, void* context);
  static std::size_t HeaderCallback(char* line, std::size_t size, std::size_t count, void* context);
  static int figureError(int code);

  // Header-only request: the header text of every response of the redirect chain (at most
  // 2000 bytes kept) and the final HTTP code.
  int probeHeaders(const std::string& url, std::string& buffer, long& responseCode);
  // The same with a larger text limit, for the engine's own length probe.
  int probeHeaderText(const std::string& url, std::string& buffer, long& responseCode,
                      std::size_t limit);
  // Ranged GET of the file's first `count` bytes: the header text of every response (at
  // most `limit` bytes kept) and, when the final answer is a 206 of no more than `count`
  // bytes, its body. Any other answer's body is not read (the transfer ends after its
  // headers), and `body` stays empty.
  int probeFirstBytes(const std::string& url, std::size_t count, std::string& headerText,
                      std::string& body, std::size_t limit);
  // GET whose body (at most limit bytes kept) lands in buffer.
  int fetchToBuffer(const std::string& url, std::size_t limit, std::string& buffer);
  // GET whose body replaces out.
  int fetchToString(const std::string& url, std::string& out, bool logErrors);
  // Form POST on its own handle, ended after timeout whatever the peer does (at most 8 s of it
  // to connect); its reply is appended to out. 2 when no handle was made.
  static constexpr std::chrono::milliseconds kDefaultPostTimeout{10000};
  static int postForm(const std::string& url, const std::string& fields, std::string& out,
                      const std::string& caFile,
                      std::chrono::milliseconds timeout = kDefaultPostTimeout);

  // Bounds for probeHeaders, fetchToBuffer and fetchToString.
  void setFetchTimeouts(long connectMs, long totalMs);
  // Bounds for the ranged GET (the defaults are 3 s to connect, 10 s without a byte).
  void setTransferTimeouts(long connectMs, long totalMs);

  static const char* userAgentHeader();

  // TLS sessions and names shared with the other handles of a download (null: none). The
  // share must outlive this tool.
  void setShare(CURLSH* share) { share_ = share; }
  // The loop that carries this tool's transfers (null: curl_easy_perform on the caller's
  // thread). It must outlive this tool.
  void setLoop(TransferLoop* loop) { loop_ = loop; }

 private:
  int bufferedRequest(const std::string& url, bool headersOnly, std::size_t limit,
                      std::string& buffer, long* responseCode, bool logErrors);
  // The request on the handle, through the proxy route and the loop when there is one.
  int perform(CURL* handle, const std::string& url);

  net::EasyHandle handle_;
  CURLSH* share_ = nullptr;
  TransferLoop* loop_ = nullptr;
  long fetchConnectTimeoutMs_ = kDefaultFetchConnectTimeoutMs;
  long fetchTimeoutMs_ = kDefaultFetchTimeoutMs;
  long transferConnectTimeoutMs_ = 3000;
  long transferTimeoutMs_ = 10000;
};
