#include "platform/process_snapshot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>

namespace platform {

namespace {

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<std::vector<RunningProcess>> runningProcesses() {
  std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) return std::nullopt;
  std::vector<RunningProcess> out;
  while (const dirent* entry = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    std::string name;
    std::string executable;
    char target[4096];
    const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
      std::string path(target, static_cast<std::size_t>(length));
      static constexpr std::string_view kDeleted = " (deleted)";
      if (path.size() > kDeleted.size() &&
          path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        path.resize(path.size() - kDeleted.size());
      }
      name = baseName(path);
      executable = path;
    } else {
      // A kernel thread or a process of another user: the name it was started with.
      std::ifstream cmdline(folder + "/cmdline", std::ios::binary);
      std::string first;
      std::getline(cmdline, first, '\0');
      name = baseName(first);
    }
    // The folder of a process belongs to the user it runs as.
    struct stat owner {};
    const bool ours = ::stat(folder.c_str(), &owner) == 0 && owner.st_uid == ::geteuid();
    if (!name.empty()) out.push_back({static_cast<int>(pid), name, executable, ours});
  }
  return out;
}

}  // namespace platform
