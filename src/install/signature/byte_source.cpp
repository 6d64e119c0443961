#include "install/signature/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace signature {

bool MemoryByteSource::readAt(std::uint64_t offset, void* buffer, std::size_t length) {
  if (offset > size_ || length > size_ - offset) return false;
  if (length > 0) std::memcpy(buffer, data_ + offset, length);
  return true;
}

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileByteSource::open(const std::string& path, TrustResult& result) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    const int error = errno;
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
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A directory, a pipe or a device is never an installer.
    result = failedResult(code::kAccessDenied, "not a regular file");
    return false;
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

bool FileByteSource::readAt(std::uint64_t offset, void* buffer, std::size_t length) {
  if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The file shrank or the device failed under us.
      readFailed_ = true;
      return false;
    }
    out += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

bool readRange(ByteSource& source, std::uint64_t offset, std::size_t length,
               std::vector<unsigned char>& bytes) {
  if (offset > source.size() || length > source.size() - offset) return false;
  bytes.resize(length);
  return source.readAt(offset, bytes.data(), length);
}

std::uint16_t loadLe16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t loadLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t loadBe32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

}  // namespace signature
