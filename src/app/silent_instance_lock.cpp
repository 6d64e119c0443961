/*
 * Takes an exclusive flock on a per-product file without waiting, and the lock lasts while the
 * descriptor stays open.
 */
#include "app/silent_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/system_info.h"

namespace silent {

InstanceLock::InstanceLock(int downloaderId) {
  std::string folder = platform::getEnvironment("XDG_RUNTIME_DIR");
  if (folder.empty()) folder = "/tmp";
  path_ = folder + "/QZN_Downloader_" + std::to_string(downloaderId);
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, and with it the
  // lock.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace silent
