// What GTK and GIO would load as code on their own, from the environment.
#include <unistd.h>

#include <cstdlib>

#include "platform/window_libraries.h"

namespace platform {

const std::vector<std::string>& windowModuleVariables() {
  static const std::vector<std::string> names{
      "GTK_MODULES",        "GTK3_MODULES",           "GTK_PATH",
      "GTK_IM_MODULE_FILE", "GDK_PIXBUF_MODULE_FILE", "GIO_EXTRA_MODULES",
      "GIO_MODULE_DIR"};
  return names;
}

void dropWindowModuleVariablesAsRoot() {
  // Under sudo -E these are the user's: as root they would load the user's code.
  if (::geteuid() != 0) return;
  for (const std::string& name : windowModuleVariables()) ::unsetenv(name.c_str());
}

}  // namespace platform
