/*
 * Implements an OpenSSL source BIO whose reads are served from a block buffer refilled from a
 * ByteSource. RangeBio owns both the state and the BIO, and the callbacks reach the state through
 * the BIO's data pointer. After OpenSSL has read the BIO, the owner asks consumedAll and
 * readFailed how it went.
 */
#include "install/signature/range_bio.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace signature {

struct RangeBioState {
  ByteSource* source = nullptr;
  std::uint64_t next = 0;  // next file offset to fill the block from
  std::uint64_t end = 0;
  std::vector<unsigned char> block;
  std::size_t blockPos = 0;
  std::size_t blockLength = 0;
  bool failed = false;

  // Both tests are needed: next reaches end as soon as the last block is loaded, while its bytes
  // still wait to be handed out.
  bool exhausted() const { return next == end && blockPos == blockLength; }
};

namespace {

constexpr std::size_t kRangeReadBlockSize = 1 << 20;

int readRange(BIO* bio, char* out, std::size_t length, std::size_t* got) {
  auto* state = static_cast<RangeBioState*>(BIO_get_data(bio));
  *got = 0;
  // End of range and read failure both return 0, so only the failed flag tells them apart. It is
  // never reset, and later reads fail at once.
  if (state == nullptr || state->failed) return 0;
  if (state->blockPos == state->blockLength) {
    if (state->next == state->end) return 0;
    const std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(state->end - state->next, kRangeReadBlockSize));
    if (!state->source->readAt(state->next, state->block.data(), chunk)) {
      state->failed = true;
      return 0;
    }
    state->next += chunk;
    state->blockPos = 0;
    state->blockLength = chunk;
  }
  // A request is served from the current block only: with 100 bytes left and 4096 asked for, it
  // gets 100 and the next call refills.
  const std::size_t count = std::min(length, state->blockLength - state->blockPos);
  std::memcpy(out, state->block.data() + state->blockPos, count);
  state->blockPos += count;
  *got = count;
  return 1;
}

long controlRange(BIO* bio, int command, long, void*) {
  auto* state = static_cast<RangeBioState*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_EOF:
      return state == nullptr || state->exhausted() ? 1 : 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

int createRange(BIO* bio) {
  // OpenSSL refuses to read from a BIO that is not marked as initialised.
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* rangeMethod() {
  // Built once, on first use, and kept for the life of the process. If allocation fails it stays
  // null, and bio() of every RangeBio is null as well.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "signed range");
    if (m != nullptr) {
      BIO_meth_set_read_ex(m, readRange);
      BIO_meth_set_ctrl(m, controlRange);
      BIO_meth_set_create(m, createRange);
    }
    return m;
  }();
  return method;
}

}  // namespace

RangeBio::RangeBio(ByteSource& source, std::uint64_t offset, std::uint64_t length)
    : state_(std::make_unique<RangeBioState>()) {
  // Only the address is kept, so the source must outlive this object.
  state_->source = &source;
  state_->next = offset;
  state_->end = offset + length;
  state_->block.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kRangeReadBlockSize)));
  if (const BIO_METHOD* method = rangeMethod()) {
    bio_.reset(BIO_new(method));
    if (bio_) BIO_set_data(bio_.get(), state_.get());
  }
}

RangeBio::~RangeBio() = default;

bool RangeBio::consumedAll() const {
  return state_->exhausted();
}
bool RangeBio::readFailed() const {
  return state_->failed;
}

}  // namespace signature
