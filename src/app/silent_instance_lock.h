// One installer per product at a time: an exclusive lock on the file "QZN_Downloader_<id>"
// in $XDG_RUNTIME_DIR (else /tmp), held for the life of the process.
#pragma once

#include <string>

namespace silent {

class InstanceLock {
 public:
  explicit InstanceLock(int downloaderId);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // False when another process holds the lock (or the lock file cannot be opened).
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace silent
