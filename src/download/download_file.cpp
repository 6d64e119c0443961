/*
 * Wraps one file descriptor with positioned writes, which leave the file position alone. open()
 * comes first; without a descriptor the other calls report failure or, for close(), do nothing.
 */
#include "download/download_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

DownloadFile::~DownloadFile() {
  close();
}

bool DownloadFile::open(const std::string& path) {
  close();
  if (path.empty()) return false;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

void DownloadFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Returns the bytes stored, so less than `size` means failure. A short write continues where it
// stopped: if 40960 of 65536 bytes at offset 1048576 are taken, the next call writes 24576 at
// 1089536.
std::size_t DownloadFile::writeAt(const char* data, std::size_t size, std::int64_t offset) {
  if (fd_ < 0 || offset < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, data + done, size - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool DownloadFile::extendTo(std::int64_t length) {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  if (st.st_size >= length) return true;
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

bool DownloadFile::flushToDisk() {
  return fd_ >= 0 && ::fdatasync(fd_) == 0;
}
