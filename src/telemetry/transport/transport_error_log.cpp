#include "telemetry/transport/transport_error_log.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/clock.h"

namespace transporterrorlog {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::mutex& writeMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string errorLogPath(const std::string& appFolder) {
  return appFolder + "/Logs/.log";
}

void append(const std::string& appFolder, const std::string& line) {
  const platform::LocalTime now = platform::localTimeNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%u/%u/%u-%u:%u:%u] ", static_cast<unsigned>(now.year),
                static_cast<unsigned>(now.month), static_cast<unsigned>(now.day),
                static_cast<unsigned>(now.hour), static_cast<unsigned>(now.minute),
                static_cast<unsigned>(now.second));
  const std::string text = stamp + line;
  std::lock_guard<std::mutex> lock(writeMutex());
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(errorLogPath(appFolder).c_str(), "a"));
  if (!file) return;
  std::fwrite(text.data(), 1, text.size(), file.get());
}

std::string withCode(const char* format, int code) {
  char text[128];
  std::snprintf(text, sizeof text, format, code);
  return text;
}

}  // namespace transporterrorlog
