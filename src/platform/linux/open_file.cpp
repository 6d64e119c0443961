#include "platform/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int linkFlag(SymbolicLinks links) {
  return links == SymbolicLinks::refuse ? O_NOFOLLOW : 0;
}

}  // namespace

UniqueFd openForReading(const std::string& path, SymbolicLinks links, int& error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | linkFlag(links)));
  error = fd ? 0 : errno;
  return fd;
}

UniqueFd createForWriting(const std::string& path, unsigned mode, SymbolicLinks links, int& error) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | linkFlag(links),
                     static_cast<mode_t>(mode)));
  error = fd ? 0 : errno;
  return fd;
}

UniqueFd openOwnFileForAppending(const std::string& path, int& error) {
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!fd) {
    error = errno;
    return fd;
  }
  if (!isOwnUnsharedFile(fd.get())) {
    error = EPERM;
    return {};
  }
  error = 0;
  return fd;
}

bool isOwnUnsharedFile(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0 &&
         info.st_nlink == 1;
}

std::optional<std::uint64_t> regularFileSize(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::int64_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  while (true) {
    const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool readFullyAt(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const std::int64_t got = readAt(fd, offset, out, length);
    if (got <= 0) return false;  // an error, or the file ended (shrank) under us
    out += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

void adviseSequentialReads(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool writeFully(int fd, const void* data, std::size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const ssize_t written = ::write(fd, p, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    p += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool syncToDisk(int fd) {
  return ::fsync(fd) == 0;
}

bool closeReportingErrors(UniqueFd& fd) {
  if (!fd) return false;
  return ::close(fd.release()) == 0;
}

bool makeExecutableByOwner(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  if ((info.st_mode & S_IXUSR) != 0) return true;
  return ::fchmod(fd, (info.st_mode & 0700) | S_IXUSR) == 0;
}

}  // namespace platform
