// What every libcurl transfer of the transport shares: one global initialisation, owning
// handle types, a response body that stops growing at a limit, and a cancel flag that ends a
// transfer in progress.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace curltransfer {

// Safe to call from any thread, any number of times.
void ensureGlobalInit();

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

// Receives a response body; a body longer than limit fails the transfer (write error) so a
// server that never stops cannot grow memory.
struct BodySink {
  std::string* text = nullptr;
  std::size_t limit = 0;
  bool overflowed = false;
};
// CURLOPT_WRITEFUNCTION for a BodySink passed as CURLOPT_WRITEDATA.
std::size_t appendToSink(char* data, std::size_t size, std::size_t count, void* sink);

// Installs the progress callback that aborts the transfer once *cancelled is true. The flag
// must outlive the handle's transfers.
CURLcode watchCancelFlag(CURL* handle, const std::atomic<bool>* cancelled);

// Only http and https, also after redirects; no signals (transfers run on many threads).
CURLcode restrictToHttp(CURL* handle);

}  // namespace curltransfer
