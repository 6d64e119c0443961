/*
 * Sets up the installer's windows for tests without a display and records what they would do to
 * the outside: usage events go to a sink and process ends to a list. Making a main window starts
 * the host on first use, fixes the window's probes and lets pending events settle. Modal boxes are
 * handled by work posted to the UI thread before the box opens; it posts itself again until the
 * box is there. Tests share one sink and one list per process, so a test that counts entries has
 * to clear or take them first.
 */
#include "window_test_support.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "program/program_skin.h"
#include "ui/kit/kit.h"
#include "ui/kit/recording_host.h"
#include "ui/message_box_wnd.h"
#include "ui/process_values.h"

namespace windowtest {

namespace {

// Guards the list below, as an end of the process may be reported from a thread other than the one
// that reads it.
std::mutex endsMutex;
std::vector<int> ends;

}  // namespace

// Turns an event into one line that tests can compare. Category "ui", action "start", label
// "America", number 5 and sendNow give "ui/start/America #5 now"; number 0 leaves out the "#"
// part. The result is -1 for events to be sent at once and 0 for the others.
int RecordingSink::reportNumberedEvent(int eventNumber, const std::string& action, bool sendNow,
                                       const std::string& label, const std::string& category) {
  std::string entry = category + "/" + action + "/" + label;
  if (eventNumber != 0) entry += " #" + std::to_string(eventNumber);
  if (sendNow) entry += " now";
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(entry);
  return sendNow ? -1 : 0;
}

void RecordingSink::setProductContext(int siteId, const std::string& softwareName,
                                      const std::string& extraDownloadUrl, bool specialProduct) {
  std::lock_guard<std::mutex> lock(mutex_);
  context_ = std::to_string(siteId) + "|" + softwareName + "|" + extraDownloadUrl + "|" +
             (specialProduct ? "special" : "plain");
}

std::vector<std::string> RecordingSink::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

// Compares whole lines, so the " #5" and " now" endings have to be part of the text asked for.
std::size_t RecordingSink::count(const std::string& event) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  for (const std::string& e : events_) n += e == event ? 1 : 0;
  return n;
}

void RecordingSink::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

std::string RecordingSink::context() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return context_;
}

RecordingSink& events() {
  static RecordingSink sink;
  return sink;
}

void startHeadless() {
  // The initialiser of a static local runs once per process, so every helper can call this first
  // without installing the host, sink or end handler twice.
  static bool started = [] {
    kittest::startRecordingHost();
    kit::registerResource(kit::kSkinResourceId, programSkin());
    setUiEventSink(&events());
    setProcessEndHandler([](int code) {
      std::lock_guard<std::mutex> lock(endsMutex);
      ends.push_back(code);
    });
    return true;
  }();
  (void)started;
}

std::vector<int> takeProcessEnds() {
  std::lock_guard<std::mutex> lock(endsMutex);
  std::vector<int> taken = std::move(ends);
  // A moved-from vector is only promised to be valid, not empty, so it is cleared explicitly.
  ends.clear();
  return taken;
}

std::unique_ptr<InstallUIMainWnd> makeMainWindow(unsigned uiLanguageId, const std::string& programs,
                                                 InstallUIMainWnd::Presets presets) {
  startHeadless();
  auto window = std::make_unique<InstallUIMainWnd>();
  InstallUIMainWnd::Probes probes;
  probes.uiLanguageId = [uiLanguageId] { return uiLanguageId; };
  // An empty argument means the tests' own folder, looked up when the window asks for it.
  probes.programFilesFolder = [programs] { return programs.empty() ? programsFolder() : programs; };
  probes.startThreads = false;
  window->setProbes(std::move(probes));
  window->setPresets(std::move(presets));
  if (!window->create(nullptr, "Corvane Vantor", 0, 0, 0, 0, 600, 400)) return nullptr;
  window->showWindow(true, true);
  settle();
  return window;
}

// Held by shared_ptr because a posted callback can still be queued when its AnswerBoxes object is
// destroyed.
struct AnswerBoxes::State {
  std::atomic<bool> active{true};
  std::atomic<int> answered{0};
  int code = 2;
};

namespace {

// Looks once per round of events and posts itself again, so it answers any number of boxes one
// after another. isWindow() filters out a last box that has already closed. Clearing active ends
// the chain.
void answerLater(std::shared_ptr<AnswerBoxes::State> state) {
  kit::postToUiThread([state] {
    if (!state->active) return;
    if (MessageBoxWnd* box = MessageBoxWnd::lastOpened(); box && box->isWindow()) {
      box->close(state->code);
      ++state->answered;
    }
    answerLater(state);
  });
}

}  // namespace

AnswerBoxes::AnswerBoxes(int code) : state_(std::make_shared<State>()) {
  state_->code = code;
  answerLater(state_);
}

AnswerBoxes::~AnswerBoxes() {
  state_->active = false;
  // Lets the callback that is still queued run, see that active is false and drop its share of the
  // state.
  settle(2);
}

int AnswerBoxes::answered() const {
  return state_->answered;
}

// Runs act once, on the first round that finds a box open. Until then the callback hands act on to
// a new post, and the lambda is mutable so that act can be moved out. Call it before the code that
// opens the box.
void whenBoxOpens(std::function<void(MessageBoxWnd&)> act) {
  kit::postToUiThread([act = std::move(act)]() mutable {
    MessageBoxWnd* box = MessageBoxWnd::lastOpened();
    if (box && box->isWindow()) {
      act(*box);
    } else {
      whenBoxOpens(std::move(act));
    }
  });
}

void whenSignInOpens(std::function<void(ProxySignInWnd&)> act) {
  kit::postToUiThread([act = std::move(act)]() mutable {
    ProxySignInWnd* box = ProxySignInWnd::openWindow();
    if (box && box->isWindow()) {
      act(*box);
    } else {
      whenSignInOpens(std::move(act));
    }
  });
}

std::string programsFolder() {
  // A variable that is set but empty counts as unset and leads to the system's temporary folder.
  const char* state = std::getenv("WEBINSTALLER_STATE_DIR");
  std::filesystem::path base =
      state && *state ? std::filesystem::path(state) : std::filesystem::temp_directory_path();
  std::filesystem::path folder = base / "window-test-programs";
  std::filesystem::create_directories(folder);
  return folder.string();
}

void settle(int rounds) {
  // Handling events can post new ones, hence several rounds. The number is fixed because helpers
  // such as answerLater() post themselves again, so waiting for an empty queue might never end.
  for (int i = 0; i < rounds; ++i) kit::processPendingEvents();
}

}  // namespace windowtest
