/*
 * Hands each usage event either to the installed sink or, when the sink is empty, to
 * EventReporter. Both report functions take a copy of the sink through currentSink() first, so
 * sinkMutex guards only the copy and the assignment.
 */
#include "download/download_events.h"

#include <mutex>

#include "telemetry/reporter/event_reporter.h"

namespace {

std::mutex sinkMutex;
DownloadEventSink eventSink;

// Returns a copy so that the sink runs without the lock: a sink may then call
// setDownloadEventSink() itself without a deadlock.
DownloadEventSink currentSink() {
  std::lock_guard<std::mutex> lock(sinkMutex);
  return eventSink;
}

}  // namespace

void setDownloadEventSink(DownloadEventSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  eventSink = std::move(sink);
}

void reportDownloadEvent(const char* category, const char* action, const std::string& label) {
  if (const DownloadEventSink sink = currentSink()) {
    sink(DownloadEvent{0, category, action, label});
    return;
  }
  EventReporter::instance().reportEvent(category, action, label.c_str(), false);
}

void reportDownloadNumberedEvent(int eventNumber, const char* category, const char* action,
                                 const std::string& label) {
  if (const DownloadEventSink sink = currentSink()) {
    sink(DownloadEvent{eventNumber, category, action, label});
    return;
  }
  EventReporter::instance().reportNumberedEvent(eventNumber, action, false, label.c_str(),
                                                category);
}
