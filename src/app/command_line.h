// The program's command line: the window mode (optionally with the "debug" console), the
// silent installation with its options, help and version.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/exit_status.h"

enum class CommandMode {
  window,   // the installer window
  silent,   // --silent: install without a window
  help,     // --help
  version,  // --version
  invalid,  // a command line that cannot be followed
};

struct CommandLine {
  CommandMode mode = CommandMode::window;
  // The argument list is exactly the word "debug": log lines also go to the terminal.
  bool debugConsole = false;
  // The window's and the silent mode's presets.
  std::optional<std::string> installFolder;  // --dir FOLDER
  std::optional<int> languageIndex;          // --lang INDEX, 0 to 19
  // Silent options.
  bool startProduct = false;    // --start
  bool usageStatistics = true;  // false with --no-usage-statistics
  // What is wrong with an invalid command line.
  std::string problem;
};

// Reads the arguments after the program name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The --help text.
std::string usageText();
