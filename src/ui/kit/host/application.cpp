#include "ui/kit/host/application.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "ui/kit/host/application_internal.h"
#include "ui/kit/host/headless_host.h"
#include "ui/kit/host/messages.h"
#include "ui/kit/host/window_impl_base.h"
#include "ui/kit/skin/skin_archive.h"

namespace kit {

// gtk_host.cpp; null without a display. The id names the program to the desktop.
std::unique_ptr<Host> createGtkHost(const std::string& applicationId);

namespace {

// Identified by window and id together; due is a time on the now() clock, in milliseconds.
struct Timer {
  std::uint64_t window = 0;
  unsigned id = 0;
  unsigned period = 0;
  std::uint64_t due = 0;
};

// How often a loop with an end condition looks at it when nothing else happens.
constexpr int kConditionPollMs = 20;

class Application {
 public:
  bool initialise(HostChoice choice) {
    std::lock_guard<std::mutex> lock(initMutex_);
    if (host_) return true;
    const char* forced = std::getenv("WEBINSTALLER_UI");
    if (choice == HostChoice::automatic && forced && std::string(forced) == "headless")
      choice = HostChoice::headless;
    if (choice != HostChoice::headless) host_ = createGtkHost(applicationId_);
    if (!host_ && choice != HostChoice::gtk) host_ = std::make_unique<HeadlessHost>();
    return start();
  }

  bool initialise(std::unique_ptr<Host> host) {
    std::lock_guard<std::mutex> lock(initMutex_);
    if (host_) return true;
    host_ = std::move(host);
    return start();
  }

  void setApplicationId(const std::string& id) {
    std::lock_guard<std::mutex> lock(initMutex_);
    if (!host_) applicationId_ = id;
  }

  bool initialised() const { return running_.load(); }
  Host& host() { return *host_; }
  // Before initialise every thread counts as the UI thread, so callers run their work directly.
  bool onUiThread() const { return !running_.load() || std::this_thread::get_id() == uiThread_; }

  void post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      tasks_.push_back(std::move(task));
    }
    // Wakes the host after the queue lock is released. A task posted before initialise simply
    // stays queued for the first pass.
    if (running_.load()) host_->wakeUp();
  }

  std::uint64_t now() { return host_ ? host_->nowMs() + clockOffset_ : 0; }
  void advance(std::uint64_t ms) { clockOffset_ += ms; }

  // One pass: posted work, due timers, native events. Returns whether anything ran.
  // `longestWait` bounds the wait (-1: none) for loops whose end condition another thread
  // may change without posting anything.
  bool iterate(bool mayWait, int longestWait = -1) {
    bool ran = runTasks();
    ran = fireTimers() || ran;
    // Leaves before the wait, so a quit is not held up until the next native event.
    if (quit_) return true;
    int timeout = 0;
    // After any work the wait is zero, since that work may have queued more or changed what a loop
    // is waiting for.
    if (mayWait && !ran) {
      timeout = millisecondsToNextTimer();
      if (longestWait >= 0 && (timeout < 0 || timeout > longestWait)) timeout = longestWait;
    }
    host_->wait(timeout);
    return ran;
  }

  int runMessageLoop() {
    loopEnded_.store(false);
    while (!quit_) iterate(true);
    // Cleared so that a later loop can run. runUntil leaves the flag set, which also ends the loop
    // around it.
    quit_ = false;
    loopEnded_.store(true);
    return quitCode_;
  }
  bool loopEnded() const { return loopEnded_.load(); }
  void markLoopRunning() { loopEnded_.store(false); }

  bool runUntil(const std::function<bool()>& done) {
    loopEnded_.store(false);  // a loop runs again
    while (!done()) {
      if (quit_) return false;
      iterate(true, kConditionPollMs);
    }
    return true;
  }

  void quit(int code) {
    // Going through the queue sets the flag on the UI thread, after the tasks posted earlier.
    // Tasks behind it stay queued.
    post([this, code] {
      quit_ = true;
      quitCode_ = code;
    });
  }

  std::uint64_t addWindow(WindowImplBase* window) {
    // Ids start at 1 and are not reused, so a stale id finds no window rather than a newer one.
    std::uint64_t id = nextWindowId_++;
    windows_[id] = window;
    return id;
  }
  void removeWindow(std::uint64_t id) { windows_.erase(id); }
  WindowImplBase* window(std::uint64_t id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
  }

  void setTimer(std::uint64_t window, unsigned id, unsigned period) {
    // Setting an existing timer replaces it and restarts its period; a period of 0 becomes 1.
    killTimer(window, id);
    timers_.push_back({window, id, std::max(1u, period), now() + std::max(1u, period)});
  }
  void killTimer(std::uint64_t window, unsigned id) {
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
  }
  void killTimers(std::uint64_t window) {
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
  }

  void registerResource(int id, std::shared_ptr<const SkinArchive> archive) {
    std::lock_guard<std::mutex> lock(resourceMutex_);
    resources_[id] = std::move(archive);
  }
  std::shared_ptr<const SkinArchive> resource(int id) {
    std::lock_guard<std::mutex> lock(resourceMutex_);
    auto it = resources_.find(id);
    return it == resources_.end() ? nullptr : it->second;
  }
  void registerIcon(int id, std::shared_ptr<const Bitmap> icon) {
    std::lock_guard<std::mutex> lock(resourceMutex_);
    icons_[id] = std::move(icon);
  }
  std::shared_ptr<const Bitmap> icon(int id) {
    std::lock_guard<std::mutex> lock(resourceMutex_);
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second;
  }

  std::function<void(int)> fatalHandler = [](int code) { std::exit(code); };

 private:
  // With the host made (initMutex_ held).
  bool start() {
    if (!host_) return false;
    uiThread_ = std::this_thread::get_id();
    running_.store(true);
    return true;
  }

  // Takes tasks one at a time from the shared queue, so that a task running a nested loop
  // (a modal box) leaves the ones behind it to that loop. At most the tasks present at the
  // start run in one pass, so a task that posts itself again cannot hold the loop.
  bool runTasks() {
    std::size_t count;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      count = tasks_.size();
    }
    bool ran = false;
    for (std::size_t i = 0; i < count && !quit_; ++i) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // A nested loop inside an earlier task may have emptied the queue below the count.
        if (tasks_.empty()) break;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      ran = true;
      // Runs with the queue unlocked, so the task can post more work or start a nested loop.
      task();
    }
    return ran;
  }

  // Each due timer fires once per pass and is then due a full period later (no catching
  // up on missed periods).
  bool fireTimers() {
    std::uint64_t current = now();
    // Works on copies because handlers may set or kill timers, which would upset a walk over
    // timers_.
    std::vector<Timer> due;
    for (Timer& t : timers_) {
      if (t.due <= current) {
        due.push_back(t);
        // Due at 100 with period 50 and looked at when 230: it fires once and is next due at 280.
        // Moving it on before any handler runs keeps a nested loop from firing it again at once.
        t.due = current + t.period;
      }
    }
    for (const Timer& t : due) {
      bool stillSet = std::any_of(timers_.begin(), timers_.end(), [&](const Timer& s) {
        return s.window == t.window && s.id == t.id;
      });
      if (!stillSet) continue;  // killed by an earlier handler in this pass
      // The window is looked up by id at this moment, as an earlier handler may have removed it.
      if (WindowImplBase* target = window(t.window)) target->sendMessage(kMsgTimer, t.id, 0);
      if (quit_) break;
    }
    return !due.empty();
  }

  int millisecondsToNextTimer() {
    if (timers_.empty()) return -1;
    std::uint64_t current = now();
    std::uint64_t next = timers_.front().due;
    for (const Timer& t : timers_) next = std::min(next, t.due);
    if (next <= current) return 0;
    // The cap keeps the value within an int; after a minute the loop just computes it again.
    return static_cast<int>(std::min<std::uint64_t>(next - current, 60000));
  }

  std::mutex initMutex_;
  std::string applicationId_;
  std::unique_ptr<Host> host_;
  std::thread::id uiThread_;
  std::atomic<bool> running_{false};
  std::mutex queueMutex_;
  std::deque<std::function<void()>> tasks_;
  std::vector<Timer> timers_;
  std::map<std::uint64_t, WindowImplBase*> windows_;
  std::uint64_t nextWindowId_ = 1;
  std::uint64_t clockOffset_ = 0;
  bool quit_ = false;
  int quitCode_ = 0;
  std::atomic<bool> loopEnded_{false};
  std::mutex resourceMutex_;
  std::map<int, std::shared_ptr<const SkinArchive>> resources_;
  std::map<int, std::shared_ptr<const Bitmap>> icons_;
};

// Never destroyed: worker threads may still post while the process exits.
Application& app() {
  // Building the object in raw static storage means no destructor is registered for it at exit.
  alignas(Application) static unsigned char storage[sizeof(Application)];
  static Application* instance = ::new (storage) Application();
  return *instance;
}

}  // namespace

void setApplicationId(const std::string& id) {
  app().setApplicationId(id);
}

bool initialise(HostChoice choice) {
  return app().initialise(choice);
}
bool initialise(std::unique_ptr<Host> host) {
  return app().initialise(std::move(host));
}
bool isInitialised() {
  return app().initialised();
}
HostKind hostKind() {
  return app().host().kind();
}
Host& host() {
  return app().host();
}
bool isUiThread() {
  return app().onUiThread();
}

void postToUiThread(std::function<void()> task) {
  // With no loop set up yet, the task runs at once on the calling thread.
  if (!app().initialised()) {
    task();
    return;
  }
  app().post(std::move(task));
}

namespace {

// Shared between a waiting thread and the task it posted, so that either may go first.
struct WaitState {
  // Guards the three flags. Once started is set the waiter has to stay until finished, because the
  // task uses the caller's function object.
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool finished = false;
  bool abandoned = false;
};

// How often a waiting thread looks whether the loop has ended.
constexpr auto kLoopEndPoll = std::chrono::milliseconds(50);

}  // namespace

// Returns true once the task has run, and false if the loop ended before it started, in which case
// it will not run later either. A wait begun before the first loop lasts until one runs.
bool runOnUiThreadAndWait(const std::function<void()>& task) {
  // Queuing from the UI thread would wait for a loop that this very call is blocking.
  if (app().onUiThread()) {
    task();
    return true;
  }
  auto state = std::make_shared<WaitState>();
  // The state is shared, but the task is held by reference, so it may only be touched after the
  // abandoned check.
  app().post([state, &task] {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->abandoned) return;  // the waiter left; `task` may be gone
      state->started = true;
    }
    // Runs unlocked, so the waiter can still wake and check the flags meanwhile.
    task();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->finished = true;
    state->changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->mutex);
  while (!state->finished) {
    if (!state->started && app().loopEnded()) {
      state->abandoned = true;
      return false;
    }
    // The timeout is needed because the end of a loop does not signal this condition variable.
    state->changed.wait_for(lock, kLoopEndPoll);
  }
  return true;
}

int runMessageLoop() {
  initialise();
  return app().runMessageLoop();
}

void postQuitMessage(int code) {
  app().quit(code);
}

bool runUntil(const std::function<bool()>& done) {
  initialise();
  return app().runUntil(done);
}

void processPendingEvents() {
  initialise();
  // Threads waiting on a task would otherwise take the loop for ended and give up before this pass
  // reaches it.
  app().markLoopRunning();
  app().iterate(false);
}

void advanceClock(std::uint64_t milliseconds) {
  // Shifts now() without sleeping, so timers fall due earlier on the next pass.
  app().advance(milliseconds);
}
std::uint64_t nowMs() {
  return app().now();
}

void registerResource(int id, std::shared_ptr<const SkinArchive> archive) {
  app().registerResource(id, std::move(archive));
}
std::shared_ptr<const SkinArchive> resourceArchive(int id) {
  return app().resource(id);
}
void registerIcon(int id, std::shared_ptr<const Bitmap> icon) {
  app().registerIcon(id, std::move(icon));
}
std::shared_ptr<const Bitmap> icon(int id) {
  return app().icon(id);
}

namespace {

struct PreparedLayout {
  int resourceId = 0;
  std::string skinFile;
  bool strict = false;
  std::future<ParseResult> result;
};

std::mutex preparedMutex;
std::vector<PreparedLayout> prepared;

}  // namespace

// Starts parsing on another thread so that takePreparedLayout can pick up the result. An unknown
// resource prepares nothing.
void prepareLayout(int resourceId, const std::string& skinFile, bool strict) {
  std::shared_ptr<const SkinArchive> archive = resourceArchive(resourceId);
  if (!archive) return;
  PreparedLayout layout{resourceId, skinFile, strict, {}};
  // The captured pointer keeps the archive alive even if its id is registered anew during the
  // parse.
  layout.result = std::async(std::launch::async, [archive, skinFile, strict] {
    ParseLimits limits;
    limits.strictIncludes = strict;
    return LayoutParser(archive, limits).parse(skinFile);
  });
  std::lock_guard<std::mutex> lock(preparedMutex);
  prepared.push_back(std::move(layout));
}

// Hands out each prepared result once; resource, file and strictness must all match. With
// duplicates the oldest goes first, and nullopt means nothing was prepared.
std::optional<ParseResult> takePreparedLayout(int resourceId, const std::string& skinFile,
                                              bool strict) {
  std::future<ParseResult> result;
  {
    std::lock_guard<std::mutex> lock(preparedMutex);
    auto it = std::find_if(prepared.begin(), prepared.end(), [&](const PreparedLayout& p) {
      return p.resourceId == resourceId && p.skinFile == skinFile && p.strict == strict;
    });
    if (it == prepared.end()) return std::nullopt;
    result = std::move(it->result);
    prepared.erase(it);
  }
  // Waits for an unfinished parse, with the mutex already released so other layouts are not held
  // up. An exception from the parse is rethrown here.
  return result.get();
}

void setFatalExitHandler(std::function<void(int code)> handler) {
  app().fatalHandler = std::move(handler);
}

// Stores the bare pointer without owning it, so the window must be unregistered before it is
// destroyed.
std::uint64_t registerWindow(WindowImplBase* window) {
  return app().addWindow(window);
}
void unregisterWindow(std::uint64_t id) {
  app().removeWindow(id);
}
WindowImplBase* findWindow(std::uint64_t id) {
  return app().window(id);
}
void setTimer(std::uint64_t windowId, unsigned timerId, unsigned periodMs) {
  app().setTimer(windowId, timerId, periodMs);
}
void killTimer(std::uint64_t windowId, unsigned timerId) {
  app().killTimer(windowId, timerId);
}
void killTimers(std::uint64_t windowId) {
  app().killTimers(windowId);
}

void fatalLayoutError(const std::string& text) {
  app().host().showError("Skin error", text);
  // Exits the process with code 1 by default; with a replaced handler this call can return.
  app().fatalHandler(1);
}

}  // namespace kit
