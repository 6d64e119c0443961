#include "download/precomputed_digest.h"

#include <map>
#include <mutex>

namespace {

std::mutex digestsMutex;
std::map<std::string, PrecomputedDigest>& digests() {
  static std::map<std::string, PrecomputedDigest> kept;
  return kept;
}

}  // namespace

void keepPrecomputedDigest(PrecomputedDigest digest) {
  std::lock_guard<std::mutex> lock(digestsMutex);
  const std::string path = digest.path;
  digests()[path] = std::move(digest);
}

std::optional<std::string> takePrecomputedMd5(const platform::FileIdentity& identity) {
  std::lock_guard<std::mutex> lock(digestsMutex);
  for (auto it = digests().begin(); it != digests().end(); ++it) {
    if (it->second.identity == identity) {
      std::string md5 = std::move(it->second.md5);
      digests().erase(it);
      return md5;
    }
  }
  return std::nullopt;
}

void forgetPrecomputedDigest(const std::string& path) {
  std::lock_guard<std::mutex> lock(digestsMutex);
  digests().erase(path);
}
