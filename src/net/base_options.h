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

// Ends a transfer in progress once *cancelled is true. The flag must outlive the handle's
// transfers; null never cancels.
bool watchCancelFlag(CURL* handle, const std::atomic<bool>* cancelled);

}  // namespace net
