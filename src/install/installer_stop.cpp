#include "install/installer_stop.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace install {
namespace {

struct SlotState {
  std::mutex mutex;
  std::condition_variable changed;
  bool taken = false;
  bool ending = false;
};

// Never destroyed: the termination-signal thread may stop the installers while the process
// exits.
SlotState& state() {
  alignas(SlotState) static unsigned char storage[sizeof(SlotState)];
  static SlotState* const slot = ::new (static_cast<void*>(storage)) SlotState();
  return *slot;
}

}  // namespace

bool InstallerSlot::claim(std::string& why) {
  SlotState& slot = state();
  std::lock_guard lock(slot.mutex);
  if (slot.ending) {
    why = "the program is ending";
    return false;
  }
  if (slot.taken) {
    why = "another installer is still running";
    return false;
  }
  slot.taken = true;
  held_ = true;
  return true;
}

InstallerSlot::~InstallerSlot() {
  if (!held_ || keep_) return;
  SlotState& slot = state();
  {
    std::lock_guard lock(slot.mutex);
    slot.taken = false;
  }
  slot.changed.notify_all();
}

bool InstallerSlot::stopRequested() const {
  SlotState& slot = state();
  std::lock_guard lock(slot.mutex);
  return slot.ending;
}

bool stopInstallersForExit(std::chrono::milliseconds waitLimit) {
  SlotState& slot = state();
  std::unique_lock lock(slot.mutex);
  slot.ending = true;
  // The predicate is tested before waiting, so with no installer running this returns true at
  // once. wait_for gives up the lock meanwhile, which lets the destructor clear taken.
  return slot.changed.wait_for(lock, waitLimit, [&slot] { return !slot.taken; });
}

void allowInstallersAgain() {
  SlotState& slot = state();
  std::lock_guard lock(slot.mutex);
  slot.ending = false;
}

}  // namespace install
