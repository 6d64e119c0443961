#include "download/transfer_loop.h"

#include <algorithm>
#include <chrono>

#include "log/log.h"
#include "net/curl_handles.h"

namespace {

// Longest wait without a look at the transfers (libcurl's own timers may ask for less).
constexpr int kLongestWaitMs = 100;
// Ten workers' connections plus the ones a stolen run and the probe leave behind.
constexpr long kCachedConnections = 32;
// Through a long or shaped link, packets arrive spread out, and a wake-up for each would
// read a packet or two. When a pass brought less than this, a short pause lets the arrivals
// on every connection gather in their sockets, so the next pass reads many at once. A pass
// that brought more (loopback, a fast line) goes straight on: the data is waiting anyway.
constexpr std::int64_t kBusyPassBytes = 1024 * 1024;
constexpr auto kGatherPause = std::chrono::milliseconds(2);

}  // namespace

TransferLoop::TransferLoop() {
  net::ensureGlobalInit();
  multi_ = curl_multi_init();
  if (multi_ == nullptr) {
    WLOG << " [Error]: no transfer loop, each worker drives its own transfer";
    return;
  }
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kCachedConnections);
  thread_ = std::thread([this] { run(); });
}

TransferLoop::~TransferLoop() {
  if (multi_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  if (thread_.joinable()) thread_.join();
  curl_multi_cleanup(multi_);
}

CURLcode TransferLoop::perform(CURL* handle) {
  if (multi_ == nullptr) return curl_easy_perform(handle);
  Transfer transfer;
  transfer.handle = handle;
  std::unique_lock<std::mutex> lock(mutex_);
  incoming_.push_back(&transfer);
  curl_multi_wakeup(multi_);
  doneCondition_.wait(lock, [&transfer] { return transfer.done; });
  return transfer.result;
}

void TransferLoop::finish(Transfer* transfer, CURLcode result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transfer->result = result;
    transfer->done = true;
  }
  doneCondition_.notify_all();
}

bool TransferLoop::takeNewTransfers() {
  std::vector<Transfer*> added;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ && incoming_.empty() && running_.empty()) return false;
    added.swap(incoming_);
  }
  for (Transfer* transfer : added) {
    const CURLMcode code = curl_multi_add_handle(multi_, transfer->handle);
    if (code != CURLM_OK) {
      WLOG << " [Error]: transfer loop refused a transfer: " << curl_multi_strerror(code);
      finish(transfer, CURLE_FAILED_INIT);
      continue;
    }
    running_.push_back(transfer);
  }
  return true;
}

void TransferLoop::finishEndedTransfers() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* handle = message->easy_handle;
    const CURLcode result = message->data.result;
    const auto position = std::find_if(running_.begin(), running_.end(),
                                       [handle](const Transfer* t) { return t->handle == handle; });
    // The connection stays in the loop's cache for the next request.
    curl_multi_remove_handle(multi_, handle);
    if (position == running_.end()) continue;
    Transfer* transfer = *position;
    running_.erase(position);
    finish(transfer, result);
  }
}

std::int64_t TransferLoop::newlyReceived() {
  std::int64_t total = 0;
  for (Transfer* transfer : running_) {
    curl_off_t received = 0;
    if (curl_easy_getinfo(transfer->handle, CURLINFO_SIZE_DOWNLOAD_T, &received) != CURLE_OK) {
      continue;
    }
    total += static_cast<std::int64_t>(std::max<curl_off_t>(0, received - transfer->received));
    transfer->received = received;
  }
  return total;
}

void TransferLoop::run() {
  while (takeNewTransfers()) {
    int running = 0;
    curl_multi_perform(multi_, &running);
    const std::int64_t received = newlyReceived();
    finishEndedTransfers();
    if (received > 0 && received < kBusyPassBytes) std::this_thread::sleep_for(kGatherPause);
    curl_multi_poll(multi_, nullptr, 0, kLongestWaitMs, nullptr);
  }
}
