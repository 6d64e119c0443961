#include "telemetry/transport/get_client.h"

#include "config/curl_tls.h"
#include "telemetry/transport/curl_transfer.h"

namespace {

constexpr const char* kUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";

bool configure(CURL* h, const std::string& url, const GetClientSettings& settings,
               curl_slist* headers, curltransfer::BodySink* sink,
               const std::atomic<bool>* cancelled) {
  const long receiveSeconds =
      settings.receiveTimeoutMs <= 0 ? 1L : (settings.receiveTimeoutMs + 999) / 1000;
  return curltls::applyTlsSettings(h) &&
         curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate") == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, receiveSeconds) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, curltransfer::appendToSink) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_WRITEDATA, sink) == CURLE_OK &&
         curltransfer::restrictToHttp(h) == CURLE_OK &&
         curltransfer::watchCancelFlag(h, cancelled) == CURLE_OK;
}

}  // namespace

int httpGet(const std::string& url, std::string& out, const GetClientSettings& settings,
            const std::atomic<bool>* cancelled) {
  if (cancelled != nullptr && cancelled->load()) return -1;
  curltransfer::ensureGlobalInit();
  curltransfer::EasyHandle handle(curl_easy_init());
  if (!handle) return -1;
  curltransfer::HeaderList headers(curl_slist_append(nullptr, "Accept: */*"));
  if (!headers) return -1;
  if (curl_slist_append(headers.get(), "Accept-Language: zh-cn") == nullptr) return -1;
  std::string body;
  curltransfer::BodySink sink{&body, settings.responseLimitBytes, false};
  if (!configure(handle.get(), url, settings, headers.get(), &sink, cancelled)) return -1;
  if (curl_easy_perform(handle.get()) != CURLE_OK) return -1;
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return -1;
  out += body;
  return 0;
}
