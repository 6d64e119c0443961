/*
 * Turns the values of an install run into installer switches, report fields and progress figures,
 * keeping no state of its own between calls. Both tables are read with the same interface language
 * index, and an index outside 0..19 gets a fallback instead of a table read. The language code and
 * log name are made first and then passed into the installer command line. For progress,
 * downloadBand picks the stretch of the bar and bandValue places the byte count inside it.
 */
#include "install/install_texts.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "install/command_line.h"
#include "install/path_names.h"

namespace install {

namespace {

constexpr std::array<const char*, 20> kInstallerCodes = {
    "en",   "ja", "zhcn", "es", "de", "fr", "ru", "pt", "ar", "it",
    "zhtw", "ko", "nl",   "id", "tr", "hi", "th", "my", "se", "cz"};

// Same order as the installer codes, so one index fits both: 8 is "ar" there and "arabic" here.
constexpr std::array<const char*, 20> kProductUrlKeys = {
    "english",    "japanese", "chinesesimp", "spanish",     "german",  "french",     "russian",
    "portuguese", "arabic",   "italiano",    "chinesetrad", "korean",  "nederlands", "indonesian",
    "turkish",    "hindi",    "thai",        "malay",       "swedish", "czech"};

bool usesJpCode(int downloaderId) {
  return (downloaderId >= 117 && downloaderId <= 120) ||
         (downloaderId >= 122 && downloaderId <= 125);
}

}  // namespace

std::string installerLanguageCode(int languageIndex, int downloaderId) {
  if (languageIndex < 0 || languageIndex >= 20) return "en";
  // Only Japanese depends on the downloader id: index 1 gives "jp" for id 118 but "ja" for 121,
  // which lies between the two ranges.
  if (languageIndex == 1 && usesJpCode(downloaderId)) return "jp";
  return kInstallerCodes[static_cast<std::size_t>(languageIndex)];
}

std::string installerLogName(const std::string& softwareName, const platform::LocalTime& time) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_Setup_%.4d%.2d%.2d%.2d%.2d%.2d.log", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return safePathComponent(softwareName + stamp);
}

// The folder is followed by a separator inside the quotes, as the installer expects.
std::string fullInstallerCommandLine(const std::string& installFolder,
                                     const std::string& languageCode, const std::string& logFolder,
                                     const std::string& logName, const std::string& trackingId) {
  std::string line =
      " /VERYSILENT /SP- /NORESTART /DIR=" + quoteWindowsArgument(installFolder + "/");
  line += " /LANG=" + languageCode;
  if (!logFolder.empty()) line += " /LOG=" + quoteWindowsArgument(logFolder + logName);
  std::string tracking = trackingId.empty() ? std::string("null") : trackingId;
  // An id with a blank or a quote would split into several arguments when the line is parsed, so
  // only then is it quoted.
  if (tracking.find_first_of(" \t\"") != std::string::npos)
    tracking = quoteWindowsArgument(tracking);
  line += " /sptrack " + tracking;
  return line;
}

std::string subProgramCommandLine(const std::string& installFolder, const std::string& name,
                                  const std::string& languageCode, const std::string& logPath) {
  std::string line = " /VERYSILENT /SP- /NORESTART /DIR=" +
                     quoteWindowsArgument(installFolder + "/" + safePathComponent(name)) +
                     " /LANG=" + languageCode;
  if (!logPath.empty()) line += " /LOG=" + quoteWindowsArgument(logPath);
  return line + " /sptrack null";
}

std::optional<std::string> trackingIdFromFileName(const std::string& fileName) {
  if (fileName.find('_') == std::string::npos) return std::nullopt;
  // The whole name is the id, extension included, not just the part after the "_".
  return fileName;
}

std::string exceptionReportBody(bool md5Ok, bool signatureOk, int downloaderId, int loadSource) {
  const char* code = nullptr;
  if (!md5Ok && !signatureOk) {
    code = "MD5_Hash_Check_Fail_Cfg";
  } else if (!md5Ok) {
    code = "MD5_Check_Fail_Cfg";
  } else if (!signatureOk) {
    code = "Hash_Check_Fail_Cfg";
  } else {
    return {};
  }
  char body[1024];
  // The load source is appended to the code without a separator: id 117, source 1 and a failed
  // digest alone end in "exception_code=MD5_Check_Fail_Cfg1".
  std::snprintf(body, sizeof body, "pid=%d&type=2&exception_code=%s%d", downloaderId, code,
                loadSource);
  return body;
}

std::string durationBucketText(std::uint32_t seconds) {
  if (seconds == 0) return "0s";
  const std::uint32_t tens = seconds / 10;
  const std::uint32_t units = seconds % 10;
  char text[64];
  if (units != 0) {
    // Multiples of ten close a bucket: 25 gives "[21~30s]", while 30 takes the other branch and
    // also gives "[21~30s]".
    std::snprintf(text, sizeof text, "[%u~%us]", tens * 10 + 1, tens * 10 + 10);
  } else {
    std::snprintf(text, sizeof text, "[%u~%us]", tens * 10 - 9, tens * 10);
  }
  return text;
}

std::string installMinutesText(std::uint32_t elapsedMs) {
  // The cut to two decimals comes before printf rounds to one: 95000 ms is 1.583, cut to 1.58,
  // written "1.6".
  const double minutes = std::trunc(elapsedMs / 1000.0 / 60.0 * 100.0) / 100.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", minutes);
  return text;
}

ProgressBand downloadBand(bool hasSubPrograms, int downloadIndex) {
  if (!hasSubPrograms) return {0, 80};
  switch (downloadIndex) {
    case 0:
      return {0, 40};
    case 1:
      return {40, 20};
    case 2:
      return {60, 20};
    default:
      return {0, 80};
  }
}

float bandValue(const ProgressBand& band, std::int64_t downloaded, std::int64_t total) {
  // An unknown total would divide by zero, so the bar rests at the band's start. Otherwise 5 of 10
  // bytes in the band {40, 20} give 50.
  if (total <= 0) return band.start;
  const float value =
      static_cast<float>(downloaded) / static_cast<float>(total) * band.width + band.start;
  return value < 0 ? 0 : value;
}

std::string productUrlLabel(int languageIndex) {
  if (languageIndex < 0 || languageIndex >= 20) return {};
  return std::string("product_url_") + kProductUrlKeys[static_cast<std::size_t>(languageIndex)];
}

}  // namespace install
