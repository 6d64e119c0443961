// Where the per-run log lives and how the "default" logger is configured.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace logsetup {

// "%.4d%.2d%.2d%.2d%.2d%.2d%.3d": 17 digits naming this run's log file.
std::string makeRunStamp(const platform::LocalTime& time);
std::string runStampNow();

// The product's log folder: the download file's base name (or the product name) as one folder
// in the user's log folder (platform::logRootFolder), made private to us; a fresh private
// folder when that one is not ours. Empty when no private folder could be made.
bool logFolder(std::string_view extraDownloadUrl, std::string_view softwareName,
               std::string& folder, std::string& productName);

// Base name of the download URL's file + "_" + run stamp + ".log", inside folder.
std::string logFilePath(const std::string& folder, std::string_view extraDownloadUrl,
                        const std::string& runStamp);

// Configures the logger "default" once for the process: call it before any thread starts
// (configureLogging calls it too). Until configureLogging names a file, lines go nowhere.
void prepareLogging();

// Points the logger "default"'s Info lines at logFile, a file of ours opened
// without following links and closed on exec (no file when it is refused). Lines go to
// standard output too only when toStandardOutput is set (the "debug" start).
void configureLogging(const std::string& logFile, bool toStandardOutput);

}  // namespace logsetup
