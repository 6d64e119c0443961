// The texts the install worker builds: installer command lines, report bodies, durations,
// and the download's share of the progress bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace install {

// Language switch value of the product installer for the interface language index.
std::string installerLanguageCode(int languageIndex, int downloaderId);
// "<software>_Setup_YYYYMMDDhhmmss.log", the software name made one safe file name.
std::string installerLogName(const std::string& softwareName, const platform::LocalTime& time);

// Command line of the product's full installer (without the program path). logFolder ends
// in "/" and may be empty (no log switch); trackingId empty gives "null".
std::string fullInstallerCommandLine(const std::string& installFolder,
                                     const std::string& languageCode, const std::string& logFolder,
                                     const std::string& logName, const std::string& trackingId);
// Command line of a sub-program; logPath empty leaves the log switch out.
std::string subProgramCommandLine(const std::string& installFolder, const std::string& name,
                                  const std::string& languageCode, const std::string& logPath);

// Tracking id: the downloader's file name when it holds a "_".
std::optional<std::string> trackingIdFromFileName(const std::string& fileName);

// Body of the exception report for the failed checks; empty when both passed.
std::string exceptionReportBody(bool md5Ok, bool signatureOk, int downloaderId, int loadSource);

// "0s", "[1~10s]", "[11~20s]", ...
std::string durationBucketText(std::uint32_t seconds);
// Minutes of elapsed milliseconds, truncated to two decimals, written with one.
std::string installMinutesText(std::uint32_t elapsedMs);

// Where a download's fraction lands on the overall bar (0..80).
struct ProgressBand {
  float start = 0;
  float width = 80;
};
ProgressBand downloadBand(bool hasSubPrograms, int downloadIndex);
float bandValue(const ProgressBand& band, std::int64_t downloaded, std::int64_t total);

// Product page label key for the language index ("product_url_english", ...).
std::string productUrlLabel(int languageIndex);

}  // namespace install
