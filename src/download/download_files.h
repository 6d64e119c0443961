// The files of one download on disk: the download itself, its task file (the segments still
// to fetch, for a resume) and its digest record (what the last digest check found).
#pragma once

#include <string>
#include <string_view>
#include <utility>

class DownloadFiles {
 public:
  explicit DownloadFiles(std::string path) : path_(std::move(path)) {}

  static constexpr std::string_view kTaskFileEnding = ".xml";
  static constexpr std::string_view kDigestRecordEnding = ".db";

  const std::string& path() const { return path_; }
  std::string taskFile() const { return path_ + std::string(kTaskFileEnding); }
  std::string digestRecord() const { return path_ + std::string(kDigestRecordEnding); }

  // Removes the download, its task file and its digest record, and the temporary files that a
  // run killed while it saved one of them left beside it. Nothing for an empty path.
  void removeAll() const;

  // The download a file name in a download folder belongs to: the name without a task-file or
  // digest-record ending (the name itself for the download, and for a bare ending).
  static std::string downloadOf(const std::string& name);

 private:
  std::string path_;
};
