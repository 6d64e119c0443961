// One installer window per product and user: the window class name becomes a local socket in
// the user's runtime folder (a later start asks the running window through it to come
// forward), and the single-instance lock is an flock on a lock file in the same folder.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/instance_lock.h"
#include "platform/local_socket.h"

namespace instance {

// The folder of the socket and the lock (see platform::privateRuntimeFolder).
inline std::string runtimeFolder() {
  return platform::privateRuntimeFolder();
}

// Asks the instance listening under the class name to present its window, handing over
// this start's activation token (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID) so that the
// compositor lets it raise the window. True when it answered within the time limit.
bool bringRunningInstanceForward(const std::string& className, int timeoutMs = 1000);

// Activation tokens are short printable texts; a longer one or one with spaces or control
// characters is not passed on.
inline constexpr std::size_t kMaxActivationTokenLength = 255;
bool validActivationToken(const std::string& token);

// The lock "QZN_Downloader_<id>".
using InstanceLock = platform::InstanceLock;

// Listens on the socket of the class name; each peer of our own user that asks makes
// `present` run with the peer's activation token, empty without one (on the listening
// thread; post to the UI thread from there). Peers of other users are hung up on.
class HandOverServer {
 public:
  // Null when the socket cannot be made (no runtime folder, another listener).
  static std::unique_ptr<HandOverServer> start(const std::string& className,
                                               std::function<void(const std::string&)> present,
                                               const std::string& folder = {});

 private:
  std::unique_ptr<platform::LocalSocketServer> server_;
};

// Same as bringRunningInstanceForward, with the folder and the token given (tests).
bool bringRunningInstanceForwardIn(const std::string& folder, const std::string& className,
                                   int timeoutMs, const std::string& activationToken = {});

}  // namespace instance
