#include "download/prefix_hasher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr std::size_t kReadBlock = 1 << 20;
// How often the prefix is looked at again once everything written so far is hashed.
constexpr std::chrono::milliseconds kIdlePass{20};

}  // namespace

PrefixHasher::PrefixHasher(std::string path, CompletedPrefix completedPrefix)
    : path_(std::move(path)), completedPrefix_(std::move(completedPrefix)) {
  std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1) md5Ctx_ = std::move(ctx);
  md5Lane_.update = [this](const unsigned char* data, std::size_t size) {
    if (md5Ctx_) {
      if (EVP_DigestUpdate(md5Ctx_.get(), data, size) != 1) readFailed_ = true;
    } else {
      digest_.update(data, size);
    }
  };
  sha256Lane_.update = [this](const unsigned char* data, std::size_t size) {
    sha256_->update(data, size);
  };
}

PrefixHasher::~PrefixHasher() {
  stopThreads();
}

bool PrefixHasher::start() {
  int error = 0;
  fd_ = platform::openForReading(path_, platform::SymbolicLinks::refuse, error);
  if (!fd_) return false;
  platform::adviseSequentialReads(fd_.get());
  md5Lane_.thread = std::thread([this] { run(md5Lane_); });
  if (sha256_->valid()) sha256Lane_.thread = std::thread([this] { run(sha256Lane_); });
  return true;
}

std::int64_t PrefixHasher::hashedBytes() const {
  const std::int64_t md5 = md5Lane_.hashed.load();
  return sha256_->valid() ? std::min(md5, sha256Lane_.hashed.load()) : md5;
}

void PrefixHasher::stopThreads() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (Lane* lane : {&md5Lane_, &sha256Lane_}) {
    if (lane->thread.joinable()) lane->thread.join();
  }
}

void PrefixHasher::run(Lane& lane) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(wakeMutex_);
      if (stopping_) return;
    }
    const std::int64_t prefix = completedPrefix_();
    if (prefix > lane.hashed.load() && !hashUpTo(lane, prefix, true)) return;
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait_for(lock, kIdlePass, [this] { return stopping_; });
  }
}

bool PrefixHasher::hashUpTo(Lane& lane, std::int64_t end, bool stoppable) {
  std::vector<unsigned char> buffer(kReadBlock);
  std::int64_t at = lane.hashed.load();
  while (at < end) {
    if (stoppable) {
      std::lock_guard<std::mutex> lock(wakeMutex_);
      if (stopping_) return false;
    }
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, kReadBlock));
    const std::int64_t got =
        platform::readAt(fd_.get(), static_cast<std::uint64_t>(at), buffer.data(), want);
    if (got <= 0) {
      readFailed_ = true;
      return false;
    }
    lane.update(buffer.data(), static_cast<std::size_t>(got));
    at += got;
    lane.hashed = at;
  }
  return true;
}

std::optional<PrefixHasher::Result> PrefixHasher::finish(std::int64_t length) {
  stopThreads();
  if (!fd_ || readFailed_.load() || md5Lane_.hashed.load() > length ||
      sha256Lane_.hashed.load() > length) {
    return std::nullopt;
  }
  bool sha256Done = false;
  std::thread sha256Tail;
  if (sha256_->valid()) {
    sha256Tail = std::thread(
        [this, length, &sha256Done] { sha256Done = hashUpTo(sha256Lane_, length, false); });
  }
  const bool md5Done = hashUpTo(md5Lane_, length, false);
  if (sha256Tail.joinable()) sha256Tail.join();
  if (!md5Done) return std::nullopt;
  const auto identity = platform::regularFileIdentity(fd_.get());
  if (!identity || identity->size != static_cast<std::uint64_t>(length)) return std::nullopt;
  std::string md5;
  if (md5Ctx_) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (readFailed_.load() || EVP_DigestFinal_ex(md5Ctx_.get(), bytes, &size) != 1) {
      return std::nullopt;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < size; ++i) {
      md5 += kHex[bytes[i] >> 4];
      md5 += kHex[bytes[i] & 15];
    }
  } else {
    digest_.finalize();
    md5 = digest_.toString();
  }
  std::shared_ptr<const Sha256Checkpoints> sha256;
  if (sha256Done) sha256 = sha256_;
  return Result{std::move(md5), *identity, std::move(sha256)};
}
