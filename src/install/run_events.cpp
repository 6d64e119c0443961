/*
 * Forwards usage events unchanged from the RunEvents interface to an EventReporter, which must
 * outlive this object because just a reference is held.
 */
#include "install/run_events.h"

#include "telemetry/reporter/event_reporter.h"

namespace install {

int ReporterEvents::reportNumberedEvent(int eventNumber, const std::string& action, bool sendNow,
                                        const std::string& label, const std::string& category) {
  return reporter_.reportNumberedEvent(eventNumber, action.c_str(), sendNow, label.c_str(),
                                       category.c_str());
}

void ReporterEvents::setProductContext(int siteId, const std::string& softwareName,
                                       const std::string& extraDownloadUrl, bool specialProduct) {
  reporter_.setProductContext(siteId, softwareName, extraDownloadUrl, specialProduct);
}

// Replaces the base class's plain event, so that the reporter itself learns the answer.
int ReporterEvents::reportImprovementPlan(bool boxChecked) {
  return reporter_.reportImprovementPlan(boxChecked);
}

}  // namespace install
