#include "telemetry/export_functions.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "telemetry/usage_consent.h"
#include "telemetry/web_log.h"

namespace {

constexpr int kUsageLogIdentityAttempts = 3;

struct UsageLogRequest {
  int opId = 0;
  int softwareId = 0;
  int languageId = 0;
  int siteId = 0;
};

void usageLogThreadFunc(WebLog* transport, UsageLogRequest request) {
  for (int attempt = 0; attempt < kUsageLogIdentityAttempts; ++attempt) {
    const char* guid = nullptr;
    const char* userId = nullptr;
    if (transport->GetUserId(&guid, &userId) == 0 && guid != nullptr && guid[0] != '\0') break;
  }
  transport->AddUserLog(request.opId, 1, "", request.softwareId, request.languageId, request.siteId,
                        "", "", 0, 0);
}

// The objects and threads of NSISLog calls live until the library is unloaded or the process
// ends; then requests still running are cancelled and their threads joined, so no thread is
// left running code that is about to go away.
class UsageLogJobs {
 public:
  ~UsageLogJobs() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& job : jobs_) job.transport->cancelRequests();
    for (auto& job : jobs_) {
      if (job.thread.joinable()) job.thread.join();
    }
  }

  void start(const UsageLogRequest& request) {
    auto transport = std::make_unique<WebLog>();
    WebLog* raw = transport.get();
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(Job{std::move(transport), std::thread()});
    jobs_.back().thread = std::thread(usageLogThreadFunc, raw, request);
  }

 private:
  struct Job {
    std::unique_ptr<WebLog> transport;
    std::thread thread;
  };
  std::mutex mutex_;
  std::vector<Job> jobs_;
};

UsageLogJobs& usageLogJobs() {
  static UsageLogJobs jobs;
  return jobs;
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
    usageLogJobs().start(UsageLogRequest{opId, softwareId, languageId, siteId});
  } catch (...) {
    // No thread could be started: the entry is lost, as any failed usage-log entry is.
  }
  return 0;
}
}
