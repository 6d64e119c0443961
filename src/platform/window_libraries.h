// The window's libraries: GTK 3 and the stack under it (GDK, ATK, pango, cairo, gdk-pixbuf,
// GLib). The development program links them at load time. The portable program opens them only
// when a window is about to open, so that --silent, --help and --version run on machines without
// any GUI library.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct WindowLibraries {
  bool ready = false;
  // What could not be opened or found when not ready: a library file name ("libgtk-3.so.0"),
  // or a function and its library.
  std::string missing;
};

// Makes the window libraries usable. Opens them on the first call; later calls return the first
// result. Must come before any window code runs. As root, first drops the variables that make
// GTK or GIO load modules (dropWindowModuleVariablesAsRoot).
WindowLibraries loadWindowLibraries();

// The variables through which GTK, GDK and GIO load code of their own: GTK_MODULES,
// GTK3_MODULES, GTK_PATH, GTK_IM_MODULE_FILE, GDK_PIXBUF_MODULE_FILE, GIO_EXTRA_MODULES,
// GIO_MODULE_DIR.
const std::vector<std::string>& windowModuleVariables();
// As root, removes them from our environment; otherwise does nothing. Changes the
// environment: call it while the program has one thread (window mode does so first).
void dropWindowModuleVariablesAsRoot();

}  // namespace platform
