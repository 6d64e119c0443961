#include "install/verified_file.h"

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "download/digest_record.h"
#include "download/download_files.h"
#include "download/md5.h"
#include "download/precomputed_digest.h"
#include "install/signature/byte_source.h"
#include "install/signature/verify_embedded_signature.h"
#include "log/log.h"
#include "platform/open_file.h"

namespace install {
namespace {

// The descriptor's bytes, with the SHA-256 states the download kept for this very version.
class HashedDownloadSource final : public signature::DescriptorByteSource {
 public:
  HashedDownloadSource(int fd, std::uint64_t size,
                       std::shared_ptr<const Sha256Checkpoints> checkpoints, bool& used)
      : DescriptorByteSource(fd, size), checkpoints_(std::move(checkpoints)), used_(used) {}

  signature::MdCtxPtr sha256StateAt(std::uint64_t end) override {
    if (!checkpoints_) return nullptr;
    signature::MdCtxPtr state(EVP_MD_CTX_new());
    if (!state || !checkpoints_->stateAt(fd_, static_cast<std::int64_t>(end), state.get())) {
      return nullptr;
    }
    used_ = true;
    return state;
  }

 private:
  std::shared_ptr<const Sha256Checkpoints> checkpoints_;
  bool& used_;
};

}  // namespace

bool VerifiedFile::open(const std::string& path) {
  path_ = path;
  int error = 0;
  platform::UniqueFd fd = platform::openForReading(path, platform::SymbolicLinks::refuse, error);
  if (!fd) {
    errno = error;
    return false;
  }
  // This tests whether a size exists, not its value, so an empty regular file passes.
  if (!platform::regularFileSize(fd.get())) {
    errno = EINVAL;
    return false;
  }
  // Checked and run through this descriptor; no one else may change the bytes in between.
  if (!platform::isOwnUnsharedFile(fd.get())) {
    errno = EPERM;
    return false;
  }
  // The descriptor is kept only after every check above has passed; isOpen relies on that.
  fd_ = std::move(fd);
  return true;
}

std::string VerifiedFile::md5() {
  md5WasPrecomputed_ = false;
  if (!fd_) return {};
  if (const auto identity = platform::regularFileIdentity(fd_.get())) {
    if (auto kept = takePrecomputedMd5(*identity)) {
      md5WasPrecomputed_ = true;
      return *kept;
    }
  }
  Md5 digest;
  std::vector<unsigned char> buffer(1 << 20);
  std::uint64_t offset = 0;
  while (true) {
    const std::int64_t got = platform::readAt(fd_.get(), offset, buffer.data(), buffer.size());
    if (got < 0) return {};
    if (got == 0) break;
    digest.update(buffer.data(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  digest.finalize();
  return digest.toString();
}

int VerifiedFile::checkMD5(const std::string& expectedA, const std::string& expectedB,
                           const std::string& versionText) {
  const std::string digest = md5();
  WLOG << " MD5 of file " << path_ << " is " << digest;
  // Informational: a record that cannot be written changes nothing about the result.
  DigestRecord{versionText, digest}.write(DownloadFiles(path_).digestRecord());
  return !digest.empty() && (digest == expectedA || digest == expectedB) ? 1 : 0;
}

bool VerifiedFile::verifySignature() {
  signatureDigestWasPrecomputed_ = false;
  if (!fd_) return FuntionImpl::VerifyEmbeddedSignature(-1, path_);
  const auto identity = platform::regularFileIdentity(fd_.get());
  HashedDownloadSource source(fd_.get(), identity ? identity->size : 0,
                              identity ? takeSha256Checkpoints(*identity) : nullptr,
                              signatureDigestWasPrecomputed_);
  return FuntionImpl::VerifyEmbeddedSignature(source, path_);
}

bool VerifiedFile::isNativeExecutable() {
  unsigned char head[4] = {};
  // All four bytes must be readable, even though the script mark needs only two.
  if (!fd_ || !platform::readFullyAt(fd_.get(), 0, head, sizeof head)) return false;
  const bool elf = head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  const bool script = head[0] == '#' && head[1] == '!';
  return elf || script;
}

bool VerifiedFile::makeExecutable() {
  return fd_ && platform::makeExecutableByOwner(fd_.get());
}

}  // namespace install
