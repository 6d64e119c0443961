// One thread and one libcurl multi handle that carry the transfers of a download's workers.
// With a thread per connection, each worker woke for every few packets of its own socket;
// here one wake-up serves every connection that has data. The connections live in the
// loop's one cache, so the one the length probe opened serves the next request.
#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class TransferLoop {
 public:
  TransferLoop();
  // Waits for transfers still under way (their callers end them), then ends the thread.
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // Runs the transfer set up on `handle` on the loop's thread (its callbacks run there) and
  // returns its result when it has ended. The caller must not touch the handle meanwhile.
  // Without a multi handle (libcurl could not make one) the transfer runs on the caller's
  // thread.
  CURLcode perform(CURL* handle);

 private:
  struct Transfer {
    CURL* handle = nullptr;
    CURLcode result = CURLE_OK;
    bool done = false;
    curl_off_t received = 0;  // body bytes seen by the loop so far
  };

  void run();
  // Moves the newly asked-for transfers into the multi handle; false once the loop may end.
  bool takeNewTransfers();
  void finishEndedTransfers();
  void finish(Transfer* transfer, CURLcode result);
  // Body bytes all running transfers received since the last look.
  std::int64_t newlyReceived();

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::condition_variable doneCondition_;
  std::vector<Transfer*> incoming_;  // under mutex_
  bool stopping_ = false;            // under mutex_
  std::vector<Transfer*> running_;   // the loop's thread only
  std::thread thread_;
};
