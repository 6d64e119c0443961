// The UI thread: controls and windows are touched there only. Calls from other threads are
// carried over: work without a result is posted, work with a result waits for it.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace kit {

// The kit, once initialised, stays so until the process exits. Before it is initialised
// every thread counts as the UI thread, so each call below runs the task at once on the
// calling thread (tools and tests that never start the kit rely on this).

// True on the thread that initialised the kit; on any thread before that.
bool isUiThread();
// Queues the task for the UI thread, in order with posted window messages: it runs when a
// loop (message loop, modal loop, runUntil, processPendingEvents) next passes, and never if
// none does. Any thread.
void postToUiThread(std::function<void()> task);
// Runs the task on the UI thread and waits for it; true once it ran. On the UI thread it
// runs directly. Otherwise the wait lasts until a loop runs the task, except when the
// message loop (runMessageLoop) has returned, and no loop has started since, before the
// task began: then the task is dropped (later loops skip it too) and the answer is false.
// A thread that waits before any loop has run waits for one.
bool runOnUiThreadAndWait(const std::function<void()>& task);

// The answer of `f` on the UI thread; a value-initialised answer when the loop had ended.
template <class F>
auto callOnUiThread(F&& f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (isUiThread()) return f();
  if constexpr (std::is_void_v<R>) {
    runOnUiThreadAndWait([&] { f(); });
  } else {
    std::optional<R> result;
    runOnUiThreadAndWait([&] { result.emplace(f()); });
    if (!result) return R{};
    return std::move(*result);
  }
}

}  // namespace kit
