// The local download file, shared by every worker of a download: positioned writes with
// 64-bit offsets, and a flush to disk before the task file records progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class DownloadFile {
 public:
  DownloadFile() = default;
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Opens for reading and writing, keeping the contents of an existing file and creating a
  // missing one.
  bool open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // Writes all of data at offset; the number of bytes written (less on error).
  std::size_t writeAt(const char* data, std::size_t size, std::int64_t offset);
  // Extends a shorter file to `length` (sparse); never shortens it.
  bool extendTo(std::int64_t length);
  // Data written so far reaches the disk.
  bool flushToDisk();

 private:
  int fd_ = -1;
};
