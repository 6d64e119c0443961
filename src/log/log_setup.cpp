#include "log/log_setup.h"

#include <algorithm>
#include <cstdio>

#include "log/log.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace logsetup {
namespace {

std::string_view lastSegment(std::string_view url) {
  const auto slash = url.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : url.substr(slash + 1);
}

}  // namespace

std::string makeRunStamp(const platform::LocalTime& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4d%.2d%.2d%.2d%.2d%.2d%.3d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return buffer;
}

std::string runStampNow() {
  return makeRunStamp(platform::localTimeNow());
}

bool logFolder(std::string_view extraDownloadUrl, std::string_view softwareName,
               std::string& folder, std::string& productName) {
  productName = std::string(softwareName);
  // A native installer (".exe", or ".run" on this system) is downloaded to the temporary
  // folder, so its log goes there too; an app package goes to the desktop.
  const bool native = extraDownloadUrl.ends_with(".exe") || extraDownloadUrl.ends_with(".run");
  const std::string base = native ? platform::tempFolder() : platform::desktopFolder();

  std::string subFolder = productName;
  const auto slash = extraDownloadUrl.rfind('/');
  if (slash != std::string_view::npos) {
    const auto dot = extraDownloadUrl.find('.', slash + 1);
    if (dot != std::string_view::npos) {
      subFolder = std::string(extraDownloadUrl.substr(slash + 1, dot - slash - 1));
    }
  }
  // The name may come from the update server's reply: it names one folder, never a path.
  std::replace(subFolder.begin(), subFolder.end(), '/', '_');
  if (subFolder == "." || subFolder == "..") subFolder = "_";
  folder = base + "/" + subFolder;
  platform::createDirectories(folder);
  return true;
}

std::string logFilePath(const std::string& folder, std::string_view extraDownloadUrl,
                        const std::string& runStamp) {
  std::string_view name = lastSegment(extraDownloadUrl);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return folder + "/" + std::string(name) + "_" + runStamp + ".log";
}

void configureLogging(const std::string& logFile, bool toStandardOutput) {
  el::Configurations config;
  config.setToDefault();
  config.set(el::Level::Info, el::ConfigurationType::Format, "%datetime--[Thread](%thread) %msg");
  config.set(el::Level::Info, el::ConfigurationType::Enabled, "true");
  config.set(el::Level::Info, el::ConfigurationType::ToStandardOutput,
             toStandardOutput ? "true" : "false");
  config.set(el::Level::Info, el::ConfigurationType::ToFile, "true");
  config.set(el::Level::Info, el::ConfigurationType::Filename, logFile);
  el::Loggers::reconfigureLogger("default", config);
}

}  // namespace logsetup
