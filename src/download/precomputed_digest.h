// The MD5 a download computed of its own file while it ran, and the SHA-256 states of its
// end, handed to the checks that follow in the same process. The check takes it only for the very
// version of the file that was hashed: same file, size and times of its last change.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "download/sha256_checkpoints.h"
#include "platform/open_file.h"

struct PrecomputedDigest {
  std::string path;
  platform::FileIdentity identity;
  std::string md5;  // 32 lower-case hex characters; empty once taken
  std::shared_ptr<const Sha256Checkpoints> sha256;  // null once taken
};

// Replaces whatever digest was kept for the same path.
void keepPrecomputedDigest(PrecomputedDigest digest);
// The MD5 kept for the file version `identity` (whatever name it was opened by); used up, so
// a later check reads the file.
std::optional<std::string> takePrecomputedMd5(const platform::FileIdentity& identity);
// The SHA-256 states kept for the file version `identity`; used up like the MD5.
std::shared_ptr<const Sha256Checkpoints> takeSha256Checkpoints(
    const platform::FileIdentity& identity);
// Drops the record of path (a new download of it begins).
void forgetPrecomputedDigest(const std::string& path);
