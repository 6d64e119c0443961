// The process-wide usage event reporter: every subsystem reports category/action/label
// events here; the reporter thread turns queued events into analytics hits.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "telemetry/event_queue.h"

class EventReporter {
 public:
  struct ProductContext {
    int siteId = 0;
    std::string softwareName;      // UTF-8
    std::string extraDownloadUrl;  // UTF-8
    bool specialProduct = false;
  };

  // Created on first use by any thread; shut down at process exit.
  static EventReporter& instance();

  void setProductContext(int siteId, const std::string& softwareName,
                         const std::string& extraDownloadUrl, bool specialProduct);
  ProductContext productContext() const;

  // Null strings count as empty. Queued events answer 0 (also when dropped); sendNow sends
  // on the calling thread and answers the analytics result, -1 without a transport.
  int reportEvent(const char* category, const char* action, const char* label, bool sendNow);
  int reportNumberedEvent(int eventNumber, const char* action, bool sendNow, const char* label,
                          const char* category);

  // For the reporter thread only.
  std::optional<QueuedEvent> takeQueuedEvent();
  std::size_t queuedEventCount() const { return queue_.size(); }

  EventReporter(const EventReporter&) = delete;
  EventReporter& operator=(const EventReporter&) = delete;

 private:
  EventReporter() = default;
  int sendEventNow(const QueuedEvent& event);

  EventQueue queue_;
  std::atomic<bool> stopRequested_{false};
  mutable std::mutex contextMutex_;
  ProductContext context_;
};
