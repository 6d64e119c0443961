/*
 * Creates libcurl handles, running the global initialisation once before the first easy handle.
 */
#include "net/curl_handles.h"

#include <mutex>

namespace net {

void ensureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

EasyHandle newEasyHandle() {
  ensureGlobalInit();
  return EasyHandle(curl_easy_init());
}

UrlHandle newUrlHandle() {
  return UrlHandle(curl_url());
}

bool appendHeader(HeaderList& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;
  // Appending to a non-empty list returns the same head; resetting to it would free the list still
  // owned.
  if (!list) list.reset(grown);
  return true;
}

}  // namespace net
