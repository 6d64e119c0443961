// Files read and written at explicit offsets (several threads may write disjoint ranges of one
// file at once), and the few whole-file operations the download engine needs besides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

class PositionedFile {
 public:
  PositionedFile() = default;
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;

  // Reading and writing; an existing file keeps its contents, a missing one is created.
  bool openForWriting(const std::string& path);
  // Reading only, with the kernel told that it is read from start to end.
  bool openForReading(const std::string& path);
  bool isOpen() const { return fd_.valid(); }
  void close() { fd_.reset(); }

  // Writes all of data at offset; the number of bytes written (less on error).
  std::size_t writeAt(const char* data, std::size_t size, std::int64_t offset);
  // The next bytes from the current position: their count, 0 at the end, -1 on error.
  std::int64_t readNext(char* buffer, std::size_t size);
  // Extends a shorter file to `length` (sparse); never shortens it.
  bool extendTo(std::int64_t length);
  // Data written so far reaches the disk; false when the disk refused some of it.
  bool flushToDisk();

 private:
  UniqueFd fd_;
};

// Whether the file can be opened for reading (a folder can, too).
bool canOpenForReading(const std::string& path);
// Creates or truncates the file and writes data; not atomic (for records that are only
// informational). False when any step fails.
bool overwriteFile(const std::string& path, const std::string& data);

}  // namespace platform
