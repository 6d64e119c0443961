// What a test can tell at once about another process from /proc, without waiting for
// something not to happen.
#pragma once

#include <fstream>
#include <string>

namespace testsupport {

// Whether the process is asleep (as a program in `sleep` is) and no signal is on its way to
// it. A signal sent earlier stays pending until the process acts on it, and a process acting
// on one is no longer asleep: so "left alone until now" is answered at once. False for a
// process that is gone or a zombie.
inline bool asleepAndUnsignalled(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  bool asleep = false;
  int pendingFields = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("State:", 0) == 0) {
      asleep = line.find("S (sleeping)") != std::string::npos;
    } else if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      if (line.find_first_not_of("0\t ", line.find(':') + 1) != std::string::npos) return false;
      ++pendingFields;
    }
  }
  return asleep && pendingFields == 2;
}

}  // namespace testsupport
