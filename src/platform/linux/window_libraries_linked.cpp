// The development program: the window libraries are linked at load time, so they are there.
#include "platform/window_libraries.h"

namespace platform {

WindowLibraries loadWindowLibraries() {
  dropWindowModuleVariablesAsRoot();
  return WindowLibraries{true, {}};
}

}  // namespace platform
