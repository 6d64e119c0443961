// Where the engine's usage events go: the process-wide EventReporter, unless a program
// (the fetch tool, a test) routes them elsewhere.
#pragma once

#include <functional>
#include <string>

struct DownloadEvent {
  int eventNumber = 0;
  std::string category;
  std::string action;
  std::string label;
};

using DownloadEventSink = std::function<void(const DownloadEvent&)>;

// An empty sink restores the process-wide reporter.
void setDownloadEventSink(DownloadEventSink sink);

// Queued events (never sent on the calling thread).
void reportDownloadEvent(const char* category, const char* action, const std::string& label);
void reportDownloadNumberedEvent(int eventNumber, const char* category, const char* action,
                                 const std::string& label);
