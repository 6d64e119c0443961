/*
 * Small queries about the kernel, the environment and the rights of this process.
 */
#include "platform/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

bool is64BitSystem() {
  utsname name{};
  if (::uname(&name) != 0) return false;
  const char* machine = name.machine;
  // "x86_64" and "aarch64" contain "64"; s390x is 64-bit without saying so.
  return std::strstr(machine, "64") != nullptr || std::strcmp(machine, "s390x") == 0;
}

// An unset variable and an empty one look the same to callers.
std::string getEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool runningAsRoot() {
  return ::geteuid() == 0;
}

}  // namespace platform
