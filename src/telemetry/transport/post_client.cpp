#include "telemetry/transport/post_client.h"

#include <memory>
#include <optional>
#include <string_view>

#include "net/base_options.h"
#include "net/checked_option.h"
#include "net/proxy_route.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "telemetry/transport/transport_error_log.h"

namespace {

constexpr long kPostRedirectLimit = 10;
constexpr std::size_t kCookieFileLimit = 1024 * 1024;
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

struct CookieListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

PostClient::PostClient(PostClientSettings settings, const std::atomic<bool>* cancelled)
    : settings_(std::move(settings)), cancelled_(cancelled) {
  // The sink points at a member, and libcurl is later given the sink's own address, so the object
  // must stay where it was built.
  sink_.text = &response_;
  sink_.limit = settings_.responseLimitBytes;
}

PostClient::~PostClient() {
  saveCookies();
}

void PostClient::loadCookies() {
  if (settings_.cookieFile.empty() || !handle_) return;
  // Only a file of ours, never through a link or from a pipe; anything else is no cookies.
  const std::optional<std::string> text =
      platform::readTrustedFileStart(settings_.cookieFile, kCookieFileLimit);
  if (!text) return;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '#' && line.rfind(kHttpOnlyPrefix, 0) != 0) continue;
    curl_easy_setopt(handle_.get(), CURLOPT_COOKIELIST, line.c_str());
  }
}

void PostClient::saveCookies() {
  if (settings_.cookieFile.empty() || !handle_ || !initialised_) return;
  curl_slist* raw = nullptr;
  if (curl_easy_getinfo(handle_.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) return;
  const std::unique_ptr<curl_slist, CookieListFree> list(raw);
  if (!list) return;  // no cookies: no file is made
  std::string text = "# Netscape HTTP Cookie File\n";
  for (const curl_slist* item = list.get(); item != nullptr; item = item->next) {
    if (item->data != nullptr) text.append(item->data).push_back('\n');
  }
  // A new file renamed over the name: a link planted there is replaced, never followed.
  platform::writeFileAtomically(settings_.cookieFile, text);
}

// Each format passed here carries one %d for the libcurl code.
void PostClient::logError(const char* format, int code) const {
  transporterrorlog::append(settings_.errorLogFolder, transporterrorlog::withCode(format, code));
}

bool PostClient::initialise() {
  if (initialised_) return true;
  if (!handle_) handle_ = net::newEasyHandle();
  if (!handle_) {
    transporterrorlog::append(settings_.errorLogFolder, "Failed to create CURL connection\n");
    return false;
  }
  CURL* h = handle_.get();
  // An empty name turns the cookie engine on without a file; ours is loaded by hand.
  if (curl_easy_setopt(h, CURLOPT_COOKIEFILE, "") != CURLE_OK) return false;
  loadCookies();
  if (!net::applyBaseOptions(h, kPostRedirectLimit)) return false;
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
  proxy_ = proxy;
  return true;
}

CURLcode PostClient::post(const std::string& url, const std::string& header,
                          const std::string& body) {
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
  // The proxy file names the proxy of these requests; without it, the user's settings decide.
  if (!proxy_.empty() && !net::setOption(h, CURLOPT_PROXY, proxy_.c_str(), "PROXY")) {
    return CURLE_FAILED_INIT;
  }
  net::HeaderList headers;
  if (!header.empty()) headers.reset(curl_slist_append(nullptr, header.c_str()));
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
  code = curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  if (code != CURLE_OK) {
    logError("Failed to set CURLOPT_POSTFIELDS [%d]\n", code);
    return code;
  }
  code = proxy_.empty() ? net::performRequest(h, url, true) : curl_easy_perform(h);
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
