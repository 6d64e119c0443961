// One running instance per name and user: an flock on a lock file in a folder only our user
// can reach. The folder is also where local sockets between our instances live.
#pragma once

#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// Root's own runtime folder when XDG_RUNTIME_DIR names none of root's.
inline constexpr const char* kRootRuntimeFolder = "/run/webinstaller";

// The folder in the state folder that stands in for a missing runtime folder.
inline constexpr const char* kStateRuntimeFolderName = "run";

// $XDG_RUNTIME_DIR when it is a folder of ours, else a 0700 folder of our own: for root
// kRootRuntimeFolder (refused when it is a symlink, not ours or open to others), for other
// users kStateRuntimeFolderName in their state folder (stateFolder, made private with
// ensurePrivateFolder), never a name in a shared temporary folder. Empty when none can be
// trusted.
std::string privateRuntimeFolder();

// The lock of one name: held while the object lives (or until release()). The descriptor is
// close-on-exec, so no child inherits the lock.
class InstanceLock {
 public:
  enum class Outcome { acquired, alreadyHeld, unavailable };

  // Takes the lock of that name in the private runtime folder (or in `folder` when given).
  // Names holding "/" are refused (unavailable).
  static std::unique_ptr<InstanceLock> acquire(const std::string& name, Outcome& outcome,
                                               const std::string& folder = {});
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // Lets go of the lock (closing the file ends the flock).
  void release() { fd_.reset(); }

 private:
  explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace platform
