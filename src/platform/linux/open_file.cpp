/*
 * Opens, checks, reads and writes files through POSIX descriptors. The open functions return an
 * owning descriptor and set error to 0 or an errno value; ownership and type are checked with
 * fstat on that descriptor, so the answer holds for the file in hand even if its name is given to
 * another file meanwhile. The transfer helpers retry calls that a signal interrupted.
 * PositionedFile keeps one descriptor and hands its work to the free functions, as do the
 * whole-file helpers at the end.
 */
#include "platform/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

namespace {

int linkFlag(SymbolicLinks links) {
  return links == SymbolicLinks::refuse ? O_NOFOLLOW : 0;
}

}  // namespace

UniqueFd openForReading(const std::string& path, SymbolicLinks links, int& error) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming our controlling one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | linkFlag(links)));
  error = fd ? 0 : errno;
  return fd;
}

// An existing file is emptied by the open itself. The mode counts only for a file created here,
// and the umask still takes bits from it.
UniqueFd createForWriting(const std::string& path, unsigned mode, SymbolicLinks links, int& error) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | linkFlag(links),
                     static_cast<mode_t>(mode)));
  error = fd ? 0 : errno;
  return fd;
}

// Without O_TRUNC, unlike createForWriting: the bytes already in the file stay.
UniqueFd openForUpdating(const std::string& path, unsigned mode, SymbolicLinks links, int& error) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | linkFlag(links),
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
  // O_CREAT also opens a file that was there before, whose owner and mode may be anything, so the
  // check has to follow the open.
  if (!isOwnUnsharedFile(fd.get())) {
    error = EPERM;
    return {};
  }
  error = 0;
  return fd;
}

UniqueFd openTrustedForReading(const std::string& path, int& error) {
  if (path.empty()) {
    error = ENOENT;
    return {};
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!fd) {
    // A link at the name reads as ELOOP: refused like any other file we do not trust.
    error = errno == ELOOP ? EPERM : errno;
    return fd;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error = errno;
    return {};
  }
  const bool trustedOwner = info.st_uid == ::geteuid() || info.st_uid == 0;
  // 022 stands for the write bits of group and others: 0644 passes, 0664 does not. A link count
  // above 1 means the file has another name somewhere, which is refused too.
  if (!S_ISREG(info.st_mode) || !trustedOwner || (info.st_mode & 022) != 0 || info.st_nlink != 1) {
    error = EPERM;
    return {};
  }
  error = 0;
  return fd;
}

bool isTrustedFile(const std::string& path) {
  int error = 0;
  return openTrustedForReading(path, error).valid();
}

// A longer file is cut at maxBytes without notice. An empty file gives an empty string; nullopt
// means that it was refused or a read failed.
std::optional<std::string> readTrustedFileStart(const std::string& path, std::size_t maxBytes) {
  int error = 0;
  const UniqueFd fd = openTrustedForReading(path, error);
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[16384];
  while (text.size() < maxBytes) {
    // With maxBytes 20000 the first call asks for 16384 bytes and, if it gets them all, the next
    // for 3616.
    const std::int64_t got =
        readNext(fd.get(), buffer, std::min(sizeof buffer, maxBytes - text.size()));
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Stricter than openTrustedForReading: a file of root's passes only when we run as root.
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

// Device and inode tell which file it is; size and times tell whether it changed. The change time
// is set by the kernel, so it moves even when a writer puts the modification time back.
std::optional<FileIdentity> regularFileIdentity(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  constexpr std::int64_t kNs = 1000000000;
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNs + info.st_mtim.tv_nsec;
  identity.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNs + info.st_ctim.tv_nsec;
  return identity;
}

// pread leaves the descriptor's own position alone, so calls at different offsets do not disturb
// each other or readNext. 0 means the end of the file.
std::int64_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  while (true) {
    const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// A short read is continued, not failed: if 6 of 10 bytes come, the next call asks for 4 at offset
// + 6. After false the buffer may be partly filled.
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

std::int64_t readNext(int fd, void* buffer, std::size_t length) {
  while (true) {
    const ssize_t got = ::read(fd, buffer, length);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : static_cast<std::int64_t>(got);
  }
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

// Returns the bytes written, counted from offset; fewer than length means that a write failed or
// made no progress.
std::size_t writeAt(int fd, const void* data, std::size_t length, std::uint64_t offset) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t written =
        ::pwrite(fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  return done;
}

// Only grows a file, never shortens it. The added part reads as zeros until it is written.
bool extendTo(int fd, std::uint64_t length) {
  const std::optional<std::uint64_t> size = regularFileSize(fd);
  if (!size) return false;
  if (*size >= length) return true;
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

// fdatasync may leave out metadata not needed to read the data back, such as times; syncToDisk
// flushes that too.
bool flushDataToDisk(int fd) {
  return ::fdatasync(fd) == 0;
}

bool syncToDisk(int fd) {
  return ::fsync(fd) == 0;
}

bool closeReportingErrors(UniqueFd& fd) {
  if (!fd) return false;
  // Ownership is given up before the close, so the destructor cannot close the same number again,
  // even when close reports an error.
  return ::close(fd.release()) == 0;
}

bool makeExecutableByOwner(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  if ((info.st_mode & S_IXUSR) != 0) return true;
  // Adding the owner's right also takes all rights from group and others: 0644 becomes 0700.
  return ::fchmod(fd, (info.st_mode & 0700) | S_IXUSR) == 0;
}

bool PositionedFile::openForWriting(const std::string& path) {
  close();
  if (path.empty()) return false;
  // Never through a link: a planted one would make us write where its maker points.
  int error = 0;
  fd_ = openForUpdating(path, 0644, SymbolicLinks::refuse, error);
  return fd_.valid();
}

bool PositionedFile::openForReading(const std::string& path) {
  close();
  if (path.empty()) return false;
  int error = 0;
  // The qualifier is needed: the member function of the same name hides the free one.
  fd_ = platform::openForReading(path, SymbolicLinks::follow, error);
  if (fd_.valid()) adviseSequentialReads(fd_.get());
  return fd_.valid();
}

std::size_t PositionedFile::writeAt(const char* data, std::size_t size, std::int64_t offset) {
  // A negative offset would become a huge one in the cast below, so it is turned away here.
  if (!fd_.valid() || offset < 0) return 0;
  return platform::writeAt(fd_.get(), data, size, static_cast<std::uint64_t>(offset));
}

std::int64_t PositionedFile::readNext(char* buffer, std::size_t size) {
  if (!fd_.valid()) return -1;
  return platform::readNext(fd_.get(), buffer, size);
}

bool PositionedFile::extendTo(std::int64_t length) {
  if (!fd_.valid() || length < 0) return false;
  return platform::extendTo(fd_.get(), static_cast<std::uint64_t>(length));
}

bool PositionedFile::flushToDisk() {
  return fd_.valid() && flushDataToDisk(fd_.get());
}

// When visit returns false, reading stops and the result is still true; false means a chunk size
// of 0, a file that is not regular or cannot be opened, or a read error. The view points into a
// buffer used again for the next chunk, so visit must copy what it keeps. An empty file gives true
// without a visit.
bool readFileInChunks(const std::string& path, std::size_t chunkBytes,
                      const std::function<bool(std::string_view)>& visit) {
  if (chunkBytes == 0) return false;
  int error = 0;
  const UniqueFd file = openForReading(path, SymbolicLinks::follow, error);
  if (!file || !regularFileSize(file.get())) return false;
  std::vector<char> buffer(chunkBytes);
  for (;;) {
    const std::int64_t got = readNext(file.get(), buffer.data(), buffer.size());
    if (got <= 0) return got == 0;
    if (!visit(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return true;
  }
}

bool canOpenForReading(const std::string& path) {
  if (path.empty()) return false;
  int error = 0;
  return openForReading(path, SymbolicLinks::follow, error).valid();
}

// access judges by the real user id, while open goes by the effective one, so this can differ from
// canOpenForReading.
bool isReadableByUser(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

bool overwriteFile(const std::string& path, const std::string& data) {
  if (path.empty()) return false;
  int error = 0;
  UniqueFd file = createForWriting(path, 0644, SymbolicLinks::refuse, error);
  if (!file) return false;
  // Kept apart so that the close below runs even after a failed write.
  const bool written = writeFully(file.get(), data.data(), data.size());
  // Errors of delayed writes show at close.
  return closeReportingErrors(file) && written;
}

}  // namespace platform
