/*
 * Decides whether usage reports may leave this run. Start-up answers from the environment and the
 * settings store fix the first state of one shared gate, and later calls only tighten it: Open can
 * become DeclinedAfterQueued or Refused, and nothing returns it to Open. For analytics hits,
 * allowsHit also looks at a per-thread count kept by AdmittedSend scopes.
 */
#include "telemetry/privacy/usage_consent.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>

#include "platform/registry.h"

namespace {

constexpr const char* kAgreed = "1";
constexpr const char* kRefused = "0";

// A count, not a flag, so that leaving an inner AdmittedSend scope does not end an outer one on
// the same thread.
thread_local int admittedSendDepth = 0;

// Storage for the process-wide gate that is never destroyed: threads the program does not join
// may still report while the process exits and must find it alive.
class ProcessConsent {
 public:
  ProcessConsent() {
    ::new (static_cast<void*>(storage_)) std::shared_ptr<UsageConsent>(
        std::make_shared<UsageConsent>(UsageConsent::readStartupAnswers()));
  }
  const std::shared_ptr<UsageConsent>& get() {
    return *std::launder(reinterpret_cast<std::shared_ptr<UsageConsent>*>(storage_));
  }

 private:
  alignas(
      std::shared_ptr<UsageConsent>) unsigned char storage_[sizeof(std::shared_ptr<UsageConsent>)];
};

}  // namespace

bool UsageConsent::doNotTrackRequested(const char* value) {
  if (value == nullptr || value[0] == '\0') return false;
  std::string text(value);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text != "0" && text != "false" && text != "no" && text != "off";
}

UsageConsent::StartupAnswers UsageConsent::readStartupAnswers() {
  StartupAnswers answers;
  answers.doNotTrack = doNotTrackRequested(std::getenv("DO_NOT_TRACK"));
  const auto stored = platform::readRegistryString(platform::RegistryHive::LocalMachine,
                                                   kSettingsKey, kSettingsValue);
  // A missing value, or a text other than "1" and "0", leaves the answer empty, which counts as
  // not asked yet.
  if (stored == kAgreed) answers.storedAgreement = true;
  if (stored == kRefused) answers.storedAgreement = false;
  return answers;
}

std::shared_ptr<UsageConsent> UsageConsent::processWide() {
  static ProcessConsent consent;
  return consent.get();
}

void UsageConsent::applyAtStartup(bool noUsageStatistics) {
  const std::shared_ptr<UsageConsent> consent = processWide();
  if (noUsageStatistics) consent->refuseForThisRun();
}

// An empty storedAgreement does not equal false, so a user who was never asked starts Open. state_
// must stay declared before boxChecked_, whose initializer reads it.
UsageConsent::UsageConsent(const StartupAnswers& answers)
    : state_(answers.doNotTrack || answers.storedAgreement == false ? State::Refused : State::Open),
      boxChecked_(state_.load() == State::Open) {}

void UsageConsent::refuseForThisRun() {
  state_.store(State::Refused);
}

void UsageConsent::recordAnswer(bool agreed) {
  if (!agreed) {
    State open = State::Open;
    // The exchange succeeds only from Open, so a run that is already Refused is not loosened to
    // DeclinedAfterQueued.
    state_.compare_exchange_strong(open, State::DeclinedAfterQueued);
  }
  // A failed write leaves the answer for this run only; the box asks again next time.
  platform::writeRegistryString(platform::RegistryHive::LocalMachine, kSettingsKey, kSettingsValue,
                                agreed ? kAgreed : kRefused);
}

bool UsageConsent::allowsHit() const {
  switch (state_.load()) {
    case State::Open:
      return true;
    case State::DeclinedAfterQueued:
      return admittedSendDepth > 0;
    case State::Refused:
      break;
  }
  return false;
}

UsageConsent::AdmittedSend::AdmittedSend() {
  ++admittedSendDepth;
}

UsageConsent::AdmittedSend::~AdmittedSend() {
  --admittedSendDepth;
}
