// The transport's POST client: one libcurl handle per transport object, reused for every
// hit, with the cookie file "cloud", verified TLS, fixed time-outs and a capped response.
// Not thread-safe: the owner serialises requests.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "net/body_collector.h"
#include "net/curl_handles.h"

struct PostClientSettings {
  std::string cookieFile;      // cookie jar and cookie file; empty: cookies in memory only
  std::string errorLogFolder;  // folder holding "Logs/.log"; empty: no error file
  long connectTimeoutMs = 15000;
  long totalTimeoutMs = 20000;
  std::size_t responseLimitBytes = 1024 * 1024;
};

class PostClient {
 public:
  // cancelled may be null; when set, transfers in progress end at once.
  PostClient(PostClientSettings settings, const std::atomic<bool>* cancelled);
  // Writes the cookies back to the cookie file.
  ~PostClient();

  // Sets the handle up once; false (with an error line) when an option fails.
  bool initialise();
  bool initialised() const { return initialised_; }

  // Proxy for the next requests; empty returns to the user's proxy settings. False (logged) when it
  // could not be set: the request must then not go out, it would bypass the proxy asked for.
  bool setProxy(const std::string& proxy);

  // POSTs body to url with one extra header line (none when empty). Returns the libcurl code.
  CURLcode post(const std::string& url, const std::string& header, const std::string& body);

  long status() const { return status_; }
  const std::string& response() const { return response_; }

  PostClient(const PostClient&) = delete;
  PostClient& operator=(const PostClient&) = delete;

 private:
  void logError(const char* format, int code) const;
  // The cookie file is read and written here, not by libcurl, which would open (and create)
  // it through a link planted at its name.
  void loadCookies();
  void saveCookies();

  PostClientSettings settings_;
  const std::atomic<bool>* cancelled_;
  net::EasyHandle handle_;
  net::BodyCollector sink_;
  std::string response_;
  long status_ = 200;
  std::string proxy_;  // from the proxy file; empty: the user's settings
  bool initialised_ = false;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};
