/*
 * Asks the system afresh at each call for the kernel release, the machine type and the id of the
 * root file system; a failed call gives an empty string or nullopt.
 */
#include "platform/machine_facts.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

namespace platform {

std::string kernelRelease() {
  utsname name{};
  return ::uname(&name) == 0 ? std::string(name.release) : std::string();
}

std::string machineArchitecture() {
  utsname name{};
  return ::uname(&name) == 0 ? std::string(name.machine) : std::string();
}

std::optional<std::uint64_t> rootFileSystemId() {
  struct statvfs info {};
  if (::statvfs("/", &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_fsid);
}

}  // namespace platform
