// Owning libcurl handles and the one global initialisation they need.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace net {

// Safe to call from any thread, any number of times; every handle maker calls it.
void ensureGlobalInit();

// OpenSSL frees its global state in an exit handler of its own unless told otherwise at its
// first use, while threads the program does not join may still be in a TLS handshake: the
// program calls this before anything else, and ensureGlobalInit calls it first too.
void keepTlsStateThroughExit();

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

// Text libcurl allocated (curl_url_get, curl_easy_escape ...).
struct TextCleanup {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, TextCleanup>;

// What the handles of one download share: TLS sessions (a worker resumes the session the
// probe or another worker negotiated, one round trip less) and resolved names. Connections
// stay with their easy handle: libcurl does not support one connection cache shared by
// handles on several threads.
class ShareHandle {
 public:
  ShareHandle();
  ~ShareHandle();
  ShareHandle(const ShareHandle&) = delete;
  ShareHandle& operator=(const ShareHandle&) = delete;
  // Null when libcurl could not make one: the handles then share nothing.
  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::mutex locks_[CURL_LOCK_DATA_LAST];
};

// A new easy handle after the global initialisation; null when libcurl could not make one.
EasyHandle newEasyHandle();

// A new URL handle; null when out of memory.
UrlHandle newUrlHandle();

// Adds a header line to list (starting it when empty); false, list unchanged, when out of memory.
bool appendHeader(HeaderList& list, const char* line);

}  // namespace net
