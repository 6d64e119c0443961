// The user's answer to "send anonymous usage statistics", and the gate every sending path of
// this library passes: the reporter's queue and its sendNow path, the transport's analytics
// hits, identity query, usage-log entries and data reports, and the exported NSISLog. Callers
// never check it themselves; a refused report is dropped where it would have been sent.
//
// Why a run sends nothing, or stops sending:
//   - DO_NOT_TRACK set in the environment (1, or any value but empty, 0, false, no, off):
//     nothing at all from start-up on, in every front end.
//   - The stored answer is a refusal (settings store, HKLM "SOFTWARE\Corvane\Downloader2.5.0",
//     string value "UsageStatistics": "0" refused, "1" agreed, missing means not asked yet):
//     nothing at all from start-up on; the settings box starts unchecked.
//   - --no-usage-statistics (silent front end): nothing at all from start-up on.
//   - The box is unchecked at the install click: the "ImprovementPlan"/"Disabled" event is
//     queued as the run's last usage event; what was queued before it still goes out, nothing
//     reported after it does (no event, usage-log entry or data report), and "0" is stored.
//   A checked box stores "1". A run that started refused stays silent; an answer given during
//   it applies from the next start.
//
// Wiring (the process-wide gate; EventReporter::instance() and CreateExportObj use it):
//   Program start, first thing in main, before any report or thread:
//       UsageConsent::applyAtStartup(noUsageStatisticsFlag);   // true for --no-usage-statistics
//   Window set-up (InitWindow), initial state of "agree_improvement_checkbox":
//       checkbox->select(UsageConsent::processWide()->improvementBoxChecked(), false);
//   Install click, step 2, in this order:
//       reporter.reportNumberedEvent(11501, "ClickInstall001", false, "", "DownloaderInfo00");
//       reporter.reportEvent("Download", "2.DownStart", "", false);
//       reporter.reportImprovementPlan(checkbox->isSelected());
//           (queues ("Other", "ImprovementPlan", "Enable"/"Disabled") in place of the plain
//           report of that event, and applies and stores the answer)
//       reporter.reportEvent("Other", "SetLanguage", name, false);  // dropped after a refusal
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class UsageConsent {
 public:
  static constexpr const char* kSettingsKey = "SOFTWARE\\Corvane\\Downloader2.5.0";
  static constexpr const char* kSettingsValue = "UsageStatistics";

  // What is known before anything is sent.
  struct StartupAnswers {
    bool doNotTrack = false;
    std::optional<bool> storedAgreement;  // nothing when the user was never asked
  };
  // DO_NOT_TRACK from the environment and the answer in the settings store.
  static StartupAnswers readStartupAnswers();
  // True for a DO_NOT_TRACK value that asks not to be tracked.
  static bool doNotTrackRequested(const char* value);

  // The process-wide gate, made from readStartupAnswers() on first use by any thread and
  // never destroyed.
  static std::shared_ptr<UsageConsent> processWide();
  // Makes the process-wide gate now and, for --no-usage-statistics, refuses the whole run.
  static void applyAtStartup(bool noUsageStatistics);

  explicit UsageConsent(const StartupAnswers& answers);

  // Nothing at all from now on (--no-usage-statistics).
  void refuseForThisRun();
  // Initial state of the settings box: unchecked when this run started refused.
  bool improvementBoxChecked() const { return boxChecked_; }
  // The user's answer at the install click: stored; a refusal stops every new report at once.
  // EventReporter::reportImprovementPlan calls it together with queueing the event.
  void recordAnswer(bool agreed);

  // New events (queued or sendNow), identity queries, usage-log entries, data reports.
  bool acceptsNewReports() const { return state_.load() == State::Open; }
  // Events a reporter queue admitted before a refusal at the install click.
  bool sendsAdmittedEvents() const { return state_.load() != State::Refused; }
  // An analytics hit of the transport: a new one, or one of an admitted event sent inside an
  // AdmittedSend scope on this thread.
  bool allowsHit() const;

  // Marks the hits sent on this thread during its lifetime as those of an admitted event.
  class AdmittedSend {
   public:
    AdmittedSend();
    ~AdmittedSend();
    AdmittedSend(const AdmittedSend&) = delete;
    AdmittedSend& operator=(const AdmittedSend&) = delete;
  };

  UsageConsent(const UsageConsent&) = delete;
  UsageConsent& operator=(const UsageConsent&) = delete;

 private:
  enum class State {
    Open,
    DeclinedAfterQueued,  // the box was unchecked: only what was queued before still goes
    Refused,              // nothing at all
  };
  std::atomic<State> state_;
  bool boxChecked_;
};
