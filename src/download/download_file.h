// The local download file, shared by every worker of a download: positioned writes with
// 64-bit offsets, and a flush to disk before the task file records progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "download/ranged_writer.h"
#include "platform/open_file.h"

class DownloadFile : public PositionedSink {
 public:
  // Opens for reading and writing, keeping the contents of an existing file and creating a
  // missing one.
  bool open(const std::string& path) { return file_.openForWriting(path); }
  bool isOpen() const { return file_.isOpen(); }
  void close() { file_.close(); }

  std::size_t writeAt(const char* data, std::size_t size, std::int64_t offset) override {
    // The kernel writes one file under one lock and spins for it while another worker copies
    // its run: waiting here costs less.
    std::lock_guard<std::mutex> lock(writing_);
    return file_.writeAt(data, size, offset);
  }
  // Extends a shorter file to `length` (sparse); never shortens it.
  bool extendTo(std::int64_t length) { return file_.extendTo(length); }
  // Data written so far reaches the disk; false when the disk refused some of it.
  bool flushToDisk() { return file_.flushToDisk(); }

 private:
  platform::PositionedFile file_;
  std::mutex writing_;
};
