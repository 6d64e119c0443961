#include "telemetry/transport/get_client.h"

#include "net/base_options.h"
#include "net/body_collector.h"
#include "net/curl_handles.h"
#include "net/proxy_route.h"

namespace {

constexpr long kGetRedirectLimit = 10;

constexpr const char* kUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";

bool configure(CURL* h, const std::string& url, const GetClientSettings& settings,
               curl_slist* headers, net::BodyCollector* sink, const std::atomic<bool>* cancelled) {
  // Rounds up to the whole seconds that CURLOPT_LOW_SPEED_TIME counts in: 1500 ms gives 2499 /
  // 1000 = 2. Zero or less becomes 1, since 0 would turn the stall check off.
  const long receiveSeconds =
      settings.receiveTimeoutMs <= 0 ? 1L : (settings.receiveTimeoutMs + 999) / 1000;
  return net::applyBaseOptions(h, kGetRedirectLimit) && net::watchCancelFlag(h, cancelled) &&
         net::setRequestUrl(h, url) && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate") == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, receiveSeconds) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, net::collectBody) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_WRITEDATA, sink) == CURLE_OK;
}

}  // namespace

int httpGet(const std::string& url, std::string& out, const GetClientSettings& settings,
            const std::atomic<bool>* cancelled) {
  if (cancelled != nullptr && cancelled->load()) return -1;
  net::EasyHandle handle = net::newEasyHandle();
  if (!handle) return -1;
  net::HeaderList headers;
  if (!net::appendHeader(headers, "Accept: */*") ||
      !net::appendHeader(headers, "Accept-Language: zh-cn")) {
    return -1;
  }
  std::string body;
  net::BodyCollector sink{&body, settings.responseLimitBytes};
  if (!configure(handle.get(), url, settings, headers.get(), &sink, cancelled)) return -1;
  if (net::performRequest(handle.get(), url, true) != CURLE_OK) return -1;
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return -1;
  out += body;
  return 0;
}
