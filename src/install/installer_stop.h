// The product installer we run never outlives the program: it runs in a process group of its
// own, one at a time, and when the program ends (window closed, Ctrl-C in silent mode) or
// the run times out, the group is stopped: SIGTERM, then SIGKILL after a grace period.
#pragma once

#include <chrono>
#include <string>

namespace install {

// The right to run the installer: at most one holder at a time, none once the program ends.
class InstallerSlot {
 public:
  // Claims the slot; false with the reason in why when an installer still runs or the
  // program is ending.
  bool claim(std::string& why);
  ~InstallerSlot();
  InstallerSlot() = default;
  InstallerSlot(const InstallerSlot&) = delete;
  InstallerSlot& operator=(const InstallerSlot&) = delete;

  // True once the program asked the running installer to stop.
  bool stopRequested() const;
  // The installer did not end even after SIGKILL: the slot stays taken for the rest of the
  // run, so that no second installer starts beside it.
  void keepTaken() { keep_ = true; }

 private:
  bool held_ = false;
  bool keep_ = false;
};

// For the front ends, when the program ends: no installer starts from now on, and the one
// running is stopped (its holder does it within its grace period); returns once it has ended
// or waitLimit passed. True when no installer was left running.
bool stopInstallersForExit(std::chrono::milliseconds waitLimit = std::chrono::seconds(20));
// For tests: installers may start again after stopInstallersForExit.
void allowInstallersAgain();

}  // namespace install
