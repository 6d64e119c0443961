/*
 * Lists folders and inspects entries for code that walks a tree. The choice between lstat and stat
 * decides whether a link is judged itself or by its target.
 */
#include "platform/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace platform {
namespace {

// Lets unique_ptr close the folder on every way out, including an exception while names are
// collected.
struct FolderCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// Names come in the order the file system delivers them, unsorted.
std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  return names;
}

bool isFolderNotLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as missing.
  return ::stat(path.c_str(), &st) == 0;
}

std::string symbolicLinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  // A target as long as the buffer may have been cut: treat it as unreadable.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
  // readlink adds no terminating zero, so the length has to be passed.
  return std::string(target, static_cast<std::size_t>(n));
}

}  // namespace platform
