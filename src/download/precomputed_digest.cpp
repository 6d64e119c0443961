#include "download/precomputed_digest.h"

#include <map>
#include <mutex>

namespace {

std::mutex digestsMutex;
std::map<std::string, PrecomputedDigest>& digests() {
  static std::map<std::string, PrecomputedDigest> kept;
  return kept;
}

// The record of the file version `identity`, or end().
std::map<std::string, PrecomputedDigest>::iterator recordOf(
    const platform::FileIdentity& identity) {
  auto& kept = digests();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->second.identity == identity) return it;
  }
  return kept.end();
}

// A record with nothing left goes.
void dropWhenUsedUp(std::map<std::string, PrecomputedDigest>::iterator it) {
  if (it->second.md5.empty() && !it->second.sha256) digests().erase(it);
}

}  // namespace

void keepPrecomputedDigest(PrecomputedDigest digest) {
  std::lock_guard<std::mutex> lock(digestsMutex);
  const std::string path = digest.path;
  digests()[path] = std::move(digest);
}

std::optional<std::string> takePrecomputedMd5(const platform::FileIdentity& identity) {
  std::lock_guard<std::mutex> lock(digestsMutex);
  const auto it = recordOf(identity);
  if (it == digests().end() || it->second.md5.empty()) return std::nullopt;
  std::string md5 = std::move(it->second.md5);
  it->second.md5.clear();
  dropWhenUsedUp(it);
  return md5;
}

std::shared_ptr<const Sha256Checkpoints> takeSha256Checkpoints(
    const platform::FileIdentity& identity) {
  std::lock_guard<std::mutex> lock(digestsMutex);
  const auto it = recordOf(identity);
  if (it == digests().end()) return nullptr;
  auto sha256 = std::move(it->second.sha256);
  it->second.sha256.reset();
  dropWhenUsedUp(it);
  return sha256;
}

void forgetPrecomputedDigest(const std::string& path) {
  std::lock_guard<std::mutex> lock(digestsMutex);
  digests().erase(path);
}
