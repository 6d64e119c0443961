// The table the portable build generates from the window code's calls into its libraries
// (tools/release/window_trampolines.py): each function has a trampoline that jumps through its
// slot in window_library_slots, filled by loadWindowLibraries.
#pragma once

#include <cstddef>

namespace platform::window_library_table {

struct Symbol {
  const char* name;
  unsigned library;  // index into kLibraries
};

extern const char* const kLibraries[];
extern const std::size_t kLibraryCount;
extern const Symbol kSymbols[];
extern const std::size_t kSymbolCount;

// Where every slot points until the libraries are loaded.
[[noreturn]] void calledBeforeLoading();

}  // namespace platform::window_library_table

extern "C" void* window_library_slots[];
