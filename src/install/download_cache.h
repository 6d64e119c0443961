// The download cache: downloads stay there for reuse and resume, and what has not been touched
// for a week is removed at start so the cache does not grow for ever.
#pragma once

#include <chrono>
#include <string>

#include "install/install_session.h"

namespace install {

inline constexpr std::chrono::hours kDownloadKeepTime{24 * 7};

// Removes from the product folders in root every download (the file with its task file
// and digest record, DownloadFiles) whose members all last changed more than keepTime before
// now, and a product folder left empty by that. Only private folders of ours (root included)
// are looked into, nothing when a folder above root fails platform::isSafeAncestry, links are
// never followed, and folders below the product folders are left alone. Answers the number of files
// removed.
int removeOldDownloads(const std::string& root, std::chrono::system_clock::time_point now,
                       std::chrono::seconds keepTime = kDownloadKeepTime);

// The same for the session's download root (the user's download cache), logged.
void removeOldDownloads(const InstallSession& session);

}  // namespace install
