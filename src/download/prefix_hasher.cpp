#include "download/prefix_hasher.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr std::size_t kReadBlock = 1 << 20;
// How often the prefix is looked at again once everything written so far is hashed.
constexpr std::chrono::milliseconds kIdlePass{20};

}  // namespace

PrefixHasher::PrefixHasher(std::string path, CompletedPrefix completedPrefix)
    : path_(std::move(path)), completedPrefix_(std::move(completedPrefix)) {}

PrefixHasher::~PrefixHasher() {
  stopThread();
}

bool PrefixHasher::start() {
  int error = 0;
  fd_ = platform::openForReading(path_, platform::SymbolicLinks::refuse, error);
  if (!fd_) return false;
  platform::adviseSequentialReads(fd_.get());
  thread_ = std::thread([this] { run(); });
  return true;
}

void PrefixHasher::stopThread() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PrefixHasher::run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(wakeMutex_);
      if (stopping_) return;
    }
    const std::int64_t prefix = completedPrefix_();
    if (prefix > hashed_.load() && !hashUpTo(prefix, true)) return;
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait_for(lock, kIdlePass, [this] { return stopping_; });
  }
}

bool PrefixHasher::hashUpTo(std::int64_t end, bool stoppable) {
  std::vector<unsigned char> buffer(kReadBlock);
  std::int64_t at = hashed_.load();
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
    digest_.update(buffer.data(), static_cast<std::size_t>(got));
    sha256_->update(buffer.data(), static_cast<std::size_t>(got));
    at += got;
    hashed_ = at;
  }
  return true;
}

std::optional<PrefixHasher::Result> PrefixHasher::finish(std::int64_t length) {
  stopThread();
  if (!fd_ || readFailed_.load() || hashed_.load() > length) return std::nullopt;
  if (!hashUpTo(length, false)) return std::nullopt;
  const auto identity = platform::regularFileIdentity(fd_.get());
  if (!identity || identity->size != static_cast<std::uint64_t>(length)) return std::nullopt;
  digest_.finalize();
  std::shared_ptr<const Sha256Checkpoints> sha256;
  if (sha256_->valid()) sha256 = sha256_;
  return Result{digest_.toString(), *identity, std::move(sha256)};
}
