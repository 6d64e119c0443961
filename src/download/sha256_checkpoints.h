// SHA-256 states of a file's first bytes, kept at every 1 MiB while the file is hashed from
// its start, so that the digest of any prefix near the end (a signature covers the file up to
// its signature block, found only once the file is whole) is finished from the last state
// below it instead of from byte 0.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct evp_md_ctx_st;

class Sha256Checkpoints {
 public:
  static constexpr std::int64_t kInterval = 1 << 20;
  // States older than this far below the hashed end are dropped: the signature block is at
  // most 16 MiB, so the prefixes asked for lie within the last 18 MiB.
  static constexpr std::int64_t kWindow = 18 * kInterval;

  Sha256Checkpoints();
  ~Sha256Checkpoints();
  Sha256Checkpoints(const Sha256Checkpoints&) = delete;
  Sha256Checkpoints& operator=(const Sha256Checkpoints&) = delete;

  // False when no SHA-256 is available: then nothing is kept.
  bool valid() const { return running_ != nullptr; }
  // The next bytes of the file, in order.
  void update(const void* data, std::size_t size);
  std::int64_t hashed() const { return hashed_; }

  // Puts into `out` the state after the first `end` bytes of the file read through fd (the
  // version hashed), reading at most kInterval bytes; false when end is outside the states
  // kept or a read fails.
  bool stateAt(int fd, std::int64_t end, evp_md_ctx_st* out) const;

 private:
  struct CtxDeleter {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  using Ctx = std::unique_ptr<evp_md_ctx_st, CtxDeleter>;
  void keepCheckpoint();

  Ctx running_;
  std::int64_t hashed_ = 0;
  std::vector<std::pair<std::int64_t, Ctx>> checkpoints_;
};
