// One installer window per product and user: the window class name becomes a Unix socket in
// the user's runtime folder (a later start asks the running window through it to come
// forward), and the single-instance lock is an flock on a lock file in the same folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace instance {

// $XDG_RUNTIME_DIR when it is a folder of ours, else a 0700 folder of our own under the
// temp folder ("webinstaller-<uid>"), refused when it is a symlink, not ours or open to
// others. Empty when neither can be trusted.
std::string runtimeFolder();

// Asks the instance listening under the class name to present its window. True when it
// answered within the time limit.
bool bringRunningInstanceForward(const std::string& className, int timeoutMs = 1000);

// The lock "QZN_Downloader_<id>": held while the object lives (or until release()). The
// descriptor is close-on-exec, so no child inherits the lock.
class InstanceLock {
 public:
  enum class Outcome { acquired, alreadyHeld, unavailable };

  // Takes the lock of that name in the runtime folder (or in `folder` when given).
  static std::unique_ptr<InstanceLock> acquire(const std::string& name, Outcome& outcome,
                                               const std::string& folder = {});
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  void release();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Listens on the socket of the class name; each peer of our own user that connects makes
// `present` run (on the listening thread; post to the UI thread from there). Peers of other
// users are hung up on.
class HandOverServer {
 public:
  // Null when the socket cannot be made (no runtime folder, another listener).
  static std::unique_ptr<HandOverServer> start(const std::string& className,
                                               std::function<void()> present,
                                               const std::string& folder = {});
  ~HandOverServer();
  HandOverServer(const HandOverServer&) = delete;
  HandOverServer& operator=(const HandOverServer&) = delete;

 private:
  HandOverServer(int fd, std::string path, std::function<void()> present);
  void serve();

  int fd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string path_;
  std::function<void()> present_;
  std::thread thread_;
};

// Same as bringRunningInstanceForward, with the folder given (tests).
bool bringRunningInstanceForwardIn(const std::string& folder, const std::string& className,
                                   int timeoutMs);

}  // namespace instance
