/*
 * Tells whether standard output and standard error are each connected to a terminal.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace platform {

bool standardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool standardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace platform
