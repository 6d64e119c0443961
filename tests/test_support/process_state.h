// What a test can tell at once about a process or a thread from /proc, so that "nothing
// happened" is checked at a moment shown to have passed, not after a guessed pause.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace testsupport {

// Whether the process is asleep (as a program in `sleep` is) and no signal is on its way to
// it. A signal sent earlier stays pending until the process acts on it, and a process acting
// on one is no longer asleep: so "left alone until now" is answered at once. False for a
// process that is gone or a zombie.
inline bool asleepAndUnsignalled(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  bool asleep = false;
  int pendingFields = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("State:", 0) == 0) {
      asleep = line.find("S (sleeping)") != std::string::npos;
    } else if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      if (line.find_first_not_of("0\t ", line.find(':') + 1) != std::string::npos) return false;
      ++pendingFields;
    }
  }
  return asleep && pendingFields == 2;
}

// The ids of this process's threads now.
inline std::set<int> ownThreads() {
  std::set<int> ids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    ids.insert(std::stoi(entry.path().filename().string()));
  }
  return ids;
}

// The calling thread's id, as the functions below take it.
inline int currentThreadId() {
  return static_cast<int>(::gettid());
}

// Whether a thread of this process waits (asleep) or has ended: one that still has work to do
// runs, or is woken by what it waits for.
inline bool threadAsleepOrGone(int id) {
  std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'S' ||
         text[close + 2] == 'Z';
}

// Waits until `settled` holds; false when it still does not at the limit.
template <class Condition>
bool waitUntilSettled(Condition settled, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!settled()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits until thread `id` of this process waits or has ended.
inline bool waitUntilThreadWaits(int id,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return waitUntilSettled([id] { return threadAsleepOrGone(id); }, limit);
}

// Waits until every thread this process started since `before` waits or has ended, so what
// they were started for, up to their first wait, is done.
inline bool threadsStartedSinceSettle(const std::set<int>& before,
                                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return waitUntilSettled(
      [&] {
        for (int id : ownThreads()) {
          if (!before.contains(id) && !threadAsleepOrGone(id)) return false;
        }
        return true;
      },
      limit);
}

}  // namespace testsupport
