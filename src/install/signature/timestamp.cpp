/*
 * Finds out when a signature existed by checking the timestamp attached to its signer.
 * verifiedTimestamp tries the RFC 3161 token first and falls back to the PKCS #9 countersignature
 * when that yields no time. Both paths hash the signer's signature value, compare the digest with
 * the one the timestamp carries, and verify the timestamping authority against the TrustStore at
 * the claimed time. A failed step ends its path with an empty result. The RFC 3161 path briefly
 * changes the verification time of the shared store, so two checks must not use one TrustStore at
 * once.
 */
#include "install/signature/timestamp.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string>
#include <vector>

#include "install/signature/digest.h"

namespace signature {
namespace {

constexpr const char* kRfc3161TimestampOid = "1.3.6.1.4.1.311.3.3.1";

// Sizes the buffer for the largest digest, then cuts it to the length written, so SHA-256 leaves
// 32 bytes. After a failure the buffer still has its full size, so callers test the result first.
bool digestOf(const EVP_MD* md, const unsigned char* data, std::size_t length,
              std::vector<unsigned char>& digest) {
  digest.resize(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(data, length, digest.data(), &size, md, nullptr) != 1) return false;
  digest.resize(size);
  return true;
}

// The unauthenticated attribute of the signer with this OID.
ASN1_TYPE* unsignedAttribute(PKCS7_SIGNER_INFO* signer, const ASN1_OBJECT* oid) {
  STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_attributes(signer);
  // The count of a null stack is -1, so a signer without unauthenticated attributes skips the
  // loop.
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (OBJ_cmp(X509_ATTRIBUTE_get0_object(attribute), oid) == 0 &&
        X509_ATTRIBUTE_count(attribute) == 1) {
      // The value still belongs to the signer; callers must not free it.
      return X509_ATTRIBUTE_get0_type(attribute, 0);
    }
  }
  return nullptr;
}

// The time is read from the token early but returned only once the token has verified. The imprint
// is recomputed with the token's own hash algorithm, provided acceptableDigest admits it.
std::optional<std::time_t> rfc3161Time(const ASN1_TYPE* value, PKCS7* signedData,
                                       PKCS7_SIGNER_INFO* signer, const TrustStore& trust) {
  if (value == nullptr || value->type != V_ASN1_SEQUENCE) return std::nullopt;
  // d2i_PKCS7 advances the pointer it is given, so it gets a local copy and the attribute keeps
  // its own.
  const unsigned char* p = value->value.sequence->data;
  Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, value->value.sequence->length));
  if (!token || !PKCS7_type_is_signed(token.get())) return std::nullopt;
  TsTstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
  if (!info) return std::nullopt;
  const std::optional<std::time_t> when = asn1TimeToTime(TS_TST_INFO_get_time(info.get()));
  if (!when) return std::nullopt;

  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  std::string detail;
  const EVP_MD* md = acceptableDigest(TS_MSG_IMPRINT_get_algo(imprint)->algorithm, detail);
  std::vector<unsigned char> expected;
  const ASN1_OCTET_STRING* signature = signer->enc_digest;
  if (md == nullptr || !digestOf(md, signature->data, signature->length, expected)) {
    return std::nullopt;
  }

  TsVerifyCtxPtr verify(TS_VERIFY_CTX_new());
  if (!verify) return std::nullopt;
  TS_VERIFY_CTX_set_flags(verify.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_IMPRINT);
  // The context takes ownership of what it is given.
  X509_STORE_up_ref(trust.store());
  TS_VERIFY_CTX_set_store(verify.get(), trust.store());
  // Offers the signature's certificates for a token that does not carry its authority's. The
  // context frees its stack, so it gets a new one with references of its own.
  if (STACK_OF(X509)* certs = X509_chain_up_ref(signedData->d.sign->cert)) {
    TS_VERIFY_CTX_set_certs(verify.get(), certs);
  }
  // The context releases the imprint with OPENSSL_free, so the vector's memory cannot be handed
  // over.
  auto* copy = static_cast<unsigned char*>(OPENSSL_malloc(expected.size()));
  if (copy == nullptr) return std::nullopt;
  std::memcpy(copy, expected.data(), expected.size());
  TS_VERIFY_CTX_set_imprint(verify.get(), copy, static_cast<long>(expected.size()));

  // The authority's chain is judged at the time it vouches for.
  X509_VERIFY_PARAM* param = X509_STORE_get0_param(trust.store());
  // TS_RESP_verify_token builds its own chain context, which takes its time from the store's
  // parameters.
  X509_VERIFY_PARAM_set_time(param, *when);
  const int ok = TS_RESP_verify_token(verify.get(), token.get());
  // Runs before the result is tested, so that after a failure too, later checks with this store go
  // back to the current time.
  X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_USE_CHECK_TIME);
  if (ok != 1) return std::nullopt;
  return when;
}

std::optional<std::time_t> countersignatureTime(const ASN1_TYPE* value, PKCS7* signedData,
                                                PKCS7_SIGNER_INFO* signer,
                                                const TrustStore& trust) {
  if (value == nullptr || value->type != V_ASN1_SEQUENCE) return std::nullopt;
  const unsigned char* p = value->value.sequence->data;
  Pkcs7SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &p, value->value.sequence->length));
  if (!counter || counter->auth_attr == nullptr || counter->issuer_and_serial == nullptr) {
    return std::nullopt;
  }
  std::string detail;
  const EVP_MD* md = acceptableDigest(counter->digest_alg->algorithm, detail);
  ASN1_OCTET_STRING* claimed = PKCS7_digest_from_attributes(counter->auth_attr);
  ASN1_TYPE* signingTime = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
  if (md == nullptr || claimed == nullptr || signingTime == nullptr) return std::nullopt;
  std::optional<std::time_t> when;
  // Both time types use the same string structure in OpenSSL, so the utctime member serves for
  // either.
  if (signingTime->type == V_ASN1_UTCTIME || signingTime->type == V_ASN1_GENERALIZEDTIME) {
    when = asn1TimeToTime(signingTime->value.utctime);
  }
  if (!when) return std::nullopt;

  // The countersignature signs the digest of the signer's signature value.
  std::vector<unsigned char> expected;
  const ASN1_OCTET_STRING* signature = signer->enc_digest;
  // The lengths are compared first, so that memcmp cannot read past a shorter claimed digest.
  if (!digestOf(md, signature->data, signature->length, expected) ||
      expected.size() != static_cast<std::size_t>(claimed->length) ||
      std::memcmp(expected.data(), claimed->data, expected.size()) != 0) {
    return std::nullopt;
  }
  X509* authority =
      X509_find_by_issuer_and_serial(signedData->d.sign->cert, counter->issuer_and_serial->issuer,
                                     counter->issuer_and_serial->serial);
  if (authority == nullptr || X509_get0_pubkey(authority) == nullptr) return std::nullopt;

  unsigned char* encoded = nullptr;
  // The signature covers the attributes encoded as a SET, not with the tag they have inside the
  // signer info. PKCS7_ATTR_VERIFY writes that form and keeps the received order, which the
  // signature depends on.
  const int encodedLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(counter->auth_attr),
                                          &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  if (encodedLength <= 0) return std::nullopt;
  OpenSslBytesPtr encodedOwner(encoded);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, X509_get0_pubkey(authority)) != 1 ||
      EVP_DigestVerify(ctx.get(), counter->enc_digest->data, counter->enc_digest->length, encoded,
                       static_cast<std::size_t>(encodedLength)) != 1) {
    return std::nullopt;
  }

  X509StoreCtxPtr chain(X509_STORE_CTX_new());
  if (!chain ||
      X509_STORE_CTX_init(chain.get(), trust.store(), authority, signedData->d.sign->cert) != 1) {
    return std::nullopt;
  }
  // This sets the time on the context's own parameters, so the shared store needs no reset
  // afterwards.
  X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(chain.get()), *when);
  // A valid chain is not enough: the authority's certificate must name time stamping itself, as a
  // missing extension or anyExtendedKeyUsage does not pass here.
  if (X509_verify_cert(chain.get()) != 1 ||
      !hasExtendedKeyUsage(authority, NID_time_stamp, false)) {
    return std::nullopt;
  }
  return when;
}

}  // namespace

std::optional<std::time_t> asn1TimeToTime(const ASN1_TIME* time) {
  // ASN1_TIME_to_tm takes null to mean the current time, so a missing time has to be caught first.
  if (time == nullptr) return std::nullopt;
  std::tm parts{};
  if (ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  // timegm reads the fields as UTC, where mktime would apply the local time zone.
  return ::timegm(&parts);
}

std::optional<std::time_t> verifiedTimestamp(PKCS7* signedData, PKCS7_SIGNER_INFO* signer,
                                             const TrustStore& trust) {
  std::optional<std::time_t> when;
  Asn1ObjectPtr rfc3161(OBJ_txt2obj(kRfc3161TimestampOid, 1));
  if (rfc3161)
    when = rfc3161Time(unsignedAttribute(signer, rfc3161.get()), signedData, signer, trust);
  if (!when) {
    when = countersignatureTime(PKCS7_get_attribute(signer, NID_pkcs9_countersignature), signedData,
                                signer, trust);
  }
  ERR_clear_error();
  return when;
}

}  // namespace signature
