#include "download/download_files.h"

#include "platform/files.h"

void DownloadFiles::removeAll() const {
  if (path_.empty()) return;
  platform::deleteFile(path_);
  platform::deleteFile(taskFile());
  platform::deleteFile(digestRecord());
  platform::removeInterruptedWrites(taskFile());
  platform::removeInterruptedWrites(digestRecord());
}

std::string DownloadFiles::downloadOf(const std::string& name) {
  for (std::string_view ending : {kTaskFileEnding, kDigestRecordEnding}) {
    if (name.size() > ending.size() && name.ends_with(ending)) {
      return name.substr(0, name.size() - ending.size());
    }
  }
  return name;
}
