// Where a front end's usage events go: the reporter, or a recorder in tests. The start-up and
// the install click report through it, so both front ends send the same events in the same
// order.
#pragma once

#include <string>

class EventReporter;

namespace install {

class RunEvents {
 public:
  virtual ~RunEvents() = default;
  virtual int reportNumberedEvent(int eventNumber, const std::string& action, bool sendNow,
                                  const std::string& label, const std::string& category) = 0;
  virtual void setProductContext(int siteId, const std::string& softwareName,
                                 const std::string& extraDownloadUrl, bool specialProduct) = 0;
  int reportEvent(const std::string& category, const std::string& action, const std::string& label,
                  bool sendNow) {
    return reportNumberedEvent(0, action, sendNow, label, category);
  }
  // The usage-statistics answer at the install click: ("Other", "ImprovementPlan",
  // "Enable"/"Disabled"), queued. The reporter also keeps the answer and, for a refusal,
  // sends nothing reported after this event.
  virtual int reportImprovementPlan(bool boxChecked) {
    return reportEvent("Other", "ImprovementPlan", boxChecked ? "Enable" : "Disabled", false);
  }
};

// The events of a reporter.
class ReporterEvents final : public RunEvents {
 public:
  explicit ReporterEvents(EventReporter& reporter) : reporter_(reporter) {}
  int reportNumberedEvent(int eventNumber, const std::string& action, bool sendNow,
                          const std::string& label, const std::string& category) override;
  void setProductContext(int siteId, const std::string& softwareName,
                         const std::string& extraDownloadUrl, bool specialProduct) override;
  int reportImprovementPlan(bool boxChecked) override;

 private:
  EventReporter& reporter_;
};

}  // namespace install
