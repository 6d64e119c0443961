/*
 * Reads byte ranges at absolute offsets from memory or from an open file, and decodes fixed-width
 * integers from the result. Readers compare each range with a size fixed when the source is set
 * up, and no read position is shared between calls. A range outside that size just answers false,
 * while a failing file read also sets readFailed_, which is not reset here. A FileByteSource needs
 * a successful open before it can be read.
 */
#include "install/signature/byte_source.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/open_file.h"

namespace signature {

bool MemoryByteSource::readAt(std::uint64_t offset, void* buffer, std::size_t length) {
  // Subtracting instead of adding avoids overflow: with size 100, offset 90 and length 20, 20
  // exceeds the remaining 10.
  if (offset > size_ || length > size_ - offset) return false;
  // memcpy must not get a null pointer even for zero bytes, which an empty source may hold.
  if (length > 0) std::memcpy(buffer, data_ + offset, length);
  return true;
}

bool FileByteSource::open(const std::string& path, TrustResult& result) {
  int error = 0;
  file_ = platform::openForReading(path, platform::SymbolicLinks::follow, error);
  if (!file_) {
    if (error == ENOENT || error == ENOTDIR) {
      result = failedResult(code::kFileNotFound, "the file does not exist");
    } else if (error == EACCES || error == EPERM || error == EISDIR) {
      result = failedResult(code::kAccessDenied,
                            std::string("cannot open the file: ") + std::strerror(error));
    } else {
      result = failedResult(code::kOpenFailed,
                            std::string("cannot open the file: ") + std::strerror(error));
    }
    return false;
  }
  // Asked of the open descriptor rather than the path, so the size belongs to the file that will
  // be read.
  const std::optional<std::uint64_t> size = platform::regularFileSize(file_.get());
  if (!size) {
    // A directory, a pipe or a device is never an installer.
    result = failedResult(code::kAccessDenied, "not a regular file");
    return false;
  }
  // fd_ only borrows the descriptor that file_ owns. It is set after both checks, so a first open
  // that fails leaves it at -1 and readAt refuses.
  fd_ = file_.get();
  size_ = *size;
  platform::adviseSequentialReads(fd_);
  return true;
}

bool DescriptorByteSource::readAt(std::uint64_t offset, void* buffer, std::size_t length) {
  if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
  if (!platform::readFullyAt(fd_, offset, buffer, length)) {
    // The file shrank or the device failed under us.
    readFailed_ = true;
    return false;
  }
  return true;
}

bool readRange(ByteSource& source, std::uint64_t offset, std::size_t length,
               std::vector<unsigned char>& bytes) {
  // Checked before resizing, so an out-of-range length allocates nothing.
  if (offset > source.size() || length > source.size() - offset) return false;
  bytes.resize(length);
  return source.readAt(offset, bytes.data(), length);
}

std::uint16_t loadLe16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t loadLe32(const unsigned char* p) {
  // The casts come before the shifts, since a byte of 0x80 or more shifted by 24 would overflow
  // int. 78 56 34 12 gives 0x12345678.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t loadBe32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

}  // namespace signature
