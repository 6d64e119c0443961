// The window's libraries: GTK 3 and the stack under it (GDK, ATK, pango, cairo, gdk-pixbuf,
// GLib). The development program links them at load time. The portable program opens them only
// when a window is about to open, so that --silent, --help and --version run on machines without
// any GUI library.
#pragma once

#include <string>

namespace platform {

struct WindowLibraries {
  bool ready = false;
  // What could not be opened or found when not ready: a library file name ("libgtk-3.so.0"),
  // or a function and its library.
  std::string missing;
};

// Makes the window libraries usable. Opens them on the first call; later calls return the first
// result. Must come before any window code runs.
WindowLibraries loadWindowLibraries();

}  // namespace platform
