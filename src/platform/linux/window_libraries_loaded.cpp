// The portable program: the window libraries are opened by name when the window is about to
// open, and every trampoline's slot is pointed at the library's function.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/linux/window_library_table.h"
#include "platform/window_libraries.h"

namespace platform {

namespace window_library_table {

void calledBeforeLoading() {
  std::fputs("webinstaller: window code ran before the window libraries were loaded\n", stderr);
  std::abort();
}

}  // namespace window_library_table

namespace {

WindowLibraries openAndBind() {
  using namespace window_library_table;
  WindowLibraries result;
  // The libraries stay loaded until the process ends: the window may be used until then.
  std::vector<void*> handles(kLibraryCount, nullptr);
  for (std::size_t i = 0; i < kLibraryCount; ++i) {
    handles[i] = ::dlopen(kLibraries[i], RTLD_NOW | RTLD_GLOBAL);
    if (handles[i] == nullptr) {
      result.missing = kLibraries[i];
      return result;
    }
  }
  for (std::size_t i = 0; i < kSymbolCount; ++i) {
    void* function = ::dlsym(handles[kSymbols[i].library], kSymbols[i].name);
    if (function == nullptr) {
      result.missing = std::string(kSymbols[i].name) + " in " + kLibraries[kSymbols[i].library];
      return result;
    }
    window_library_slots[i] = function;
  }
  result.ready = true;
  return result;
}

}  // namespace

WindowLibraries loadWindowLibraries() {
  dropWindowModuleVariablesAsRoot();
  static const WindowLibraries loaded = openAndBind();
  return loaded;
}

}  // namespace platform
