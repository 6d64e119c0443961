#include "download/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

struct Md5::Context {
  struct Deleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Deleter> evp{EVP_MD_CTX_new()};
};

Md5::Md5() : context_(std::make_unique<Context>()) {
  init();
}

Md5::~Md5() = default;

void Md5::init() {
  digest_.fill(0);
  finalized_ = false;
  if (context_->evp) EVP_DigestInit_ex(context_->evp.get(), EVP_md5(), nullptr);
}

void Md5::update(const void* data, std::size_t length) {
  if (finalized_ || !context_->evp || length == 0) return;
  EVP_DigestUpdate(context_->evp.get(), data, length);
}

void Md5::update(std::istream& stream) {
  std::vector<char> buffer(1 << 20);
  while (stream) {
    stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = stream.gcount();
    if (got <= 0) break;
    update(buffer.data(), static_cast<std::size_t>(got));
  }
}

void Md5::finalize() {
  if (finalized_ || !context_->evp) return;
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->evp.get(), digest_.data(), &length);
  finalized_ = true;
}

std::string Md5::toString() const {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (std::uint8_t byte : digest_) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

std::string md5OfFile(const std::string& path) {
  Md5 md5;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      md5.update(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
  }
  md5.finalize();
  return md5.toString();
}
