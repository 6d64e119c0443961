// Where the windows' usage events go: the process-wide reporter, or a recorder in tests.
#pragma once

#include <string>

class UiEventSink {
 public:
  virtual ~UiEventSink() = default;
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

// The current sink: the process-wide reporter unless a test chose another.
UiEventSink& uiEvents();
// Null restores the reporter. The sink must outlive every window using it.
void setUiEventSink(UiEventSink* sink);
