// The transport's GET client: a fresh libcurl handle per request with the request headers of
// a plain browser fetch, gzip/deflate decoding, the user's proxy settings and a capped body.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

struct GetClientSettings {
  long connectTimeoutMs = 6000;
  // A transfer that receives nothing for this long ends (granularity one second).
  long receiveTimeoutMs = 6000;
  long totalTimeoutMs = 30000;
  std::size_t responseLimitBytes = 1024 * 1024;
};

// Appends the body of a status-200 answer to out and returns 0; -1 otherwise (out unchanged).
int httpGet(const std::string& url, std::string& out, const GetClientSettings& settings,
            const std::atomic<bool>* cancelled);
