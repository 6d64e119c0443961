/*
 * Appends failure lines to an error file under the caller's folder. Each call stamps the line with
 * local time, builds the complete text first, then opens, writes and closes the file under one
 * process-wide lock. No file handle is kept between calls, and a failed open drops the line
 * silently.
 */
#include "telemetry/transport/transport_error_log.h"

#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/open_file.h"

namespace transporterrorlog {
namespace {

std::mutex& writeMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string errorLogPath(const std::string& appFolder) {
  return appFolder + "/Logs/.log";
}

void append(const std::string& appFolder, const std::string& line) {
  if (appFolder.empty()) return;
  const platform::LocalTime now = platform::localTimeNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%u/%u/%u-%u:%u:%u] ", static_cast<unsigned>(now.year),
                static_cast<unsigned>(now.month), static_cast<unsigned>(now.day),
                static_cast<unsigned>(now.hour), static_cast<unsigned>(now.minute),
                static_cast<unsigned>(now.second));
  // Stamp and line are joined so that they go out in one write. The stamp's numbers are not
  // zero-padded, as in "[2024/3/7-9:5:2] ".
  const std::string text = stamp + line;
  std::lock_guard<std::mutex> lock(writeMutex());
  // Never through a link planted beside the program, never inherited by a child.
  int error = 0;
  const platform::UniqueFd file = platform::openOwnFileForAppending(errorLogPath(appFolder), error);
  if (!file) return;
  platform::writeFully(file.get(), text.data(), text.size());
}

std::string withCode(const char* format, int code) {
  char text[128];
  // Text beyond 127 characters is cut, which would also lose a closing line break.
  std::snprintf(text, sizeof text, format, code);
  return text;
}

}  // namespace transporterrorlog
