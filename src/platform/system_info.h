// Facts about the running system.
#pragma once

#include <string>

namespace platform {

// True when the operating system is 64-bit.
bool is64BitSystem();
std::string getEnvironment(const char* name);  // empty when unset
bool runningAsRoot();

}  // namespace platform
