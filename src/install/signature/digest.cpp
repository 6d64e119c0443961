/*
 * Picks the OpenSSL digest for an algorithm identifier and hashes a list of file ranges as one
 * continuous message. All ranges feed a single context, so their order decides the result while
 * the block size does not. The output vector holds a digest only when digestRanges returns true.
 */
#include "install/signature/digest.h"

#include <openssl/objects.h>

#include <algorithm>

#include "install/signature/openssl_handles.h"

namespace signature {
namespace {

constexpr std::size_t kDigestBlockSize = 1 << 20;
constexpr int kMinimumDigestBytes = 32;

}  // namespace

const EVP_MD* acceptableDigest(const ASN1_OBJECT* algorithm, std::string& detail) {
  const int nid = OBJ_obj2nid(algorithm);
  const EVP_MD* md = nid == NID_undef ? nullptr : EVP_get_digestbynid(nid);
  if (md == nullptr) {
    detail = "unknown digest algorithm";
    return nullptr;
  }
  // MD5-SHA1 has to be named because its 36 bytes pass the size test; SHA-224, with 28, is caught
  // by the size test alone.
  if (nid == NID_md5 || nid == NID_sha1 || nid == NID_md5_sha1 ||
      EVP_MD_get_size(md) < kMinimumDigestBytes) {
    detail = std::string("digest algorithm ") + OBJ_nid2sn(nid) + " is too weak";
    return nullptr;
  }
  return md;
}

bool digestRanges(ByteSource& source, const EVP_MD* md, const std::vector<ByteRange>& ranges,
                  std::vector<unsigned char>& digest) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
  std::uint64_t total = 0;
  for (const ByteRange& range : ranges) total += range.length;
  // Ranges of 10 and 300 bytes get a 310-byte buffer; larger totals stop at 1 MiB.
  std::vector<unsigned char> block(
      static_cast<std::size_t>(std::min<std::uint64_t>(total, kDigestBlockSize)));
  for (const ByteRange& range : ranges) {
    std::uint64_t offset = range.offset;
    std::uint64_t left = range.length;
    while (left > 0) {
      const std::size_t chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, kDigestBlockSize));
      if (!source.readAt(offset, block.data(), chunk)) return false;
      if (EVP_DigestUpdate(ctx.get(), block.data(), chunk) != 1) return false;
      offset += chunk;
      left -= chunk;
    }
  }
  // EVP_DigestFinal_ex may write up to EVP_MAX_MD_SIZE bytes, so the vector gets that room first
  // and is then cut to the real length.
  digest.resize(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return false;
  digest.resize(length);
  return true;
}

}  // namespace signature
