#include "download/file_digests.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "download/md5.h"
#include "platform/open_file.h"

namespace {

struct EvpContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct EvpDigestDeleter {
  void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};

// SHA-256 through the crypto library; every call is checked, and a failure anywhere ends in
// "no digest" rather than in a wrong one.
class Sha256 {
 public:
  Sha256() : digest_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), context_(EVP_MD_CTX_new()) {
    ok_ = digest_ && context_ && EVP_DigestInit_ex(context_.get(), digest_.get(), nullptr) == 1;
  }
  void update(const char* data, std::size_t size) {
    if (ok_) ok_ = EVP_DigestUpdate(context_.get(), data, size) == 1;
  }
  std::optional<std::string> finish() {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), value, &length) != 1 || length != 32) {
      return std::nullopt;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
      text.push_back(kHex[value[i] >> 4]);
      text.push_back(kHex[value[i] & 0x0f]);
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD, EvpDigestDeleter> digest_;
  std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> context_;
  bool ok_ = false;
};

}  // namespace

FileDigests digestFile(const std::string& path, bool withSha256) {
  Md5 md5;
  std::optional<Sha256> sha256;
  if (withSha256) sha256.emplace();
  bool readFailed = false;
  platform::PositionedFile file;
  if (file.openForReading(path)) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const std::int64_t got = file.readNext(buffer.data(), buffer.size());
      if (got < 0) readFailed = true;
      if (got <= 0) break;
      md5.update(buffer.data(), static_cast<std::size_t>(got));
      if (sha256) sha256->update(buffer.data(), static_cast<std::size_t>(got));
    }
  } else {
    readFailed = true;
  }
  md5.finalize();
  FileDigests digests;
  digests.md5 = md5.toString();
  // An unreadable file has no SHA-256 to match (its MD5 stays that of empty input, as the
  // installer's check expects).
  if (sha256 && !readFailed) digests.sha256 = sha256->finish();
  return digests;
}
