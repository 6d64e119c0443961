// The download-info query to the update server: which package to fetch. The reply's
// <Downloader> block overrides the product configuration.
#pragma once

#include <optional>
#include <string>

#include "install/install_session.h"

namespace install {

// Where the query goes and the family label of its log line ("cn" or "com").
struct UpdateQueryTarget {
  std::string url;
  std::string label;
};

// Site ids served by the regional update host.
bool isRegionalSite(int siteId);
// "&package_type=2" on a 64-bit system, else empty.
std::string packageSuffix(bool is64BitSystem);
// The marker file "cv_downloader.cfg" beside the executable.
std::string markerFilePath(const std::string& executablePath);
bool markerFileExists(const InstallSession& session);
bool is64BitSystem(const InstallSession& session);
std::string executablePathOf(const InstallSession& session);

UpdateQueryTarget downloadInfoQueryTarget(int languageId, int downloaderId, int siteId,
                                          bool markerExists, bool is64BitSystem);

// The text from "<Downloader>" through "</Downloader>", or nothing when either is missing.
std::optional<std::string> cutDownloaderBlock(const std::string& reply);
// Text of the first Download_url element of the reply's block, empty when none.
std::string getSubProgramUrl(const std::string& reply);

// Runs the query, logs it, sends its timing event and returns the block it found (nothing
// on failure). Stores nothing.
std::optional<std::string> fetchDownloadInfoBlock(InstallSession& session, bool sync);
// The query with the block stored into the configuration: 1 when a block was stored.
int getDownloadInfoXml(InstallSession& session, bool sync);

}  // namespace install
