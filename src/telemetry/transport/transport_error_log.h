// The transport's own error file: "<folder>/Logs/.log", one time-stamped line per failure,
// opened in append mode for each line. The "Logs" folder is not created here; without it
// the line is dropped.
#pragma once

#include <string>

namespace transporterrorlog {

std::string errorLogPath(const std::string& appFolder);

// Writes "[year/month/day-hour:minute:second] " + line (line carries its own "\n"); nothing
// without a folder.
void append(const std::string& appFolder, const std::string& line);

// printf-style helper for the "... [%d]\n" lines.
std::string withCode(const char* format, int code);

}  // namespace transporterrorlog
