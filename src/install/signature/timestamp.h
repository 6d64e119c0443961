// Timestamps on an Authenticode signer: an RFC 3161 token or a PKCS #9 countersignature
// vouches for the time the signature existed, so an expired signer stays valid.
#pragma once

#include <ctime>
#include <optional>

#include "install/signature/openssl_handles.h"
#include "install/signature/trust_store.h"

namespace signature {

// The time of the first timestamp on signer that verifies (signature, imprint over the
// signer's signature value, timestamping authority chained to the store at that time);
// empty when there is none, so the chain is then checked at the current time.
std::optional<std::time_t> verifiedTimestamp(PKCS7* signedData, PKCS7_SIGNER_INFO* signer,
                                             const TrustStore& trust);

std::optional<std::time_t> asn1TimeToTime(const ASN1_TIME* time);

}  // namespace signature
