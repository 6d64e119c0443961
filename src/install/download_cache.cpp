#include "install/download_cache.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "download/download_files.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/folder_walk.h"
#include "platform/folders.h"
#include "platform/private_folder.h"

namespace install {
namespace {

// Files removed from one product folder.
int removeOldDownloadsIn(const std::string& folder, std::int64_t before) {
  // Per download: its files, and whether one of them is recent (or not a file we may judge).
  struct Download {
    std::vector<std::string> files;
    bool keep = false;
  };
  std::map<std::string, Download> downloads;
  const std::vector<std::string> names = platform::listFolder(folder);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    Download& download = downloads[DownloadFiles::downloadOf(name)];
    const std::optional<std::int64_t> changed = platform::lastChangeSeconds(path);
    if (platform::isFolderNotLink(path) || !changed || *changed >= before) {
      download.keep = true;
    } else {
      download.files.push_back(path);
    }
  }
  int removed = 0;
  bool emptied = !names.empty();
  for (const auto& [name, download] : downloads) {
    if (download.keep) {
      emptied = false;
      continue;
    }
    for (const std::string& path : download.files) {
      if (platform::deleteFile(path)) {
        ++removed;
      } else {
        emptied = false;
      }
    }
  }
  // A folder that fills again meanwhile stays: removing only an empty one never takes a new
  // download with it.
  if (emptied) platform::removeEmptyFolder(folder);
  return removed;
}

}  // namespace

int removeOldDownloads(const std::string& root, std::chrono::system_clock::time_point now,
                       std::chrono::seconds keepTime) {
  // The folders above count too: whoever may rename one could put other files at root's path
  // between two steps of the clean-up.
  if (root.empty() || !platform::isPrivateFolder(root) || !platform::isSafeAncestry(root)) {
    return 0;
  }
  const std::int64_t before =
      std::chrono::duration_cast<std::chrono::seconds>((now - keepTime).time_since_epoch()).count();
  int removed = 0;
  for (const std::string& name : platform::listFolder(root)) {
    const std::string folder = root + "/" + name;
    if (platform::isPrivateFolder(folder)) removed += removeOldDownloadsIn(folder, before);
  }
  return removed;
}

void removeOldDownloads(const InstallSession& session) {
  const std::string root = session.environment.downloadRoot.empty()
                               ? platform::downloadCacheFolder()
                               : session.environment.downloadRoot;
  const int removed = removeOldDownloads(root, std::chrono::system_clock::now());
  if (removed > 0) {
    WLOG << " Download cache " << root << ": " << removed << " files older than 7 days removed";
  }
}

}  // namespace install
