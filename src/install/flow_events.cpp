/*
 * Forwards the install flow's usage events to the reporter chosen for the session. Both report
 * functions look the reporter up on each call, so a reporter set in the environment takes
 * precedence over the process-wide one.
 */
#include "install/flow_events.h"

#include "telemetry/reporter/event_reporter.h"

namespace install {

EventReporter& reporterOf(const InstallSession& session) {
  return session.environment.reporter != nullptr ? *session.environment.reporter
                                                 : EventReporter::instance();
}

void reportEvent(const InstallSession& session, const std::string& category,
                 const std::string& action, const std::string& label, bool sendNow) {
  reporterOf(session).reportEvent(category.c_str(), action.c_str(), label.c_str(), sendNow);
}

void reportNumberedEvent(const InstallSession& session, int number, const std::string& action,
                         const std::string& label, const std::string& category, bool sendNow) {
  // The reporter takes sendNow before the label and the category last, unlike this function's own
  // parameter order.
  reporterOf(session).reportNumberedEvent(number, action.c_str(), sendNow, label.c_str(),
                                          category.c_str());
}

std::string retryLabel(const InstallSession& session) {
  return session.retryFlag.load() ? "Retry" : "First";
}

}  // namespace install
