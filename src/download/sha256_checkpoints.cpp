/*
 * Keeps one running SHA-256 over bytes fed in file order and copies its state at each 1 MiB
 * boundary. A later query copies the nearest state at or below the wanted end, then hashes the
 * short gap read back from the file. Nothing here locks, so updates and queries must not overlap.
 */
#include "download/sha256_checkpoints.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "platform/open_file.h"

void Sha256Checkpoints::CtxDeleter::operator()(evp_md_ctx_st* ctx) const {
  EVP_MD_CTX_free(ctx);
}

Sha256Checkpoints::Sha256Checkpoints() {
  Ctx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return;
  running_ = std::move(ctx);
  // The state at byte 0 lets an end below 1 MiB be answered too.
  keepCheckpoint();
}

Sha256Checkpoints::~Sha256Checkpoints() = default;

void Sha256Checkpoints::keepCheckpoint() {
  Ctx copy(EVP_MD_CTX_new());
  // A failed copy only leaves a gap in the list; stateAt refuses an end more than kInterval above
  // the state it finds.
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), running_.get()) != 1) return;
  checkpoints_.emplace_back(hashed_, std::move(copy));
  // With 20 MiB hashed, states below 2 MiB go; the one just added stays.
  const auto stale = std::find_if(checkpoints_.begin(), checkpoints_.end(),
                                  [this](const auto& c) { return c.first >= hashed_ - kWindow; });
  checkpoints_.erase(checkpoints_.begin(), stale);
}

void Sha256Checkpoints::update(const void* data, std::size_t size) {
  if (!running_) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // With 1.5 MiB hashed, at most 0.5 MiB is taken, so hashed_ lands exactly on the boundary.
    const auto room = static_cast<std::size_t>(kInterval - hashed_ % kInterval);
    const std::size_t take = std::min(room, size);
    if (EVP_DigestUpdate(running_.get(), bytes, take) != 1) {
      running_.reset();
      checkpoints_.clear();
      return;
    }
    bytes += take;
    size -= take;
    hashed_ += static_cast<std::int64_t>(take);
    if (hashed_ % kInterval == 0) keepCheckpoint();
  }
}

bool Sha256Checkpoints::stateAt(int fd, std::int64_t end, evp_md_ctx_st* out) const {
  if (!running_ || end < 0 || end > hashed_) return false;
  const auto below = std::find_if(checkpoints_.rbegin(), checkpoints_.rend(),
                                  [end](const auto& c) { return c.first <= end; });
  if (below == checkpoints_.rend() || end - below->first > kInterval) return false;
  // Copying leaves the kept state reusable. If the read below fails, out holds only that earlier
  // state and must not be used.
  if (EVP_MD_CTX_copy_ex(out, below->second.get()) != 1) return false;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(end - below->first));
  if (!buffer.empty() && !platform::readFullyAt(fd, static_cast<std::uint64_t>(below->first),
                                                buffer.data(), buffer.size())) {
    return false;
  }
  return EVP_DigestUpdate(out, buffer.data(), buffer.size()) == 1;
}
