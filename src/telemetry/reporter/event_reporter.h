// The process-wide usage event reporter: every subsystem reports category/action/label
// events here; the reporter thread turns queued events into analytics hits (GA4, then UA).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "telemetry/privacy/usage_consent.h"
#include "telemetry/reporter/event_queue.h"
#include "telemetry/reporter/hit_format.h"

class WebLog;

class EventReporter {
 public:
  struct ProductContext {
    int siteId = 0;
    std::string softwareName;      // UTF-8
    std::string extraDownloadUrl;  // UTF-8
    bool specialProduct = false;
  };

  // How a reporter is put together; the process-wide one uses the defaults.
  struct Options {
    // Transport to own; null creates one with CreateExportObj unless withoutTransport.
    std::shared_ptr<WebLog> transport;
    bool withoutTransport = false;
    // Machine facts for the dimensions; null reads them from the system probes.
    std::optional<hitformat::MachineFacts> machineFacts;
    std::chrono::milliseconds idleWait{500};
    // False leaves the queue to the caller (tests of the queue side).
    bool startThread = true;
    // How long shutdown lets a send in progress finish before cancelling it.
    std::chrono::milliseconds shutdownGrace{1000};
    // A reporter thread still busy after the grace and the cancel (stuck outside a request) is
    // left to end with the process rather than waited for. Only for a reporter that is never
    // destroyed (the process-wide one); others are joined.
    bool leaveStuckThread = false;
    // The user's answer; null uses the process-wide one.
    std::shared_ptr<UsageConsent> consent;
  };

  // Created on first use by any thread; shut down at process exit but never destroyed, so
  // late reports from threads still running then are accepted (and no longer sent).
  static EventReporter& instance();

  // A reporter of its own (tests, tools); its thread starts at once.
  explicit EventReporter(Options options);
  ~EventReporter();

  void setProductContext(int siteId, const std::string& softwareName,
                         const std::string& extraDownloadUrl, bool specialProduct);
  ProductContext productContext() const;

  // Null strings count as empty. Queued events answer 0 (also when dropped); sendNow sends
  // on the calling thread and answers the analytics result, -1 without a transport. Without
  // the user's consent nothing is queued or sent (sendNow answers -1).
  int reportEvent(const char* category, const char* action, const char* label, bool sendNow);
  int reportNumberedEvent(int eventNumber, const char* action, bool sendNow, const char* label,
                          const char* category);

  // The install click's ("Other", "ImprovementPlan", "Enable"/"Disabled") event, queued, and
  // the user's answer applied and stored. Unchecked, it is the run's last usage event: what
  // was queued before it is still sent, nothing reported after it is. Answers 0.
  int reportImprovementPlan(bool boxChecked);

  // Whether a new report of any kind may be sent now (the user's answer, DO_NOT_TRACK,
  // --no-usage-statistics); reports this reporter does not carry ask it first.
  bool acceptsNewReports() const { return consent_->acceptsNewReports(); }

  // For the reporter thread only.
  std::optional<QueuedEvent> takeQueuedEvent();
  std::size_t queuedEventCount() const { return queue_.size(); }

  const hitformat::MachineFacts& machineFacts() const { return facts_; }

  // Stops the thread and releases the transport; a send still running keeps the transport
  // alive until it ends (cancelled after the grace period). Idempotent.
  void shutdown();

  EventReporter(const EventReporter&) = delete;
  EventReporter& operator=(const EventReporter&) = delete;

 private:
  std::shared_ptr<WebLog> currentTransport() const;
  // Both hits of one event; answers the UA result.
  int sendEvent(WebLog& transport, const QueuedEvent& event) const;
  int sendEventNow(const QueuedEvent& event);
  void reporterThreadFunc();
  void waitIdle();
  void wakeReporter();

  Options options_;
  std::shared_ptr<UsageConsent> consent_;
  hitformat::MachineFacts facts_;

  mutable std::mutex transportMutex_;  // held only to copy or drop the pointer
  std::shared_ptr<WebLog> transport_;

  EventQueue queue_;
  std::atomic<bool> stopRequested_{false};
  mutable std::mutex contextMutex_;
  ProductContext context_;

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool threadDone_ = false;   // guarded by wakeMutex_
  bool eventQueued_ = false;  // guarded by wakeMutex_; set by producers, cleared by the thread
  std::once_flag shutdownOnce_;
  std::thread thread_;
};
