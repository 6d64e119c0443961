#include "telemetry/transport/export_functions.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "telemetry/privacy/usage_consent.h"
#include "telemetry/transport/web_log.h"

namespace {

constexpr int kUsageLogIdentityAttempts = 3;
// Entries waiting beyond this are dropped, as a failed entry is: a host that calls faster
// than the service answers must not grow without bound.
constexpr std::size_t kMaxPendingUsageLogs = 256;

struct UsageLogRequest {
  int opId = 0;
  int softwareId = 0;
  int languageId = 0;
  int siteId = 0;
};

void sendUsageLog(WebLog& transport, const UsageLogRequest& request) {
  for (int attempt = 0; attempt < kUsageLogIdentityAttempts; ++attempt) {
    const char* guid = nullptr;
    const char* userId = nullptr;
    if (transport.GetUserId(&guid, &userId) == 0 && guid != nullptr && guid[0] != '\0') break;
  }
  transport.AddUserLog(request.opId, 1, "", request.softwareId, request.languageId, request.siteId,
                       "", "", 0, 0);
}

// Sends NSISLog entries one after another on one background thread with one transport. The
// thread ends once nothing is waiting; the next entry reaps it and starts a new one, so a
// long-lived host that calls a million times holds at most one thread, one transport and a
// bounded queue. When the library is unloaded or the process ends, the request in progress
// is cancelled and the thread joined, so no thread runs code that is about to go away.
class UsageLogWorker {
 public:
  UsageLogWorker() = default;
  UsageLogWorker(const UsageLogWorker&) = delete;
  UsageLogWorker& operator=(const UsageLogWorker&) = delete;

  ~UsageLogWorker() {
    std::thread last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      pending_.clear();
      if (transport_ != nullptr) transport_->cancelRequests();
      last = std::move(thread_);
    }
    if (last.joinable()) last.join();
  }

  // Queues one entry; throws when no thread can be started.
  void submit(const UsageLogRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || pending_.size() >= kMaxPendingUsageLogs) return;
    pending_.push_back(request);
    if (running_) return;
    // The previous thread has left its loop (it needs the lock no more): reap it.
    if (thread_.joinable()) thread_.join();
    try {
      thread_ = std::thread(&UsageLogWorker::drain, this);
    } catch (...) {
      pending_.pop_back();
      throw;
    }
    running_ = true;
  }

 private:
  void drain() {
    std::unique_ptr<WebLog> transport;
    try {
      transport = std::make_unique<WebLog>();
    } catch (...) {
      // No transport: the waiting entries are lost, as failed entries are.
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      transport_ = transport.get();
    }
    for (;;) {
      UsageLogRequest request;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || pending_.empty() || transport_ == nullptr) {
          pending_.clear();
          transport_ = nullptr;
          running_ = false;
          break;
        }
        request = pending_.front();
        pending_.pop_front();
      }
      try {
        sendUsageLog(*transport, request);
      } catch (...) {
        // A failed entry is lost; the next one is tried.
      }
    }
  }

  std::mutex mutex_;
  std::deque<UsageLogRequest> pending_;
  std::thread thread_;
  WebLog* transport_ = nullptr;  // the running thread's, while it runs
  bool running_ = false;
  bool stopping_ = false;
};

UsageLogWorker& usageLogWorker() {
  static UsageLogWorker worker;
  return worker;
}

}  // namespace

extern "C" {

WebLog* CreateExportObj() {
  try {
    return std::make_unique<WebLog>().release();
  } catch (...) {
    return nullptr;
  }
}

void DestroyExportObj(WebLog* obj) {
  std::unique_ptr<WebLog> owned(obj);
}

int NSISLog(int opId, int softwareId, int languageId, int siteId) {
  try {
    // Without the user's consent no transport or thread is even made.
    if (!UsageConsent::processWide()->acceptsNewReports()) return 0;
    usageLogWorker().submit(UsageLogRequest{opId, softwareId, languageId, siteId});
  } catch (...) {
    // No thread could be started: the entry is lost, as any failed usage-log entry is.
  }
  return 0;
}
}
