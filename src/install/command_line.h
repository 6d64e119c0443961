// Command lines in the Windows form the servers and task settings use, turned into argument
// vectors and back.
#pragma once

#include <string>
#include <vector>

namespace install {

// Splits a command line with the Windows rules (quotes group, backslashes escape a quote
// only when they precede one, "" inside quotes is a quote).
std::vector<std::string> splitWindowsCommandLine(const std::string& commandLine);
// text inside double quotes such that splitWindowsCommandLine gives it back unchanged.
std::string quoteWindowsArgument(const std::string& text);

}  // namespace install
