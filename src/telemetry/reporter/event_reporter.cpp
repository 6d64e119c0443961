#include "telemetry/reporter/event_reporter.h"

#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>

#include "telemetry/transport/export_functions.h"
#include "telemetry/transport/web_log.h"

namespace {

constexpr int kIdentityAttempts = 3;
constexpr int kLaunchEventNumber = 10201;
constexpr std::chrono::milliseconds kShutdownPollInterval{10};

std::string orEmpty(const char* text) {
  return text ? std::string(text) : std::string();
}

std::shared_ptr<WebLog> createTransport(const EventReporter::Options& options) {
  if (options.withoutTransport) return nullptr;
  if (options.transport) return options.transport;
  return std::shared_ptr<WebLog>(CreateExportObj(), DestroyExportObj);
}

// Storage for the process-wide reporter that is never destroyed: threads the program does not
// join may still report while the process exits, and must find a live object (one that no
// longer sends once shut down).
class ProcessReporter {
 public:
  ProcessReporter() {
    EventReporter::Options options;
    options.leaveStuckThread = true;
    ::new (static_cast<void*>(storage_)) EventReporter(std::move(options));
    std::atexit([] { EventReporter::instance().shutdown(); });
  }
  EventReporter& get() { return *std::launder(reinterpret_cast<EventReporter*>(storage_)); }

 private:
  alignas(EventReporter) unsigned char storage_[sizeof(EventReporter)];
};

}  // namespace

EventReporter& EventReporter::instance() {
  static ProcessReporter reporter;
  return reporter.get();
}

EventReporter::EventReporter(Options options)
    : options_(std::move(options)),
      consent_(options_.consent ? options_.consent : UsageConsent::processWide()),
      facts_(options_.machineFacts ? *options_.machineFacts : hitformat::probeMachineFacts()),
      transport_(createTransport(options_)) {
  options_.transport.reset();
  threadDone_ = true;
  if (options_.startThread) {
    try {
      threadDone_ = false;
      thread_ = std::thread(&EventReporter::reporterThreadFunc, this);
    } catch (const std::system_error&) {
      // No thread: queued events wait, as without a transport; sendNow still works.
      threadDone_ = true;
    }
  }
}

EventReporter::~EventReporter() {
  shutdown();
}

void EventReporter::setProductContext(int siteId, const std::string& softwareName,
                                      const std::string& extraDownloadUrl, bool specialProduct) {
  ProductContext fresh{siteId, softwareName, extraDownloadUrl, specialProduct};
  std::lock_guard<std::mutex> lock(contextMutex_);
  context_ = std::move(fresh);
}

EventReporter::ProductContext EventReporter::productContext() const {
  std::lock_guard<std::mutex> lock(contextMutex_);
  return context_;
}

int EventReporter::reportEvent(const char* category, const char* action, const char* label,
                               bool sendNow) {
  return reportNumberedEvent(0, action, sendNow, label, category);
}

int EventReporter::reportNumberedEvent(int eventNumber, const char* action, bool sendNow,
                                       const char* label, const char* category) try {
  if (!consent_->acceptsNewReports()) return sendNow ? -1 : 0;
  QueuedEvent event{eventNumber, orEmpty(action), orEmpty(label), orEmpty(category)};
  if (!sendNow) {
    if (queue_.push(std::move(event))) wakeReporter();
    return 0;
  }
  return sendEventNow(event);
} catch (...) {
  // Out of memory: the event is lost like any event that cannot be queued or sent.
  return sendNow ? -1 : 0;
}

int EventReporter::reportImprovementPlan(bool boxChecked) try {
  const bool admitted = consent_->acceptsNewReports();
  QueuedEvent event{0, "ImprovementPlan", boxChecked ? "Enable" : "Disabled", "Other"};
  // A refusal stops new reports before the event is queued, and the queue closes behind it,
  // so no report of another thread can follow it.
  consent_->recordAnswer(boxChecked);
  if (!admitted) return 0;
  const bool queued =
      boxChecked ? queue_.push(std::move(event)) : queue_.pushAndClose(std::move(event));
  if (queued) wakeReporter();
  return 0;
} catch (...) {
  return 0;
}

std::optional<QueuedEvent> EventReporter::takeQueuedEvent() {
  return queue_.take();
}

std::shared_ptr<WebLog> EventReporter::currentTransport() const {
  std::lock_guard<std::mutex> lock(transportMutex_);
  return transport_;
}

int EventReporter::sendEvent(WebLog& transport, const QueuedEvent& event) const {
  const ProductContext context = productContext();
  const hitformat::CustomDimensions dims = hitformat::buildCustomDimensions(
      facts_,
      {context.siteId, context.softwareName, context.extraDownloadUrl, context.specialProduct});
  const std::string ga4 =
      hitformat::formatGa4Parameters(hitformat::measurementId(), facts_.version, event.category,
                                     event.action, event.label, dims.ga4);
  transport.SendEventGA4(ga4.c_str());
  return transport.SendEvent(hitformat::trackingId(), hitformat::kApplicationName,
                             facts_.version.c_str(), event.category.c_str(), event.action.c_str(),
                             event.label.c_str(), dims.ua.c_str());
}

int EventReporter::sendEventNow(const QueuedEvent& event) {
  const std::shared_ptr<WebLog> transport = currentTransport();
  if (!transport) return -1;
  return sendEvent(*transport, event);
}

void EventReporter::wakeReporter() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    eventQueued_ = true;
  }
  wake_.notify_all();
}

void EventReporter::waitIdle() {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  // A queued event wakes the thread at once: events queued at the end of a run would otherwise
  // wait out the idle period before the program may exit. The flag also covers a push that
  // lands between the thread's emptiness check and this wait.
  wake_.wait_for(lock, options_.idleWait, [this] { return stopRequested_.load() || eventQueued_; });
  eventQueued_ = false;
}

void EventReporter::reporterThreadFunc() {
  if (const std::shared_ptr<WebLog> transport = currentTransport()) {
    for (int attempt = 0; attempt < kIdentityAttempts && !stopRequested_.load(); ++attempt) {
      const char* guid = nullptr;
      const char* userId = nullptr;
      if (transport->GetUserId(&guid, &userId) == 0 && guid != nullptr && guid[0] != '\0') {
        break;
      }
    }
  }
  reportNumberedEvent(kLaunchEventNumber, "launchDownloader001", false, "", "DownloaderInfo00");

  for (;;) {
    if (queue_.size() == 0) {
      if (stopRequested_.load()) break;
      waitIdle();
      continue;
    }
    try {
      const std::optional<QueuedEvent> event = takeQueuedEvent();
      if (!event) continue;
      // Without a transport (never made, or already released), or when the whole run was
      // refused after all, the event is discarded.
      if (!consent_->sendsAdmittedEvents()) continue;
      if (const std::shared_ptr<WebLog> transport = currentTransport()) {
        const UsageConsent::AdmittedSend admittedEvent;
        sendEvent(*transport, *event);
      }
    } catch (...) {
      // Out of memory while building the hits: this event is lost, the thread goes on.
    }
  }
  std::lock_guard<std::mutex> lock(wakeMutex_);
  threadDone_ = true;
  wake_.notify_all();
}

void EventReporter::shutdown() {
  std::call_once(shutdownOnce_, [this] {
    std::shared_ptr<WebLog> released;
    bool leaveThread = false;
    {
      std::lock_guard<std::mutex> lock(transportMutex_);
      released = std::move(transport_);
    }
    {
      std::unique_lock<std::mutex> lock(wakeMutex_);
      stopRequested_.store(true);
      wake_.notify_all();
      // Sends in progress (the reporter thread's, or a sendNow on another thread) get a grace
      // period; a peer that stalls beyond it must not hold the process at exit.
      const auto deadline = std::chrono::steady_clock::now() + options_.shutdownGrace;
      auto idle = [&] { return threadDone_ && (!released || released.use_count() == 1); };
      while (!idle() && std::chrono::steady_clock::now() < deadline) {
        wake_.wait_for(lock, kShutdownPollInterval);
      }
      if (!idle() && released) released->cancelRequests();
      // A cancelled request ends at once; give it one more grace to notice.
      const auto cancelDeadline = std::chrono::steady_clock::now() + options_.shutdownGrace;
      while (!threadDone_ && std::chrono::steady_clock::now() < cancelDeadline) {
        wake_.wait_for(lock, kShutdownPollInterval);
      }
      leaveThread = !threadDone_ && options_.leaveStuckThread;
    }
    if (thread_.joinable()) {
      if (leaveThread || thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
    // The last holder (this one, or a send still running on another thread) destroys it.
    released.reset();
  });
}
