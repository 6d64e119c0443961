/*
 * Sends POST requests over one handle that is set up on first use and then kept. setProxy and post
 * both go through initialise, so callers need not call it first. Lasting options are set there,
 * while post sets what changes with each request. The response and status belong to the object and
 * are overwritten by the next post, so they must be read before it.
 */
#include "telemetry/transport/post_client.h"

#include "net/base_options.h"
#include "net/checked_option.h"
#include "telemetry/transport/transport_error_log.h"

namespace {

constexpr long kPostRedirectLimit = 10;

}  // namespace

PostClient::PostClient(PostClientSettings settings, const std::atomic<bool>* cancelled)
    : settings_(std::move(settings)), cancelled_(cancelled) {
  // The sink points at a member, and libcurl is later given the sink's own address, so the object
  // must stay where it was built.
  sink_.text = &response_;
  sink_.limit = settings_.responseLimitBytes;
}

// Each format passed here carries one %d for the libcurl code.
void PostClient::logError(const char* format, int code) const {
  transporterrorlog::append(settings_.errorLogFolder, transporterrorlog::withCode(format, code));
}

bool PostClient::initialise() {
  if (initialised_) return true;
  // A failure further down keeps the handle but leaves initialised_ false, so the next call sets
  // all the options again on the same handle.
  if (!handle_) handle_ = net::newEasyHandle();
  if (!handle_) {
    transporterrorlog::append(settings_.errorLogFolder, "Failed to create CURL connection\n");
    return false;
  }
  CURL* h = handle_.get();
  // An empty name still turns the cookie engine on, without a file.
  if (curl_easy_setopt(h, CURLOPT_COOKIEFILE, settings_.cookieFile.c_str()) != CURLE_OK ||
      (!settings_.cookieFile.empty() &&
       curl_easy_setopt(h, CURLOPT_COOKIEJAR, settings_.cookieFile.c_str()) != CURLE_OK)) {
    return false;
  }
  if (!net::applyBaseOptions(h, kPostRedirectLimit)) return false;
  // An empty string offers every encoding this libcurl was built with and decodes the answer; null
  // would turn that off.
  if (curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "") != CURLE_OK) return false;
  CURLcode code = curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
  if (code != CURLE_OK) {
    logError("Failed to set connection time out [%d]\n", code);
    return false;
  }
  code = curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings_.totalTimeoutMs);
  if (code != CURLE_OK) {
    logError("Failed to set time out [%d]\n", code);
    return false;
  }
  code = curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, net::collectBody);
  if (code != CURLE_OK) {
    logError("Failed to set CURLOPT_WRITEFUNCTION [%d]\n", code);
    return false;
  }
  code = curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink_);
  if (code != CURLE_OK) {
    logError("Failed to set CURLOPT_WRITEDATA [%d]\n", code);
    return false;
  }
  code = curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  if (code != CURLE_OK) {
    logError("Failed to CURLOPT_FOLLOWLOCATION [%d]\n", code);
    return false;
  }
  if (!net::watchCancelFlag(h, cancelled_)) return false;
  initialised_ = true;
  return true;
}

bool PostClient::setProxy(const std::string& proxy) {
  if (!initialise()) return false;
  // Null and "" differ for libcurl: null restores the default, where proxy environment variables
  // count, while "" would switch proxies off. The choice stays on the handle for later posts.
  return net::setOption(handle_.get(), CURLOPT_PROXY, proxy.empty() ? nullptr : proxy.c_str(),
                        "PROXY");
}

CURLcode PostClient::post(const std::string& url, const std::string& header,
                          const std::string& body) {
  // This value stands until a transfer has run, so after an earlier return only the returned code
  // shows the failure.
  status_ = 200;
  response_.clear();
  sink_.overflowed = false;
  if (!initialise()) return CURLE_FAILED_INIT;
  CURL* h = handle_.get();
  errorBuffer_[0] = '\0';
  CURLcode code = curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
  if (code != CURLE_OK) {
    logError("Failed to set error buffer [%d]\n", code);
    return code;
  }
  if (!net::setRequestUrl(h, url)) return CURLE_FAILED_INIT;
  net::HeaderList headers;
  if (!header.empty()) headers.reset(curl_slist_append(nullptr, header.c_str()));
  // Set on each call, also with a null list, which means no extra header.
  code = curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (code != CURLE_OK) {
    logError("Failed to set CURLOPT_HTTPHEADER [%d]\n", code);
    return code;
  }
  code = curl_easy_setopt(h, CURLOPT_POST, 1L);
  if (code != CURLE_OK) {
    logError("Failed to set CURLOPT_POST [%d]\n", code);
    return code;
  }
  // The explicit size lets a body containing zero bytes go out whole. CURLOPT_POSTFIELDS does not
  // copy, so body must stay unchanged until the transfer ends.
  code = curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  if (code != CURLE_OK) {
    logError("Failed to set CURLOPT_POSTFIELDS [%d]\n", code);
    return code;
  }
  code = curl_easy_perform(h);
  // Stays 0 when no answer arrived. It is stored before the result is checked, so status() is also
  // updated by a failed transfer.
  long responseCode = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &responseCode);
  status_ = responseCode;
  // The header list dies with this call; the handle must not keep pointing at it.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  if (code != CURLE_OK) {
    logError("Failed to perform request [%d]\n", code);
    return code;
  }
  return CURLE_OK;
}
