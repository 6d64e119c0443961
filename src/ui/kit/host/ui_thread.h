// The UI thread: controls and windows are touched there only. Calls from other threads are
// carried over: work without a result is posted, work with a result waits for it.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace kit {

// True on the thread that initialised the kit, and anywhere before the kit is initialised.
bool isUiThread();
// Runs the task on the UI thread later, in order with posted window messages. Any thread.
void postToUiThread(std::function<void()> task);
// Runs the task on the UI thread and waits for it (directly when already there). When the
// kit is not started the task runs on the calling thread. Once the application loop has
// ended, a task the UI thread has not begun is dropped and the wait ends: false then.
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
