/*
 * Makes libcurl handles and the object through which they share TLS sessions and resolved names.
 * newEasyHandle and the ShareHandle constructor run the global initialisation first, which happens
 * once for the process. A ShareHandle gives libcurl its own address as user data, so that the
 * static lock callbacks find its mutexes.
 */
#include "net/curl_handles.h"

#include <openssl/crypto.h>

#include <mutex>

namespace net {

void ensureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Has to precede curl_global_init, which may start OpenSSL: the first initialisation decides
    // about the exit handler.
    keepTlsStateThroughExit();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

void keepTlsStateThroughExit() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

ShareHandle::ShareHandle() {
  ensureGlobalInit();
  share_ = curl_share_init();
  if (share_ == nullptr) return;
  const bool ready =
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ShareHandle::lock) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ShareHandle::unlock) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
  // A share that took only some settings is dropped whole.
  if (!ready) {
    curl_share_cleanup(share_);
    share_ = nullptr;
  }
}

ShareHandle::~ShareHandle() {
  if (share_ != nullptr) curl_share_cleanup(share_);
}

void ShareHandle::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<ShareHandle*>(self)->locks_[data].lock();
}

void ShareHandle::unlock(CURL*, curl_lock_data data, void* self) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
    static_cast<ShareHandle*>(self)->locks_[data].unlock();
  }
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
  // For a list that has a head, the append returns that same head; resetting to it would free the
  // list.
  if (!list) list.reset(grown);
  return true;
}

}  // namespace net
