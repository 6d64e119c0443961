/*
 * Climbs from the given path to a folder that exists and asks its file system for the space left.
 */
#include "platform/free_space.h"

#include <sys/statvfs.h>

#include <filesystem>

namespace platform {

std::optional<std::uint64_t> freeBytesAvailable(const std::string& path) {
  std::filesystem::path probe =
      path.empty() ? std::filesystem::path("/") : std::filesystem::path(path);
  std::error_code error;
  // For /opt/a/b where only /opt exists, the probe goes to /opt/a and then /opt; "/" ends the
  // climb.
  while (!std::filesystem::exists(probe, error)) {
    if (!probe.has_relative_path() || probe.parent_path() == probe) break;
    probe = probe.parent_path();
  }
  struct statvfs info {};
  if (::statvfs(probe.c_str(), &info) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for root. Widened before multiplying: 1000 blocks of 4096
  // bytes give 4096000.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace platform
