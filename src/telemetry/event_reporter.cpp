/*
 * Turns reported strings into owned QueuedEvent records and passes each to the shared queue or,
 * with sendNow, to a send on the calling thread. The reporter thread drains that queue through
 * takeQueuedEvent. The product context sits beside this path under its own mutex, so setting it
 * does not hold up queueing.
 */
#include "telemetry/event_reporter.h"

namespace {

// Building a std::string from a null pointer is undefined, so null is caught here.
std::string orEmpty(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

EventReporter& EventReporter::instance() {
  static EventReporter reporter;
  return reporter;
}

void EventReporter::setProductContext(int siteId, const std::string& softwareName,
                                      const std::string& extraDownloadUrl,
                                      bool specialProduct) {
  // The strings are copied before the lock is taken, so readers wait only for the move.
  ProductContext fresh{siteId, softwareName, extraDownloadUrl, specialProduct};
  std::lock_guard<std::mutex> lock(contextMutex_);
  context_ = std::move(fresh);
}

EventReporter::ProductContext EventReporter::productContext() const {
  std::lock_guard<std::mutex> lock(contextMutex_);
  return context_;
}

int EventReporter::reportEvent(const char* category, const char* action, const char* label,
                               bool sendNow) {
  return reportNumberedEvent(0, action, sendNow, label, category);
}

int EventReporter::reportNumberedEvent(int eventNumber, const char* action, bool sendNow,
                                       const char* label, const char* category) {
  QueuedEvent event{eventNumber, orEmpty(action), orEmpty(label), orEmpty(category)};
  if (!sendNow) {
    queue_.push(std::move(event));
    return 0;
  }
  return sendEventNow(event);
}

std::optional<QueuedEvent> EventReporter::takeQueuedEvent() { return queue_.take(); }

// No analytics transport in this build yet.
int EventReporter::sendEventNow(const QueuedEvent&) { return -1; }
