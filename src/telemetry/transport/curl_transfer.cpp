/*
 * Supplies the callbacks and option setters that a libcurl handle needs before a transfer. Both
 * callbacks stop a transfer through their return value: the progress one returns nonzero, the
 * write one fewer bytes than it was given. The setters stop at the first option that fails and
 * return its code.
 */
#include "telemetry/transport/curl_transfer.h"

#include <mutex>

namespace curltransfer {
namespace {

int abortWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancelled = static_cast<const std::atomic<bool>*>(flag);
  return cancelled != nullptr && cancelled->load() ? 1 : 0;
}

}  // namespace

void ensureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t appendToSink(char* data, std::size_t size, std::size_t count, void* sinkPointer) {
  auto* sink = static_cast<BodySink*>(sinkPointer);
  const std::size_t bytes = size * count;
  // A chunk is stored whole or not at all: with limit 10 and 8 bytes held, 3 more would make 11,
  // so the text stays at 8 bytes.
  if (sink->text->size() + bytes > sink->limit) {
    sink->overflowed = true;
    return 0;
  }
  sink->text->append(data, bytes);
  return bytes;
}

CURLcode watchCancelFlag(CURL* handle, const std::atomic<bool>* cancelled) {
  CURLcode code = curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
  if (code == CURLE_OK) {
    code =
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancelled));
  }
  // Progress callbacks are off by default in libcurl; without this line the flag would not be read
  // during a transfer.
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  return code;
}

CURLcode restrictToHttp(CURL* handle) {
  CURLcode code = curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  if (code == CURLE_OK) {
    code = curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  return code;
}

}  // namespace curltransfer
