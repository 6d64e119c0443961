#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

namespace platform {
namespace {

// Owns one descriptor and closes it on scope exit, which covers the early returns below; a
// negative value means none is held.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller, who must close it; the destructor then does nothing.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// One write may take only part of the data, so the loop moves on by what was accepted until
// nothing is left. An interrupted call is repeated.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t fileSize(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t allocatedBytes(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // st_blocks counts units of 512 bytes whatever the file system's block size: 16 blocks are 8192
  // bytes.
  return static_cast<std::int64_t>(st.st_blocks) * 512;
}

bool removeFolderTree(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  // symlink_status looks at the entry itself, so a dangling link left behind still counts as
  // present. A path that was missing from the start gives true.
  return !ec && !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool deleteFile(const std::string& path) {
  return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool removeEmptyFolder(const std::string& path) {
  return !path.empty() && ::rmdir(path.c_str()) == 0;
}

std::optional<std::int64_t> lastChangeSeconds(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtime);
}

bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The folder is checked afterwards because create_directories also reports false when it already
  // existed.
  return directoryExists(path);
}

// The name writeFileAtomically gives its temporary file: path + ".tmp" + pid + "_" + random.
void removeInterruptedWrites(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string prefix = target.filename().string() + ".tmp";
  std::error_code ec;
  for (std::filesystem::directory_iterator entry(target.parent_path(), ec), end;
       !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        entry->is_regular_file(ec)) {
      ::unlink(entry->path().c_str());
    }
  }
}

bool writeFileAtomically(const std::string& path, const std::string& data) {
  std::random_device random;
  // The temporary file lies beside the target because rename cannot cross file systems. Process id
  // and random number keep concurrent writers apart, and O_EXCL refuses a name already taken.
  const std::string temp =
      path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(random());
  FileDescriptor fd(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return false;
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  bool ok = writeAll(fd.get(), data.data(), data.size()) && ::fsync(fd.get()) == 0;
  // Closed by hand since close can report a late write error; it runs even when writing failed.
  ok = (::close(fd.release()) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  std::string folder = std::filesystem::path(path).parent_path().string();
  FileDescriptor dir(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

bool readWholeFile(const std::string& path, std::string& data, std::int64_t maxBytes) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) return false;
  data.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    // Checked again while reading because the file may grow after fstat; data is meaningful only
    // when the result is true.
    if (static_cast<std::int64_t>(data.size()) + n > maxBytes) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace platform
