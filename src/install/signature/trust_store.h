// The roots a code signature may chain to, and the chain check with the code-signing rules.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "install/signature/openssl_handles.h"
#include "install/signature/trust_result.h"

namespace signature {

class TrustStore {
 public:
  // The system CA bundle plus the file named by WEBINSTALLER_CODESIGN_CA_FILE (certificates
  // and CRLs) when set.
  static TrustStore load();
  // Only the certificates and CRLs in pemFile (empty: none); for tools and fuzzing.
  static TrustStore fromFile(const std::string& pemFile, bool withSystemBundle);

  X509_STORE* store() const { return store_.get(); }
  // Certificates from the extra file, searched for a signer a signature does not carry.
  STACK_OF(X509) * extraCertificates() const { return extra_.get(); }
  // Why the extra file could not be read, empty when it could.
  const std::string& problem() const { return problem_; }

 private:
  bool addPemFile(const std::string& pemFile);

  X509StorePtr store_;
  X509StackPtr extra_;
  std::string problem_;
};

// Builds and checks the signer's chain to a root of the store at checkTime (now when
// empty), with CRLs of the store checked for every certificate, then requires the
// code-signing extended key usage on the signer and allows no CA that excludes it.
TrustResult verifyCodeSigningChain(const TrustStore& trust, X509* signer,
                                   STACK_OF(X509) * untrusted,
                                   std::optional<std::time_t> checkTime);

// True when the certificate's extended key usage names the purpose (by NID); when
// allowAbsentOrAny, a certificate without the extension or with anyExtendedKeyUsage passes.
bool hasExtendedKeyUsage(X509* certificate, int purposeNid, bool allowAbsentOrAny);

}  // namespace signature
