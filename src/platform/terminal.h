// Facts about the terminal the program writes to.
#pragma once

namespace platform {

// Whether standard output is a terminal (a progress line can be redrawn in place).
bool standardOutputIsTerminal();
// The same for standard error; false for a file or a pipe.
bool standardErrorIsTerminal();

}  // namespace platform
