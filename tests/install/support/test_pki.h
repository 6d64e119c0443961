// Keys, certificates and CRLs made at test time for the signature suites.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace testpki {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

struct Identity {
  KeyPtr key;
  CertPtr cert;
};

struct CertRequest {
  std::string commonName;
  bool ca = false;
  // Extended key usage as OpenSSL text ("codeSigning", "critical,timeStamping"); empty: none.
  std::string extendedKeyUsage;
  std::string keyUsage = "critical,digitalSignature";
  long notBeforeDays = -1;  // relative to now
  long notAfterDays = 30;
  bool rsa = false;  // RSA 2048 instead of P-256
  // CRL distribution point (a URI); empty: none.
  std::string crlUrl{};
};

KeyPtr makeKey(bool rsa = false);
// Self-signed when issuer is null.
Identity makeIdentity(const CertRequest& shape, const Identity* issuer);
// A CRL by issuer listing the given certificates as revoked, issued lastUpdateDays from
// now and due again nextUpdateDays from now.
std::string makeCrlPem(const Identity& issuer, const std::vector<const X509*>& revoked,
                       long lastUpdateDays = -1, long nextUpdateDays = 30);

std::string certPem(const X509* cert);
// The certificate with trust settings that reject it for code signing.
std::string rejectedForCodeSigningPem(const X509* cert);
std::string keyPem(const EVP_PKEY* key);

bool writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);

}  // namespace testpki
