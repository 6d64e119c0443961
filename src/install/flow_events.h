// Usage events of the install flow, sent through the run's reporter.
#pragma once

#include <string>

#include "install/install_session.h"

namespace install {

// The reporter the session names, else the process-wide one.
EventReporter& reporterOf(const InstallSession& session);

void reportEvent(const InstallSession& session, const std::string& category,
                 const std::string& action, const std::string& label, bool sendNow = false);
void reportNumberedEvent(const InstallSession& session, int number, const std::string& action,
                         const std::string& label, const std::string& category,
                         bool sendNow = false);

// "Retry" once the user pressed "Try again", else "First".
std::string retryLabel(const InstallSession& session);

}  // namespace install
