/*
 * Hands usage events from the windows to the sink chosen with setUiEventSink, or to an adapter
 * around EventReporter when none is chosen.
 */
#include "ui/event_sink.h"

#include <atomic>

#include "telemetry/reporter/event_reporter.h"

namespace {

class ReporterSink final : public UiEventSink {
 public:
  int reportNumberedEvent(int eventNumber, const std::string& action, bool sendNow,
                          const std::string& label, const std::string& category) override {
    return EventReporter::instance().reportNumberedEvent(eventNumber, action.c_str(), sendNow,
                                                         label.c_str(), category.c_str());
  }
  void setProductContext(int siteId, const std::string& softwareName,
                         const std::string& extraDownloadUrl, bool specialProduct) override {
    EventReporter::instance().setProductContext(siteId, softwareName, extraDownloadUrl,
                                                specialProduct);
  }
  // Overrides the base version, which would send a plain event, so that the reporter itself
  // receives the answer.
  int reportImprovementPlan(bool boxChecked) override {
    return EventReporter::instance().reportImprovementPlan(boxChecked);
  }
};

// Not owned; null selects the built-in adapter.
std::atomic<UiEventSink*> chosenSink{nullptr};

}  // namespace

UiEventSink& uiEvents() {
  static ReporterSink reporter;
  // Loaded once, so the test and the dereference see the same pointer even if another thread
  // stores a new one.
  UiEventSink* sink = chosenSink.load();
  return sink ? *sink : reporter;
}

void setUiEventSink(UiEventSink* sink) {
  chosenSink.store(sink);
}
