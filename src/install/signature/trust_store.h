// The roots a code signature may chain to, and the chain check with the code-signing rules.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "install/signature/openssl_handles.h"
#include "install/signature/publisher_pin.h"
#include "install/signature/trust_result.h"

namespace signature {

// Not thread-safe: use one TrustStore per thread, or guard it with a lock of your own.
class TrustStore {
 public:
  // The system CA bundle plus the file named by WEBINSTALLER_CODESIGN_CA_FILE (certificates
  // and CRLs) when set, and the vendor's publisher pin (WEBINSTALLER_PUBLISHER_SHA256). Read
  // on first use, so files refused on their structure cost nothing.
  static TrustStore load();
  // Only the certificates and CRLs in pemFile (empty: none); for tools and fuzzing.
  static TrustStore fromFile(const std::string& pemFile, bool withSystemBundle);

  X509_STORE* store() const;
  // Certificates from the extra file, searched for a signer a signature does not carry.
  STACK_OF(X509) * extraCertificates() const;
  // Why the extra file could not be read; empty when it could or was not needed yet.
  const std::string& problem() const;
  // The publisher a signer must belong to; empty accepts any trusted signer.
  const PublisherPin& publisherPin() const { return pin_; }
  void setPublisherPin(PublisherPin pin) { pin_ = std::move(pin); }

 private:
  void materialize() const;
  bool addPemFile(const std::string& pemFile) const;

  std::string pemFile_;
  bool withSystemBundle_ = false;
  PublisherPin pin_;
  mutable bool loaded_ = false;
  mutable X509StorePtr store_;
  mutable X509StackPtr extra_;
  mutable std::string problem_;
};

// Builds and checks the signer's chain to a root of the store at checkTime (now when
// empty), with CRLs of the store checked for every certificate, then requires the
// code-signing extended key usage on the signer and allows no CA that excludes it. With a
// publisher pin, the signer or a certificate of its chain must carry one of its fingerprints.
TrustResult verifyCodeSigningChain(const TrustStore& trust, X509* signer,
                                   STACK_OF(X509) * untrusted,
                                   std::optional<std::time_t> checkTime);

// True when the certificate's extended key usage names the purpose (by NID); when
// allowAbsentOrAny, a certificate without the extension or with anyExtendedKeyUsage passes.
bool hasExtendedKeyUsage(X509* certificate, int purposeNid, bool allowAbsentOrAny);

}  // namespace signature
