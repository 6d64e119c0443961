/*
 * Builds a countersignature with OpenSSL's PKCS #7 calls and puts it into an already signed PE
 * image. The existing signature is cut out of the certificate table, parsed, given a second signer
 * record as an attribute of its first signer, then encoded and wrapped back into the image. The
 * pointer aliases free the parsed objects on every return path.
 */
#include "install/support/countersign.h"

#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <memory>

#include "install/support/pe_builder.h"

namespace testpe {
namespace {

// The free function is a template argument, so the deleter holds no state and one template serves
// all the OpenSSL types below.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using SignerPtr = std::unique_ptr<PKCS7_SIGNER_INFO, Deleter<PKCS7_SIGNER_INFO_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;

std::string encode(PKCS7* p7) {
  unsigned char* out = nullptr;
  // Given a null output pointer, i2d_PKCS7 allocates the buffer itself, which is why it has to go
  // back through OPENSSL_free.
  const int length = i2d_PKCS7(p7, &out);
  std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return der;
}

}  // namespace

std::string addCountersignature(const std::string& signedImage, const std::string& certFile,
                                const std::string& keyFile, std::time_t when, bool wrongImprint) {
  const std::string der = extractSignature(signedImage);
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // Parsing advances p, so it must be a separate pointer and not the string's own.
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  BioPtr certBio(BIO_new_file(certFile.c_str(), "r"));
  BioPtr keyBio(BIO_new_file(keyFile.c_str(), "r"));
  X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (!p7 || !cert || !key) return {};
  // Borrowed from p7, which keeps ownership, so it gets no smart pointer.
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);

  SignerPtr counter(PKCS7_SIGNER_INFO_new());
  PKCS7_SIGNER_INFO_set(counter.get(), cert.get(), key.get(), EVP_sha256());
  PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_contentType, V_ASN1_OBJECT,
                             OBJ_nid2obj(NID_pkcs7_data));
  PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_signingTime, V_ASN1_UTCTIME,
                             ASN1_UTCTIME_set(nullptr, when));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // The imprint covers the first signer's signature value, not the file, which ties the time to
  // that one signature.
  const ASN1_OCTET_STRING* value = signer->enc_digest;
  EVP_Digest(value->data, static_cast<std::size_t>(value->length), digest, &digestLength,
             EVP_sha256(), nullptr);
  // Flipping a byte before signing leaves a countersignature that is valid over its own attributes
  // but names the wrong digest.
  if (wrongImprint) digest[0] ^= 0xFF;
  ASN1_OCTET_STRING* imprint = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(imprint, digest, static_cast<int>(digestLength));
  PKCS7_add_signed_attribute(counter.get(), NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, imprint);
  // Signs the attributes gathered so far, so all three have to be added first.
  PKCS7_SIGNER_INFO_sign(counter.get());

  unsigned char* encoded = nullptr;
  const int encodedLength = i2d_PKCS7_SIGNER_INFO(counter.get(), &encoded);
  ASN1_STRING* sequence = ASN1_STRING_new();
  ASN1_STRING_set(sequence, encoded, encodedLength);
  OPENSSL_free(encoded);
  // Added as an unsigned attribute, outside what the first signer signed, so the original
  // signature still holds.
  PKCS7_add_attribute(signer, NID_pkcs9_countersignature, V_ASN1_SEQUENCE, sequence);
  PKCS7_add_certificate(p7.get(), cert.get());

  const std::string newDer = encode(p7.get());
  // Pads the DER to a multiple of 8: 1501 bytes get 3 more. The outer remainder turns 8 into 0
  // when the length already fits.
  return rewrapSignature(signedImage, newDer, std::string((8 - newDer.size() % 8) % 8, '\0'));
}

}  // namespace testpe
