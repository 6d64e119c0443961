#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool isPrivateFolder(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

bool createPrivateFolder(const std::string& path, int& error) {
  const bool made = ::mkdir(path.c_str(), 0700) == 0;
  error = made ? 0 : errno;
  return made;
}

std::string createUniquePrivateFolder(const std::string& prefix, int& error) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp makes the folder with rights for its owner alone.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = errno;
    return {};
  }
  error = 0;
  return pattern;
}

}  // namespace platform
