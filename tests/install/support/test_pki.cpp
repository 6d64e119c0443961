/*
 * Builds keys, certificates and CRLs in memory with OpenSSL and turns them into PEM text for the
 * suites to store. A key comes first, then a certificate is shaped around it and signed by its
 * issuer, or by its own key when there is none, so an issuer has to exist before what it signs. A
 * CRL takes the finished certificates and lists their serial numbers. The serial counter is the
 * state that successive certificates share.
 */
#include "install/support/test_pki.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace testpki {
namespace {

// Incremented before use, so the first certificate gets 1001. A CRL entry names a certificate by
// its serial, so two certificates of one issuer sharing a number would be revoked together.
long serialCounter = 1000;

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using CrlPtr = std::unique_ptr<X509_CRL, Deleter<X509_CRL_free>>;
using TimePtr = std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

BioPtr memoryBio() {
  return BioPtr(BIO_new(BIO_s_mem()));
}

std::string bioText(const BioPtr& bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero, so the text is
  // copied by length and outlives the BIO.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  // Lets callers pass an optional extension through unconditionally: empty text adds nothing.
  if (value.empty()) return;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Key identifiers are computed from these two certificates; for a self-signed one both are the
  // same object.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  // The certificate stores its own copy, so the smart pointer still frees this one.
  if (extension) X509_add_ext(cert, extension.get(), -1);
}

}  // namespace

KeyPtr makeKey(bool rsa) {
  return KeyPtr(rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
}

Identity makeIdentity(const CertRequest& shape, const Identity* issuer) {
  Identity identity;
  identity.key = makeKey(shape.rsa);
  identity.cert.reset(X509_new());
  X509* cert = identity.cert.get();
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serialCounter);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(shape.commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
  // Days become seconds from now: the default -1 gives -86400, a certificate valid since
  // yesterday.
  X509_gmtime_adj(X509_getm_notBefore(cert), shape.notBeforeDays * 86400L);
  X509_gmtime_adj(X509_getm_notAfter(cert), shape.notAfterDays * 86400L);
  X509_set_pubkey(cert, identity.key.get());
  X509* issuerCert = issuer ? issuer->cert.get() : cert;
  addExtension(cert, issuerCert, NID_basic_constraints,
               shape.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  // A CA gets fixed usages and the request's keyUsage is ignored.
  addExtension(cert, issuerCert, NID_key_usage,
               shape.ca ? "critical,keyCertSign,cRLSign" : shape.keyUsage);
  addExtension(cert, issuerCert, NID_ext_key_usage, shape.extendedKeyUsage);
  // Must precede the authority identifier, which copies the issuer's subject identifier; in a
  // self-signed certificate that is this very extension. The hash needs the public key set above.
  addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
  addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
  // Checked here because the "URI:" prefix would make an empty address look non-empty to
  // addExtension.
  if (!shape.crlUrl.empty()) {
    addExtension(cert, issuerCert, NID_crl_distribution_points, "URI:" + shape.crlUrl);
  }
  // Comes last, since the signature covers all fields and extensions set before it.
  X509_sign(cert, issuer ? issuer->key.get() : identity.key.get(), EVP_sha256());
  return identity;
}

std::string makeCrlPem(const Identity& issuer, const std::vector<const X509*>& revoked,
                       long lastUpdateDays, long nextUpdateDays) {
  CrlPtr crl(X509_CRL_new());
  X509_CRL_set_version(crl.get(), 1);
  X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.cert.get()));
  TimePtr last(X509_gmtime_adj(nullptr, lastUpdateDays * 86400L));
  TimePtr next(X509_gmtime_adj(nullptr, nextUpdateDays * 86400L));
  X509_CRL_set1_lastUpdate(crl.get(), last.get());
  X509_CRL_set1_nextUpdate(crl.get(), next.get());
  for (const X509* cert : revoked) {
    X509_REVOKED* entry = X509_REVOKED_new();  // owned by the CRL once added
    X509_REVOKED_set_serialNumber(entry, const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(cert)));
    X509_REVOKED_set_revocationDate(entry, last.get());
    X509_CRL_add0_revoked(crl.get(), entry);
  }
  // Orders the entries by serial, before signing because the signature covers the list.
  X509_CRL_sort(crl.get());
  X509_CRL_sign(crl.get(), issuer.key.get(), EVP_sha256());
  BioPtr bio = memoryBio();
  PEM_write_bio_X509_CRL(bio.get(), crl.get());
  return bioText(bio);
}

std::string certPem(const X509* cert) {
  BioPtr bio = memoryBio();
  PEM_write_bio_X509(bio.get(), const_cast<X509*>(cert));
  return bioText(bio);
}

std::string rejectedForCodeSigningPem(const X509* cert) {
  // The rejection goes on a duplicate, so the caller's certificate stays unchanged.
  CertPtr copy(X509_dup(const_cast<X509*>(cert)));
  X509_add1_reject_object(copy.get(), OBJ_nid2obj(NID_code_sign));
  BioPtr bio = memoryBio();
  // The AUX form writes the trust settings along with the certificate; the plain form in certPem
  // leaves them out.
  PEM_write_bio_X509_AUX(bio.get(), copy.get());
  return bioText(bio);
}

std::string keyPem(const EVP_PKEY* key) {
  BioPtr bio = memoryBio();
  // No cipher and no passphrase: the key is written unencrypted.
  PEM_write_bio_PrivateKey(bio.get(), const_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr,
                           nullptr);
  return bioText(bio);
}

bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testpki
