#include "install/verified_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "download/md5.h"
#include "install/signature/byte_source.h"
#include "install/signature/file_signature.h"
#include "install/signature/trust_store.h"
#include "log/log.h"

namespace install {

namespace {

// Reads of the open download for the signature check.
class DescriptorByteSource final : public signature::ByteSource {
 public:
  DescriptorByteSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool readAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    if (offset > size_ || length > size_ - offset) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
      const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        readFailed_ = true;
        return false;
      }
      out += got;
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

std::uint64_t sizeOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

VerifiedFile::~VerifiedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool VerifiedFile::open(const std::string& path) {
  path_ = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  fd_ = fd;
  return true;
}

std::string VerifiedFile::md5() {
  if (fd_ < 0) return {};
  Md5 digest;
  std::vector<unsigned char> buffer(1 << 20);
  off_t offset = 0;
  while (true) {
    const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    digest.update(buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  digest.finalize();
  return digest.toString();
}

int VerifiedFile::checkMD5(const std::string& expectedA, const std::string& expectedB,
                           const std::string& versionText) {
  const std::string digest = md5();
  WLOG << " MD5 of file " << path_ << " is " << digest;
  const std::string record = versionText + "###" + digest;
  const std::string recordPath = path_ + ".db";
  const int fd =
      ::open(recordPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    // Informational: a short write changes nothing about the result.
    [[maybe_unused]] const ssize_t written = ::write(fd, record.data(), record.size());
    ::close(fd);
  }
  return !digest.empty() && (digest == expectedA || digest == expectedB) ? 1 : 0;
}

bool VerifiedFile::verifySignature() {
  signature::TrustResult result;
  if (fd_ < 0) {
    result = signature::TrustResult{};
    result.status = signature::code::kFileNotFound;
  } else {
    DescriptorByteSource source(fd_, sizeOf(fd_));
    result = signature::verifySignature(source, signature::TrustStore::load());
  }
  WLOG << " VerifyEmbeddedSignature result is " << static_cast<std::int32_t>(result.status) << ", "
       << signature::trustResultMessage(result, path_);
  return result.verified();
}

bool VerifiedFile::isNativeExecutable() {
  unsigned char head[4] = {};
  if (fd_ < 0 || ::pread(fd_, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
    return false;
  }
  const bool elf = head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  const bool script = head[0] == '#' && head[1] == '!';
  return elf || script;
}

bool VerifiedFile::makeExecutable() {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return false;
  if ((info.st_mode & S_IXUSR) != 0) return true;
  return ::fchmod(fd_, (info.st_mode & 0700) | S_IXUSR) == 0;
}

}  // namespace install
