/*
 * Streams a regular file through one reused buffer to a callback, and asks the system about read
 * permission without opening the file.
 */
#include "platform/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

bool readFileInChunks(const std::string& path, std::size_t chunkBytes,
                      const std::function<bool(std::string_view)>& visit) {
  // A read of zero bytes returns 0, which would look like the end of the file.
  if (chunkBytes == 0) return false;
  // Opened without blocking so that a named pipe put in the file's place cannot stall us.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return false;
  struct stat st {};
  // Checked on the open descriptor, not the path, so the file tested is the one read.
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::vector<char> buffer(chunkBytes);
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    // The view points into the buffer that the next read overwrites, so visit must copy what it
    // keeps. Stopping early counts as success.
    if (!visit(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return true;
  }
}

bool isReadableByUser(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

}  // namespace platform
