/*
 * Checks a signature appended to the end of a file, working from the end towards the front.
 * parseAppendedSignature reads the fixed-size tail and derives where the signature and the signed
 * bytes lie; verifyAppendedSignature then decodes the signature, checks it against those bytes and
 * finally checks the signer's certificate chain. The content check uses a digest state the source
 * already has, or else reads the signed bytes again. OpenSSL's error queue is emptied on the
 * failure paths that may have filled it, so old errors do not colour a later result.
 */
#include "install/signature/appended_signature.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>
#include <optional>
#include <vector>

#include "install/signature/authenticode.h"
#include "install/signature/digest.h"
#include "install/signature/range_bio.h"

namespace signature {
namespace {

// 12 trailer bytes and 28 magic bytes make 40.
constexpr std::size_t kTailSize = kAppendedTrailerSize + kAppendedSignatureMagicSize;

// Damage in the structure is reported as having no usable signature, unlike a signature that was
// read but does not match, which goes through failedResult.
TrustResult malformedAppended(std::uint32_t lastError, std::string detail) {
  ERR_clear_error();
  return noSignature(lastError, std::move(detail));
}

TrustResult contentFailure() {
  TrustResult result =
      failedResult(code::TRUST_E_BAD_DIGEST, "the signature does not match the file");
  // ERR_get_error removes each entry it returns, so this loop empties the queue while it looks for
  // the one reason that deserves a more exact result.
  while (const unsigned long error = ERR_get_error()) {
    if (ERR_GET_LIB(error) == ERR_LIB_CMS &&
        ERR_GET_REASON(error) == CMS_R_SIGNER_CERTIFICATE_NOT_FOUND) {
      result = failedResult(code::TRUST_E_NO_SIGNER_CERT, "the signer's certificate is missing");
    }
  }
  return result;
}

// What CMS_verify does for the one signer of a detached signature, with the content's digest
// state given instead of the content: the signer's certificate is found, the signature over
// the signed attributes checked, and the finished digest compared with their messageDigest
// (or, without signed attributes, the signature checked over it). Nothing when they match.
std::optional<TrustResult> verifyWithDigestState(CMS_ContentInfo* cms, CMS_SignerInfo* signer,
                                                 STACK_OF(X509) * extraCertificates,
                                                 const EVP_MD* md, EVP_MD_CTX* state) {
  // The call returns how many signers got a certificate, so 1 means that the single signer was
  // matched. With flags 0 the certificates inside the signature are searched too.
  if (CMS_set1_signers_certs(cms, extraCertificates, 0) != 1) {
    ERR_clear_error();
    return failedResult(code::TRUST_E_NO_SIGNER_CERT, "the signer's certificate is missing");
  }
  // The count is -1 when there are no signed attributes; the signature is then checked directly
  // over the digest in CMS_SignerInfo_verify_content.
  if (CMS_signed_get_attr_count(signer) >= 0 && CMS_SignerInfo_verify(signer) != 1) {
    return contentFailure();
  }
  // CMS_SignerInfo_verify_content takes its digest from a digest BIO, so the finished state is
  // copied into one that no data passes through. The copy leaves the caller's state unchanged.
  BioPtr digestBio(BIO_new(BIO_f_md()));
  EVP_MD_CTX* bioState = nullptr;
  if (!digestBio || BIO_set_md(digestBio.get(), md) != 1 ||
      BIO_get_md_ctx(digestBio.get(), &bioState) != 1 || bioState == nullptr ||
      EVP_MD_CTX_copy_ex(bioState, state) != 1) {
    ERR_clear_error();
    return failedResult(code::TRUST_E_BAD_DIGEST, "out of memory");
  }
  if (CMS_SignerInfo_verify_content(signer, digestBio.get()) != 1) return contentFailure();
  return std::nullopt;
}

}  // namespace

AppendedStatus parseAppendedSignature(ByteSource& source, AppendedLayout& layout,
                                      std::string& detail) {
  const std::uint64_t size = source.size();
  unsigned char tail[kTailSize];
  // The size test must come first, or size - kTailSize would wrap around for a short file. A
  // failed read also ends here as NoSignature; the caller tells it apart with readFailed.
  if (size < kTailSize || !source.readAt(size - kTailSize, tail, kTailSize) ||
      std::memcmp(tail + kAppendedTrailerSize, kAppendedSignatureMagic,
                  kAppendedSignatureMagicSize) != 0) {
    detail = "no appended signature";
    return AppendedStatus::NoSignature;
  }
  // algo, hash, id_type, signer_len, key_id_len, pad[3], sig_len (big-endian)
  bool otherFieldsZero = true;
  for (int i : {0, 1, 3, 4, 5, 6, 7}) otherFieldsZero = otherFieldsZero && tail[i] == 0;
  if (tail[2] != kAppendedIdTypePkcs7 || !otherFieldsZero) {
    detail = "the signature trailer is not a PKCS #7 trailer";
    return AppendedStatus::BadTrailer;
  }
  const std::uint64_t length = loadBe32(tail + 8);
  // Comparing with size - kTailSize keeps the offset below from wrapping, and the upper limit
  // bounds what is later read into memory.
  if (length == 0 || length > size - kTailSize || length > kMaxSignatureBytes) {
    detail = "the signature length in the trailer does not fit the file";
    return AppendedStatus::BadTrailer;
  }
  layout.signatureLength = length;
  // For a file of 10000 bytes and a signature of 1500, the offset is 10000 - 40 - 1500 = 8460, and
  // the signed bytes are 0 to 8459.
  layout.signatureOffset = size - kTailSize - length;
  layout.signedLength = layout.signatureOffset;
  return AppendedStatus::Ok;
}

std::string appendedSignatureTrailer(std::uint32_t signatureLength) {
  std::string trailer(kAppendedTrailerSize, '\0');
  trailer[2] = static_cast<char>(kAppendedIdTypePkcs7);
  for (int i = 0; i < 4; ++i) {
    // Writes the highest byte first: 1500 becomes 00 00 05 DC, which loadBe32 reads back.
    trailer[8 + i] = static_cast<char>((signatureLength >> (24 - 8 * i)) & 0xFF);
  }
  return trailer + kAppendedSignatureMagic;
}

TrustResult verifyAppendedSignature(ByteSource& source, const TrustStore& trust) {
  AppendedLayout layout;
  std::string detail;
  switch (parseAppendedSignature(source, layout, detail)) {
    case AppendedStatus::NoSignature:
      if (source.readFailed()) return failedResult(code::kReadFault, "cannot read the file");
      return noSignature(source.size() < kTailSize ? code::TRUST_E_SUBJECT_FORM_UNKNOWN
                                                   : code::TRUST_E_NOSIGNATURE,
                         detail);
    case AppendedStatus::BadTrailer:
      return malformedAppended(code::CRYPT_E_FILE_ERROR, detail);
    case AppendedStatus::Ok:
      break;
  }

  std::vector<unsigned char> der;
  if (!readRange(source, layout.signatureOffset, layout.signatureLength, der)) {
    return failedResult(code::kReadFault, "cannot read the signature");
  }
  const unsigned char* p = der.data();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  // d2i_CMS_ContentInfo moves p past what it decoded, so p short of the end means extra bytes
  // after the structure, which are refused.
  if (!cms || p != der.data() + der.size()) {
    return malformedAppended(code::CRYPT_E_ASN1_BADTAG, "the signature is not a PKCS #7 structure");
  }
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
      OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data) {
    return malformedAppended(code::CRYPT_E_UNEXPECTED_MSG_TYPE, "the signature is not signed data");
  }
  ASN1_OCTET_STRING** embedded = CMS_get0_content(cms.get());
  // CMS_get0_content gives the place where content would be held; a non-null pointer there means
  // the signature carries its own content instead of covering the file.
  if (embedded == nullptr || *embedded != nullptr) {
    return malformedAppended(code::CRYPT_E_UNEXPECTED_MSG_TYPE, "the signature must be detached");
  }
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  // The code below looks at signer 0 alone, so a second signer would go unchecked.
  if (sk_CMS_SignerInfo_num(signers) != 1) {
    return malformedAppended(code::CRYPT_E_UNEXPECTED_MSG_TYPE,
                             "the signature must have exactly one signer");
  }
  X509_ALGOR* digestAlgorithm = nullptr;
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digestAlgorithm, nullptr);
  const EVP_MD* md =
      digestAlgorithm == nullptr ? nullptr : acceptableDigest(digestAlgorithm->algorithm, detail);
  if (md == nullptr) return failedResult(code::NTE_BAD_ALGID, detail);

  // Signers the signature does not carry may be certificates of the extra trust file (both
  // ways). The download's own hash of the signed part spares reading it again.
  const MdCtxPtr state =
      EVP_MD_get_type(md) == NID_sha256 ? source.sha256StateAt(layout.signedLength) : nullptr;
  if (state) {
    if (auto failure =
            verifyWithDigestState(cms.get(), signer, trust.extraCertificates(), md, state.get())) {
      return *failure;
    }
  } else {
    // Limits OpenSSL to the signed bytes; the signature and the tail are not part of what was
    // signed.
    RangeBio content(source, 0, layout.signedLength);
    if (content.bio() == nullptr) return failedResult(code::TRUST_E_BAD_DIGEST, "out of memory");
    // CMS_BINARY keeps line ends from being translated before hashing. The certificate check is
    // left out here because verifyCodeSigningChain does it below.
    const int verified = CMS_verify(cms.get(), trust.extraCertificates(), nullptr, content.bio(),
                                    nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
    // Asked before the verdict, because a read that broke off would otherwise look like a file
    // that does not match.
    if (content.readFailed()) {
      ERR_clear_error();
      return failedResult(code::kReadFault, "cannot read the file");
    }
    if (verified != 1 || !content.consumedAll()) return contentFailure();
  }
  ERR_clear_error();

  STACK_OF(X509)* signerCerts = CMS_get0_signers(cms.get());
  X509* signerCert = sk_X509_num(signerCerts) == 1 ? sk_X509_value(signerCerts, 0) : nullptr;
  // Frees the list alone: the certificates belong to cms, so signerCert stays valid as long as cms
  // does.
  sk_X509_free(signerCerts);
  if (signerCert == nullptr) {
    return failedResult(code::TRUST_E_NO_SIGNER_CERT, "the signer's certificate is missing");
  }
  // These certificates only help to build the chain. CMS_get1_certs hands over its own references,
  // which X509StackPtr releases.
  X509StackPtr untrusted(CMS_get1_certs(cms.get()));
  TrustResult chain = verifyCodeSigningChain(trust, signerCert, untrusted.get(), std::nullopt);
  if (chain.verified()) chain.detail = "verified (appended signature)";
  return chain;
}

}  // namespace signature
