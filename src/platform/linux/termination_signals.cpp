#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <thread>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe the signal handler writes the signal number to; read by the watcher thread.
int signalPipe[2] = {-1, -1};

std::mutex handlerMutex;
// Never destroyed: a signal may arrive while the process exits.
std::function<void(int)>& currentHandler() {
  using Handler = std::function<void(int)>;
  alignas(Handler) static unsigned char storage[sizeof(Handler)];
  static Handler* const handler = ::new (static_cast<void*>(storage)) Handler();
  return *handler;
}

// Runs in the interrupted thread, where locks and allocation are off limits; write is allowed, and
// errno is restored for the code it interrupted.
void onSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
  errno = saved;
}

void watch() {
  unsigned char number = 0;
  while (true) {
    const ssize_t got = ::read(signalPipe[0], &number, 1);
    if (got == 1) break;
    if (got < 0 && errno == EINTR) continue;
    return;
  }
  std::function<void(int)> handler;
  {
    // Copied out so the lock is not held while the handler runs.
    std::lock_guard lock(handlerMutex);
    handler = currentHandler();
  }
  if (handler) handler(number);
  // Ended by the signal, as without a handler.
  ::signal(number, SIG_DFL);
  // raise targets this thread, so a mask inherited from its creator must not hold the signal back.
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(number);
  ::_exit(128 + number);
}

}  // namespace

bool handleTerminationSignals(std::function<void(int signal)> handler) {
  {
    std::lock_guard lock(handlerMutex);
    currentHandler() = std::move(handler);
  }
  static const bool installed = [] {
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) return false;
    // A burst of signals must never block the handler.
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    try {
      std::thread(watch).detach();
    } catch (const std::system_error&) {
      return false;
    }
    // Installed last, once the pipe and its reader exist.
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) {
      if (::sigaction(signal, &action, nullptr) != 0) return false;
    }
    return true;
  }();
  return installed;
}

}  // namespace platform
