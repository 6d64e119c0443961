/*
 * Verifies a PE image in two links: the PKCS #7 signature covers a small indirect data structure,
 * and that structure holds the digest of the image. verifyAuthenticode takes the DER from
 * readCertificateTable, checks its structure, splits the signed content with parseIndirectData and
 * refuses unacceptable digests before any signature work. Then come the signature, the image
 * digest and finally the signer's chain with any verified timestamp. Both links must hold, since
 * either alone says nothing about who signed these file bytes. Helpers report through TrustResult
 * or a bool, and the first failure ends the check.
 */
#include "install/signature/authenticode.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>

#include "install/signature/digest.h"
#include "install/signature/range_bio.h"
#include "install/signature/timestamp.h"

namespace signature {
namespace {

constexpr const char* kSpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kSpcPeImageDataOid = "1.3.6.1.4.1.311.2.1.15";
constexpr std::uint16_t kWinCertRevision2 = 0x0200;
constexpr std::uint16_t kWinCertTypePkcsSignedData = 0x0002;
// A 4-byte length, a 2-byte revision and a 2-byte type come before the data.
constexpr std::uint64_t kWinCertHeaderSize = 8;

bool isOid(const ASN1_OBJECT* object, const char* oid) {
  // The 1 makes OpenSSL accept only the dotted form. A null object or a failed conversion counts
  // as no match.
  Asn1ObjectPtr expected(OBJ_txt2obj(oid, 1));
  return object != nullptr && expected && OBJ_cmp(object, expected.get()) == 0;
}

// Reads one definite-length DER header; false on errors and indefinite lengths.
bool readHeader(const unsigned char*& p, long available, long& length, int& tag) {
  int objectClass = 0;
  // Bit 0x80 reports an error, including a length larger than available, and 0x21 is a constructed
  // value of indefinite length. On success p stands on the first content byte, and length fits in
  // what remains.
  const int flags = ASN1_get_object(&p, &length, &tag, &objectClass, available);
  return (flags & 0x80) == 0 && flags != 0x21 && objectClass == V_ASN1_UNIVERSAL;
}

TrustResult malformedAuthenticode(std::uint32_t lastError, std::string detail) {
  ERR_clear_error();
  return noSignature(lastError, std::move(detail));
}

// Maps a failed PKCS7_verify to the status it stands for.
TrustResult signatureFailure() {
  TrustResult result = failedResult(code::NTE_BAD_SIGNATURE, "the signature does not verify");
  // Entries come out oldest first and the last one recognised wins. If none is recognised, as with
  // a plain signature mismatch, NTE_BAD_SIGNATURE stays.
  while (const unsigned long error = ERR_get_error()) {
    if (ERR_GET_LIB(error) != ERR_LIB_PKCS7) continue;
    switch (ERR_GET_REASON(error)) {
      case PKCS7_R_DIGEST_FAILURE:
        result = failedResult(code::TRUST_E_BAD_DIGEST,
                              "the signed attributes do not match the signed content");
        break;
      case PKCS7_R_SIGNER_CERTIFICATE_NOT_FOUND:
        result = failedResult(code::TRUST_E_NO_SIGNER_CERT, "the signer's certificate is missing");
        break;
      default:
        break;
    }
  }
  return result;
}

}  // namespace

bool readCertificateTable(ByteSource& source, const PeLayout& layout,
                          std::vector<unsigned char>& der, TrustResult& result) {
  const std::uint64_t tableSize = layout.certificateTableSize;
  // The limit is applied before the table is allocated and read.
  if (tableSize > kMaxSignatureBytes) {
    result = malformedAuthenticode(code::CRYPT_E_FILE_ERROR, "the certificate table is too large");
    return false;
  }
  std::vector<unsigned char> table;
  if (!readRange(source, layout.certificateTableOffset, tableSize, table)) {
    result = malformedAuthenticode(code::CRYPT_E_FILE_ERROR, "cannot read the certificate table");
    return false;
  }
  // The entry length includes its 8-byte header and is rounded up to a multiple of 8 for the
  // comparison: 1501 needs a table of exactly 1504. A second entry would make the table larger, so
  // it is refused too.
  const std::uint64_t entryLength = loadLe32(table.data());
  // One entry fills the table; only its quadword padding may follow.
  if (entryLength <= kWinCertHeaderSize || entryLength > tableSize ||
      (entryLength + 7) / 8 * 8 != tableSize) {
    result = malformedAuthenticode(code::CRYPT_E_FILE_ERROR,
                                   "the certificate entry does not fill the certificate table");
    return false;
  }
  // The length test above has shown that the table is longer than its header, so the fields at
  // offsets 4 and 6 are in range.
  if (loadLe16(table.data() + 4) != kWinCertRevision2 ||
      loadLe16(table.data() + 6) != kWinCertTypePkcsSignedData) {
    result = malformedAuthenticode(code::CRYPT_E_FILE_ERROR,
                                   "the certificate entry is not PKCS #7 data");
    return false;
  }
  const unsigned char* blob = table.data() + kWinCertHeaderSize;
  const long blobSize = static_cast<long>(tableSize - kWinCertHeaderSize);
  const unsigned char* p = blob;
  long length = 0;
  int tag = 0;
  if (!readHeader(p, blobSize, length, tag) || tag != V_ASN1_SEQUENCE) {
    result =
        malformedAuthenticode(code::CRYPT_E_ASN1_BADTAG, "the certificate entry is not DER data");
    return false;
  }
  // Header bytes plus content bytes: a blob starting 30 82 05 D1 has 4 + 1489 = 1493, which just
  // fits an entry of 1501. The bound is the entry's own length, not blobSize, which also counts
  // the padding.
  const std::size_t derSize = static_cast<std::size_t>(p - blob) + static_cast<std::size_t>(length);
  if (derSize > entryLength - kWinCertHeaderSize) {
    result = malformedAuthenticode(code::CRYPT_E_ASN1_BADTAG, "the signature runs past its entry");
    return false;
  }
  // Authenticode leaves the certificate table out of the image digest, so other data here could
  // change without breaking the signature. In the 1504-byte example, three padding bytes are
  // checked.
  for (const unsigned char* q = blob + derSize; q < blob + blobSize; ++q) {
    if (*q != 0) {
      result =
          malformedAuthenticode(code::CRYPT_E_FILE_ERROR, "non-zero bytes follow the signature");
      return false;
    }
  }
  der.assign(blob, blob + derSize);
  return true;
}

bool parseIndirectData(const unsigned char* der, std::size_t length, IndirectData& data,
                       std::size_t& contentOffset, std::size_t& contentLength) {
  const unsigned char* p = der;
  long outerLength = 0;
  int tag = 0;
  // The outer SEQUENCE has to fill the input exactly. On a false return the output arguments may
  // already be partly set and must not be used.
  if (!readHeader(p, static_cast<long>(length), outerLength, tag) || tag != V_ASN1_SEQUENCE ||
      static_cast<std::size_t>(p - der) + static_cast<std::size_t>(outerLength) != length) {
    return false;
  }
  // For an input of 78 bytes starting 30 4C, the offset is 2 and the length 76.
  contentOffset = static_cast<std::size_t>(p - der);
  contentLength = static_cast<std::size_t>(outerLength);
  const unsigned char* end = p + outerLength;

  // SpcAttributeTypeAndOptionalValue: only its type matters here.
  long attributeLength = 0;
  if (!readHeader(p, end - p, attributeLength, tag) || tag != V_ASN1_SEQUENCE) return false;
  const unsigned char* attributeEnd = p + attributeLength;
  data.dataType.reset(d2i_ASN1_OBJECT(nullptr, &p, attributeEnd - p));
  if (!data.dataType) return false;
  // Jumps over the optional value, which is left unread, to the start of the digest information.
  p = attributeEnd;

  // DigestInfo, which OpenSSL reads as X509_SIG.
  X509_SIG* digestInfo = d2i_X509_SIG(nullptr, &p, end - p);
  if (digestInfo == nullptr) return false;
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  X509_SIG_get0(digestInfo, &algorithm, &digest);
  // algorithm and digest point into digestInfo, so both are copied before it is freed.
  data.digestAlgorithm.reset(OBJ_dup(algorithm->algorithm));
  data.digest.assign(digest->data, digest->data + digest->length);
  X509_SIG_free(digestInfo);
  // Anything left after the digest information makes the structure invalid; a failed OBJ_dup is
  // caught here too.
  return p == end && data.digestAlgorithm != nullptr;
}

TrustResult verifyAuthenticode(ByteSource& source, const PeLayout& layout,
                               const TrustStore& trust) {
  TrustResult result;
  std::vector<unsigned char> der;
  if (!readCertificateTable(source, layout, der, result)) return result;

  const unsigned char* p = der.data();
  Pkcs7Ptr signedData(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!signedData || p != der.data() + der.size()) {
    return malformedAuthenticode(code::CRYPT_E_ASN1_BADTAG,
                                 "the signature is not a PKCS #7 structure");
  }
  // The order matters: each test protects the next dereference. d is a union, and d.other is the
  // member in use only for content types that PKCS #7 does not define itself, so the OID is
  // compared before it is read.
  if (!PKCS7_type_is_signed(signedData.get()) || signedData->d.sign == nullptr ||
      signedData->d.sign->contents == nullptr ||
      !isOid(signedData->d.sign->contents->type, kSpcIndirectDataOid) ||
      signedData->d.sign->contents->d.other == nullptr ||
      signedData->d.sign->contents->d.other->type != V_ASN1_SEQUENCE) {
    return malformedAuthenticode(code::CRYPT_E_UNEXPECTED_MSG_TYPE,
                                 "the signature is not Authenticode");
  }
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(signedData.get());
  if (sk_PKCS7_SIGNER_INFO_num(signers) != 1) {
    return malformedAuthenticode(code::CRYPT_E_UNEXPECTED_MSG_TYPE,
                                 "the signature must have exactly one signer");
  }
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
  // The signer's own signed attribute must name the same content type as the outer structure; a
  // missing attribute is refused as well.
  ASN1_TYPE* contentType = PKCS7_get_signed_attribute(signer, NID_pkcs9_contentType);
  if (contentType == nullptr || contentType->type != V_ASN1_OBJECT ||
      !isOid(contentType->value.object, kSpcIndirectDataOid)) {
    return malformedAuthenticode(code::CRYPT_E_UNEXPECTED_MSG_TYPE,
                                 "the signed attributes do not name Authenticode content");
  }

  // For a SEQUENCE, OpenSSL keeps the whole encoding with its header, which is what
  // parseIndirectData expects. The bytes belong to signedData.
  const ASN1_STRING* content = signedData->d.sign->contents->d.other->value.sequence;
  IndirectData indirect;
  std::size_t contentOffset = 0;
  std::size_t contentLength = 0;
  if (!parseIndirectData(content->data, static_cast<std::size_t>(content->length), indirect,
                         contentOffset, contentLength)) {
    return malformedAuthenticode(code::CRYPT_E_ASN1_BADTAG, "the signed content cannot be read");
  }
  if (!isOid(indirect.dataType.get(), kSpcPeImageDataOid)) {
    return malformedAuthenticode(code::CRYPT_E_UNEXPECTED_MSG_TYPE,
                                 "the signed content is not a PE image");
  }

  std::string detail;
  // The signer's digest and the image digest are chosen separately in the structure, so each has
  // to be acceptable.
  if (acceptableDigest(signer->digest_alg->algorithm, detail) == nullptr) {
    return failedResult(code::NTE_BAD_ALGID, "signer: " + detail);
  }
  const EVP_MD* imageMd = acceptableDigest(indirect.digestAlgorithm.get(), detail);
  if (imageMd == nullptr) return failedResult(code::NTE_BAD_ALGID, "image: " + detail);

  // PKCS7_verify sets up its hashing from this list, so one unacceptable entry is refused even if
  // the signer does not use it.
  for (int i = 0; i < sk_X509_ALGOR_num(signedData->d.sign->md_algs); ++i) {
    if (acceptableDigest(sk_X509_ALGOR_value(signedData->d.sign->md_algs, i)->algorithm, detail) ==
        nullptr) {
      return failedResult(code::NTE_BAD_ALGID, "signed data: " + detail);
    }
  }

  // Authenticode digests the content octets of the SpcIndirectDataContent SEQUENCE. Not a
  // memory BIO: PKCS7_verify would copy one and leak the copy on some failures.
  MemoryByteSource contentSource(content->data + contentOffset, contentLength);
  RangeBio contentBio(contentSource, 0, contentLength);
  // PKCS7_NOVERIFY leaves the signer's chain unchecked here; verifyCodeSigningChain judges it
  // below, once the signing time is known. A BIO that could not be created also ends as a
  // signature failure.
  if (contentBio.bio() == nullptr || PKCS7_verify(signedData.get(), nullptr, nullptr,
                                                  contentBio.bio(), nullptr, PKCS7_NOVERIFY) != 1) {
    return signatureFailure();
  }
  ERR_clear_error();

  std::vector<unsigned char> imageDigest;
  // Up to here the signature has vouched only for the stored digest; this hashes the image itself
  // with the algorithm named beside that digest.
  if (!digestRanges(source, imageMd, layout.digestRanges(), imageDigest)) {
    return source.readFailed() ? failedResult(code::kReadFault, "cannot read the file")
                               : failedResult(code::TRUST_E_BAD_DIGEST, "cannot digest the image");
  }
  // The vectors must match in length too, so a shortened digest does not pass.
  if (imageDigest != indirect.digest) {
    return failedResult(code::TRUST_E_BAD_DIGEST, "the image digest does not match the signature");
  }

  // With no extra certificates given, the signer is looked up only among those the signature
  // carries. The stack is freed below, but the certificate remains owned by signedData.
  STACK_OF(X509)* signerCerts = PKCS7_get0_signers(signedData.get(), nullptr, 0);
  X509* signerCert = sk_X509_num(signerCerts) == 1 ? sk_X509_value(signerCerts, 0) : nullptr;
  sk_X509_free(signerCerts);
  if (signerCert == nullptr) {
    ERR_clear_error();
    return failedResult(code::TRUST_E_NO_SIGNER_CERT, "the signer's certificate is missing");
  }
  // Without a verified timestamp this is empty, and the chain is checked with no signing time.
  const std::optional<std::time_t> signedAt = verifiedTimestamp(signedData.get(), signer, trust);
  TrustResult chain = verifyCodeSigningChain(trust, signerCert, signedData->d.sign->cert, signedAt);
  // Only a success gets new text; a failed chain keeps the detail it came with.
  if (chain.verified()) {
    chain.detail = signedAt ? "verified (timestamped signature)" : "verified";
  }
  return chain;
}

}  // namespace signature
