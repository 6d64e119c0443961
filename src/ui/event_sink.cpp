#include "ui/event_sink.h"

#include <atomic>

#include "telemetry/reporter/event_reporter.h"

namespace {

// Not owned; null selects the built-in adapter.
std::atomic<UiEventSink*> chosenSink{nullptr};

}  // namespace

UiEventSink& uiEvents() {
  static install::ReporterEvents reporter(EventReporter::instance());
  UiEventSink* sink = chosenSink.load();
  return sink ? *sink : reporter;
}

void setUiEventSink(UiEventSink* sink) {
  chosenSink.store(sink);
}
