/*
 * Reads a file in sequence or writes it at given offsets through one owned descriptor, and offers
 * two helpers that work on a path alone. Opening closes the previous file first, and the other
 * methods fail without an open file: 0 bytes written, -1 read, or false. Writes do not touch the
 * read position, so blocks may arrive in any order. Interrupted system calls are repeated, and
 * flushToDisk is the step that waits for the data to reach the disk.
 */
#include "platform/positioned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool PositionedFile::openForWriting(const std::string& path) {
  close();
  if (path.empty()) return false;
  // Never through a link: a planted one would make us write where its maker points.
  fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  return fd_.valid();
}

bool PositionedFile::openForReading(const std::string& path) {
  close();
  if (path.empty()) return false;
  // Links are followed here, unlike in openForWriting, since reading through one changes nothing
  // at its target.
  fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd_.valid()) ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd_.valid();
}

std::size_t PositionedFile::writeAt(const char* data, std::size_t size, std::int64_t offset) {
  if (!fd_.valid() || offset < 0) return 0;
  std::size_t done = 0;
  // pwrite may take only part of the data: if 4096 of 10000 bytes go out, the next round writes
  // 5904 from offset + 4096. The count returned shows how far it got when an error ends the loop.
  while (done < size) {
    const ssize_t n = ::pwrite(fd_.get(), data + done, size - done,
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

std::int64_t PositionedFile::readNext(char* buffer, std::size_t size) {
  if (!fd_.valid()) return -1;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<std::int64_t>(n);
  }
}

bool PositionedFile::extendTo(std::int64_t length) {
  struct stat st {};
  if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0) return false;
  // The file only grows; without this test ftruncate would cut off data beyond length.
  if (st.st_size >= length) return true;
  return ::ftruncate(fd_.get(), static_cast<off_t>(length)) == 0;
}

bool PositionedFile::flushToDisk() {
  return fd_.valid() && ::fdatasync(fd_.get()) == 0;
}

bool canOpenForReading(const std::string& path) {
  if (path.empty()) return false;
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)).valid();
}

bool overwriteFile(const std::string& path, const std::string& data) {
  if (path.empty()) return false;
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!file.valid()) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    const ssize_t n = ::write(file.get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Errors of delayed writes show at close.
  return (::close(file.release()) == 0) && ok;
}

}  // namespace platform
