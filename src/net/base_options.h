// The options every transfer of the program starts from: HTTP and HTTPS only (redirects
// included), a bounded redirect chain, no signals, and verified TLS with the process's trust.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <string>

namespace net {

// Every setting checked; false (logged) when libcurl refused one: the handle must then not
// perform. maxRedirects bounds a redirect chain the caller lets libcurl follow.
bool applyBaseOptions(CURL* handle, long maxRedirects);
// The same trusting extraBundle (a PEM file) besides the process's trust.
bool applyBaseOptions(CURL* handle, long maxRedirects, const std::string& extraBundle);

// Only http and https, also after redirects; no signals (transfers run on many threads).
bool restrictToHttp(CURL* handle, long maxRedirects);

// The request's URL, set after the base options. A transfer that starts on https follows
// redirects to https only: a server, or anyone on the way to the next hop, must not turn
// it into plain http. The proxy for the URL (net/proxy_route.h) is applied with it.
bool setRequestUrl(CURL* handle, const std::string& url);
// True when url is https (scheme compared without regard to case).
bool isHttpsUrl(const std::string& url);

// Ends a transfer in progress once *cancelled is true. The flag must outlive the handle's
// transfers; null never cancels.
bool watchCancelFlag(CURL* handle, const std::atomic<bool>* cancelled);

}  // namespace net
