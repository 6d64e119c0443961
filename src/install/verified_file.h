// A downloaded program opened once: its digest, its signature and its run all use the same
// open descriptor, so the bytes that run are the bytes that were checked.
#pragma once

#include <string>

#include "install/signature/trust_result.h"
#include "platform/unique_fd.h"

namespace install {

class VerifiedFile {
 public:
  VerifiedFile() = default;
  VerifiedFile(const VerifiedFile&) = delete;
  VerifiedFile& operator=(const VerifiedFile&) = delete;

  // Opens a regular file for reading, never through a symbolic link; only a file of ours with
  // one name and no write access for others (EPERM otherwise). False with errno.
  bool open(const std::string& path);
  bool isOpen() const { return fd_.valid(); }
  int descriptor() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // MD5 text of the content (32 lower-case hex digits); empty on a read error. The digest the
  // download computed while it ran is taken instead of reading the file when this descriptor
  // shows the very version it hashed (same file, size and change times).
  std::string md5();
  // Whether the last md5() took the download's digest.
  bool md5WasPrecomputed() const { return md5WasPrecomputed_; }
  // The digest check after a download: logs the digest, writes the digest record
  // (DigestRecord) beside the file and answers 1 when the digest is one of the two expected texts.
  int checkMD5(const std::string& expectedA, const std::string& expectedB,
               const std::string& versionText);
  // Signature of the content; logs " VerifyEmbeddedSignature result is " with the result. The
  // signed part's SHA-256 is finished from the download's states under the same condition as
  // md5() takes its digest.
  bool verifySignature();
  // Whether the last verifySignature() finished the download's SHA-256 state.
  bool signatureDigestWasPrecomputed() const { return signatureDigestWasPrecomputed_; }
  // An ELF program or a script starting with "#!".
  bool isNativeExecutable();
  // Lets its owner (us) run it; the download folder is ours alone.
  bool makeExecutable();

 private:
  platform::UniqueFd fd_;
  std::string path_;
  bool md5WasPrecomputed_ = false;
  bool signatureDigestWasPrecomputed_ = false;
};

}  // namespace install
