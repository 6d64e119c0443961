/*
 * Puts on a libcurl easy handle what a transfer needs before it runs. The functions that set
 * options chain checked setOption calls with &&, so the first refusal stops the chain and comes
 * back as false. The base options go first and setRequestUrl after them, because it replaces the
 * redirect protocols restrictToHttp set with a list that depends on the URL's scheme.
 */
#include "net/base_options.h"

#include <cctype>

#include "net/checked_option.h"
#include "net/proxy_route.h"
#include "net/tls_trust.h"

namespace net {
namespace {

// A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
int abortWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancelled = static_cast<const std::atomic<bool>*>(flag);
  return cancelled != nullptr && cancelled->load() ? 1 : 0;
}

}  // namespace

bool restrictToHttp(CURL* handle, long maxRedirects) {
  return setOption(handle, CURLOPT_NOSIGNAL, 1L, "NOSIGNAL") &&
         setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https", "PROTOCOLS_STR") &&
         setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "REDIR_PROTOCOLS_STR") &&
         setOption(handle, CURLOPT_MAXREDIRS, maxRedirects, "MAXREDIRS");
}

bool isHttpsUrl(const std::string& url) {
  static constexpr char kHttps[] = "https://";
  if (url.size() < sizeof kHttps - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kHttps; ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kHttps[i]) return false;
  }
  return true;
}

bool setRequestUrl(CURL* handle, const std::string& url) {
  return setOption(handle, CURLOPT_URL, url.c_str(), "URL") &&
         setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, isHttpsUrl(url) ? "https" : "http,https",
                   "REDIR_PROTOCOLS_STR") &&
         applyProxyFor(handle, url);
}

bool applyBaseOptions(CURL* handle, long maxRedirects) {
  return restrictToHttp(handle, maxRedirects) && applyTlsSettings(handle);
}

bool applyBaseOptions(CURL* handle, long maxRedirects, const std::string& extraBundle) {
  return restrictToHttp(handle, maxRedirects) && applyTlsSettings(handle, extraBundle);
}

bool watchCancelFlag(CURL* handle, const std::atomic<bool>* cancelled) {
  // NOPROGRESS is on by default, and libcurl would then not call the function.
  return setOption(handle, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled, "XFERINFOFUNCTION") &&
         setOption(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancelled),
                   "XFERINFODATA") &&
         setOption(handle, CURLOPT_NOPROGRESS, 0L, "NOPROGRESS");
}

}  // namespace net
