#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folders.h"
#include "platform/private_folder.h"
#include "platform/system_info.h"

namespace platform {

std::string privateRuntimeFolder() {
  std::string runtime = getEnvironment("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime.front() == '/' && isPrivateFolder(runtime)) return runtime;
  // Anyone may create a name in the temp folder first (and so block every start of ours);
  // only root can in /run, so root's lock and sockets (under sudo there is usually no runtime
  // folder) live there, and another user's in a folder of the user's own state folder.
  if (::geteuid() == 0) {
    const std::string own = kRootRuntimeFolder;
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return isPrivateFolder(own) ? own : std::string();
  }
  const std::string state = stateFolder();
  if (state.empty()) return {};
  const std::string own = state + "/" + kStateRuntimeFolderName;
  int error = 0;
  return ensurePrivateFolder(own, error) ? own : std::string();
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& name, Outcome& outcome,
                                                    const std::string& folder) {
  outcome = Outcome::unavailable;
  std::string where = folder.empty() ? privateRuntimeFolder() : folder;
  if (where.empty() || name.empty() || name.find('/') != std::string::npos) return nullptr;
  std::string path = where + "/" + name;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return nullptr;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) outcome = Outcome::alreadyHeld;
    return nullptr;
  }
  outcome = Outcome::acquired;
  return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(fd)));
}

}  // namespace platform
