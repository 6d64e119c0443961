// The MD5 of a download, and the SHA-256 states its signature check finishes from, computed
// while it runs: a thread of its own reads back the file's
// contiguous completed prefix (from the page cache, just written) as it grows, so that once
// the download has ended only its tail is left to hash. A resumed download's prefix is there
// at the start and is hashed first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "download/md5.h"
#include "download/sha256_checkpoints.h"
#include "platform/open_file.h"
#include "platform/unique_fd.h"

struct evp_md_ctx_st;

class PrefixHasher {
 public:
  // How many bytes from the start of the file are in it for good; called from the hasher's
  // thread, so it must be safe beside the download's own threads.
  using CompletedPrefix = std::function<std::int64_t()>;

  PrefixHasher(std::string path, CompletedPrefix completedPrefix);
  // Stops the threads; nothing is kept.
  ~PrefixHasher();
  PrefixHasher(const PrefixHasher&) = delete;
  PrefixHasher& operator=(const PrefixHasher&) = delete;

  // Opens the file and starts the threads (one per digest, so that the slower one alone sets
  // the pace); false (and nothing hashed) when the file cannot be opened.
  bool start();
  // Once every byte is written: hashes the rest up to length (the two digests side by side)
  // and returns the digest with the identity of the file as hashed; nothing on a read error, a
  // file of another length, or when start failed.
  struct Result {
    std::string md5;
    platform::FileIdentity identity;
    // Null when no SHA-256 is available.
    std::shared_ptr<const Sha256Checkpoints> sha256;
  };
  std::optional<Result> finish(std::int64_t length);

  // Bytes both digests have taken in so far (for tests and the log).
  std::int64_t hashedBytes() const;

 private:
  // One digest's reader: its own position in the file and its own thread.
  struct Lane {
    std::function<void(const unsigned char*, std::size_t)> update;
    std::atomic<std::int64_t> hashed{0};
    std::thread thread;
  };
  void run(Lane& lane);
  void stopThreads();
  // Hashes up to `end`; false on a read error or when stopping.
  bool hashUpTo(Lane& lane, std::int64_t end, bool stoppable);

  std::string path_;
  CompletedPrefix completedPrefix_;
  platform::UniqueFd fd_;
  // OpenSSL's MD5 where the library offers it (faster than ours), else ours.
  std::shared_ptr<evp_md_ctx_st> md5Ctx_;
  Md5 digest_;
  std::shared_ptr<Sha256Checkpoints> sha256_ = std::make_shared<Sha256Checkpoints>();
  Lane md5Lane_;
  Lane sha256Lane_;
  std::atomic<bool> readFailed_{false};
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};
