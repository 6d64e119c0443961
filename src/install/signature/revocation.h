// Revocation of the end certificate of a code signature: its issuer's CRL, fetched from the
// certificate's CRL distribution points (http/https) and kept in the state folder until its
// next update. A source that cannot be reached leaves the status unknown, which is accepted
// with a log line unless revocation checking is strict.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/signature/openssl_handles.h"
#include "install/signature/trust_result.h"

namespace signature {

// Strict: an unknown revocation status fails the check. The default is the build setting
// WEBINSTALLER_STRICT_REVOCATION; webinstaller-verify --strict-revocation turns it on.
void setStrictRevocation(bool strict);
bool strictRevocation();

struct RevocationLimits {
  long timeoutMs = 10000;                      // per CRL download, connection included
  std::size_t maxCrlBytes = 10 * 1024 * 1024;  // larger CRLs are not read
};
// For tests: shorter waits, smaller CRLs.
void setRevocationLimits(const RevocationLimits& limits);

using X509CrlPtr = std::unique_ptr<X509_CRL, OpenSslDeleter<X509_CRL_free>>;

// The http and https addresses of the certificate's CRL distribution points.
std::vector<std::string> crlDistributionUrls(X509* certificate);
// A CRL in DER or PEM; nothing when the bytes are neither.
X509CrlPtr parseCrl(const std::string& bytes);
// Empty when the CRL is one the issuer signed and is current at `now`; otherwise why not.
std::string crlProblem(X509_CRL* crl, X509* issuer, std::time_t now);

// Checks the signer against its issuer's CRL from the distribution points. Verified when
// not revoked, or when the status is unknown and revocation checking is not strict.
TrustResult checkSignerRevocation(X509* signer, X509* issuer);

}  // namespace signature
