#include "log/log_setup.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "log/log.h"
#include "platform/folders.h"
#include "platform/open_file.h"
#include "platform/private_folder.h"

namespace logsetup {
namespace {

std::string_view lastSegment(std::string_view url) {
  const auto slash = url.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : url.substr(slash + 1);
}

// The run's log file, written through a descriptor we opened ourselves: the library's own file
// stream would follow a planted link, and would be inherited by every program we start.
class RunLogFile : public el::LogDispatchCallback {
 public:
  static constexpr const char* kId = "RunLogFile";

  // Takes over fd (may be invalid: no file); the previous file is closed. Lines are copied to
  // standard output too when toStandardOutput is set.
  static void use(platform::UniqueFd fd, bool toStandardOutput) {
    std::lock_guard lock(mutex());
    descriptor() = std::move(fd);
    copyToStandardOutput() = toStandardOutput;
  }

 protected:
  void handle(const el::LogDispatchData* data) override {
    if (data->dispatchAction() != el::base::DispatchAction::NormalLog) return;
    const el::LogMessage* message = data->logMessage();
    if (message->logger()->id() != "default") return;
    const std::string line = message->logger()->logBuilder()->build(message, true);
    std::lock_guard lock(mutex());
    if (descriptor()) platform::writeFully(descriptor().get(), line.data(), line.size());
    if (copyToStandardOutput()) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
  }

 private:
  // Never destroyed: threads that outlive main may still log.
  static std::mutex& mutex() {
    static auto* value = new std::mutex;
    return *value;
  }
  static platform::UniqueFd& descriptor() {
    static auto* value = new platform::UniqueFd;
    return *value;
  }
  static bool& copyToStandardOutput() {
    static bool value = false;
    return value;
  }
};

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
  std::string subFolder = productName;
  const auto slash = extraDownloadUrl.rfind('/');
  if (slash != std::string_view::npos) {
    const auto dot = extraDownloadUrl.find('.', slash + 1);
    if (dot != std::string_view::npos) {
      subFolder = std::string(extraDownloadUrl.substr(slash + 1, dot - slash - 1));
    }
  }
  // The name may come from the update server's reply: it names one folder, never a path.
  std::replace_if(
      subFolder.begin(), subFolder.end(),
      [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '_');
  if (subFolder.empty() || subFolder == "." || subFolder == "..") subFolder = "_";
  // Ours alone, in the user's own state folder: never a folder someone else made first.
  const std::string root = platform::logRootFolder();
  bool fresh = false;
  folder = root.empty() ? platform::freshPrivateTempFolder(subFolder)
                        : platform::privateFolderOrFresh(root + "/" + subFolder, fresh);
  return !folder.empty();
}

std::string logFilePath(const std::string& folder, std::string_view extraDownloadUrl,
                        const std::string& runStamp) {
  std::string_view name = lastSegment(extraDownloadUrl);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return folder + "/" + std::string(name) + "_" + runStamp + ".log";
}

void prepareLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The library frees its registry at exit, while threads that are never joined may still
    // log: one reference that is never dropped keeps it for the life of the process.
    static auto* keptStorage = new el::base::type::StoragePointer(el::Helpers::storage());
    static_cast<void>(keptStorage);
    // Configured once for the whole process: the library rebuilds a logger's bookkeeping
    // outside its lock, so a reconfiguration races with every thread that logs.
    el::Configurations config;
    config.setToDefault();
    config.set(el::Level::Info, el::ConfigurationType::Format, "%datetime--[Thread](%thread) %msg");
    config.set(el::Level::Info, el::ConfigurationType::Enabled, "true");
    config.set(el::Level::Info, el::ConfigurationType::ToStandardOutput, "false");
    config.set(el::Level::Info, el::ConfigurationType::ToFile, "false");
    el::Loggers::reconfigureLogger("default", config);
    el::Helpers::installLogDispatchCallback<RunLogFile>(RunLogFile::kId);
  });
}

void configureLogging(const std::string& logFile, bool toStandardOutput) {
  prepareLogging();
  int error = 0;
  RunLogFile::use(
      logFile.empty() ? platform::UniqueFd() : platform::openOwnFileForAppending(logFile, error),
      toStandardOutput);
}

}  // namespace logsetup
