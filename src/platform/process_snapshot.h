// The processes running on the machine, by the name of their program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct RunningProcess {
  int pid = 0;
  std::string executableName;  // base name of the program file, else of argv[0]
  std::string executablePath;  // full path of the program file; empty when not readable
  bool ownedByUs = false;      // runs with our effective user id
};

// Every process we can see; nothing when the list itself cannot be read.
std::optional<std::vector<RunningProcess>> runningProcesses();

}  // namespace platform
