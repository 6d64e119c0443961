// RFC 1321, written here so that the digest check needs no crypto library (whose
// configuration may refuse MD5 altogether).
#include "download/md5.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/open_file.h"

namespace {

// Computes MD5 incrementally: update cuts input of arbitrary length into 64-byte blocks and feeds
// them to transform, which folds each block into the four chaining words that start from these
// constants. Bytes short of a block wait in buffer_ for the next update. finalize sends its
// padding and length through the same update path, then writes the state out as the digest, which
// toString only formats. So the order is init (the constructor runs it), updates, finalize, then
// reading the digest; another message needs init again.
constexpr std::uint32_t kInitial[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Built from shifts, so neither host byte order nor alignment of p matters: bytes 01 02 03 04 give
// 0x04030201.
inline std::uint32_t loadLittleEndian(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void storeLittleEndian(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// The four rounds; F and G in the forms with one operation less than the RFC's text.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);           \
  a = std::rotl(a, s) + (b)
// A bitwise choice: where x has a 1 the result takes y's bit, elsewhere z's.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same choice with z as selector: 1 takes x's bit, 0 takes y's.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Runs the compression function over `blocks` 64-byte blocks.
void transform(std::uint32_t state[4], const unsigned char* data, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // With zero blocks the state is stored back unchanged, so callers need not check for that.
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = loadLittleEndian(data + 4 * i);
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;

    // Each step reads the register the previous one has just changed, so the order is fixed. The
    // updated register runs a, d, c, b, and after four steps the roles are back where they began.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756u, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070dbu, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0fafu, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62au, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613u, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501u, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7afu, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1u, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7beu, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193u, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438eu, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821u, 22);

    // Each round visits all 16 words in its own order: here the index advances by 5 modulo 16 (1,
    // 6, 11, 0), in the third round by 3 from 5, in the fourth by 7 from 0.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562u, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aau, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105du, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6u, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14edu, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905u, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8au, 20);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380cu, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70u, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fau, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05u, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665u, 23);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7u, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47du, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314u, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391u, 21);

    // Adding the values from before the block chains it to all earlier ones; the sums wrap modulo
    // 2^32, as MD5 requires.
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

}  // namespace

Md5::Md5() {
  init();
}

void Md5::init() {
  std::memcpy(state_, kInitial, sizeof state_);
  bitCount_ = 0;
  bufferUsed_ = 0;
  digest_.fill(0);
  finalized_ = false;
}

void Md5::update(const void* data, std::size_t length) {
  // Returning on zero length also keeps a null pointer with no data away from memcpy.
  if (finalized_ || length == 0) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  bitCount_ += static_cast<std::uint64_t>(length) << 3;
  if (bufferUsed_ > 0) {
    // Tops up the waiting block first. With 60 bytes held and 100 arriving, 4 complete it, 64 of
    // the other 96 are hashed directly and 32 are kept.
    const std::size_t take = std::min(length, buffer_.size() - bufferUsed_);
    std::memcpy(buffer_.data() + bufferUsed_, bytes, take);
    bufferUsed_ += take;
    bytes += take;
    length -= take;
    if (bufferUsed_ < buffer_.size()) return;
    transform(state_, buffer_.data(), 1);
    bufferUsed_ = 0;
  }
  // Whole blocks straight from the caller's bytes.
  const std::size_t blocks = length / 64;
  transform(state_, bytes, blocks);
  bytes += blocks * 64;
  length -= blocks * 64;
  // The buffer is empty at this point and fewer than 64 bytes remain, so the rest fits from its
  // start.
  std::memcpy(buffer_.data(), bytes, length);
  bufferUsed_ = length;
}

void Md5::update(std::istream& stream) {
  std::vector<char> buffer(1 << 20);
  while (stream) {
    stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the stream's fail state, yet its bytes count;
    // they are hashed before the loop condition is tested again.
    const std::streamsize got = stream.gcount();
    if (got <= 0) break;
    update(buffer.data(), static_cast<std::size_t>(got));
  }
}

void Md5::finalize() {
  if (finalized_) return;
  // Padding: one 1 bit, zeros up to 56 bytes into a block, then the bit count (little-endian).
  const std::uint64_t bits = bitCount_;
  unsigned char padding[72] = {0x80};
  // Leaves room for the 8 length bytes: 3 bytes held need 53 of padding, while 60 held need 60,
  // running into a further block.
  const std::size_t padLength = (bufferUsed_ < 56) ? 56 - bufferUsed_ : 120 - bufferUsed_;
  update(padding, padLength);
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (8 * i));
  // These 8 bytes complete the block, so update transforms it at once and state_ is final.
  update(length, sizeof length);
  for (int i = 0; i < 4; ++i) storeLittleEndian(digest_.data() + 4 * i, state_[i]);
  // Set last, since update ignores its input once this is true.
  finalized_ = true;
}

// Before finalize the digest is still zeroed, so the text is 32 zeros.
std::string Md5::toString() const {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (std::uint8_t byte : digest_) {
    // High half first, so byte 0x4f becomes "4f".
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

std::string md5OfFile(const std::string& path) {
  Md5 md5;
  platform::PositionedFile file;
  if (file.openForReading(path)) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      // Reads may return fewer bytes than asked: update carries partial blocks over, so piece
      // sizes do not affect the digest.
      const std::int64_t got = file.readNext(buffer.data(), buffer.size());
      if (got <= 0) break;
      md5.update(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  md5.finalize();
  return md5.toString();
}
