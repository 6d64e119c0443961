#include "install/machine_probes.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace install {

namespace {

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<std::uint64_t> systemFreeBytes(const std::string& path) {
  std::filesystem::path probe =
      path.empty() ? std::filesystem::path("/") : std::filesystem::path(path);
  std::error_code error;
  while (!std::filesystem::exists(probe, error)) {
    if (!probe.has_relative_path() || probe.parent_path() == probe) break;
    probe = probe.parent_path();
  }
  struct statvfs info {};
  if (::statvfs(probe.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<std::vector<ProcessEntry>> systemProcessList() {
  std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) return std::nullopt;
  std::vector<ProcessEntry> out;
  while (const dirent* entry = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    std::string name;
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
    } else {
      std::ifstream cmdline(folder + "/cmdline", std::ios::binary);
      std::string first;
      std::getline(cmdline, first, '\0');
      name = baseName(first);
    }
    if (!name.empty()) out.push_back({static_cast<int>(pid), name});
  }
  return out;
}

std::optional<std::uint64_t> freeBytesFor(const InstallSession& session, const std::string& path) {
  return session.environment.freeBytes ? session.environment.freeBytes(path)
                                       : systemFreeBytes(path);
}

std::optional<std::vector<ProcessEntry>> processListFor(const InstallSession& session) {
  return session.environment.processList ? session.environment.processList() : systemProcessList();
}

}  // namespace install
