// Authenticode verification of a PE image: the PKCS #7 SignedData in the certificate table,
// its SpcIndirectDataContent digest against the image digest, and the signer's chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/signature/byte_source.h"
#include "install/signature/pe_image.h"
#include "install/signature/trust_result.h"
#include "install/signature/trust_store.h"

namespace signature {

// Largest certificate table read into memory.
constexpr std::uint64_t kMaxSignatureBytes = 16u << 20;

// The DER SignedData of the table's one WIN_CERTIFICATE, refusing anything but zero bytes
// after it. False with result set when the table is malformed.
bool readCertificateTable(ByteSource& source, const PeLayout& layout,
                          std::vector<unsigned char>& der, TrustResult& result);

struct IndirectData {
  Asn1ObjectPtr dataType;
  Asn1ObjectPtr digestAlgorithm;
  std::vector<unsigned char> digest;
};

// Reads an SpcIndirectDataContent; contentOffset/contentLength locate the bytes inside its
// SEQUENCE, which are what the signer's message digest covers.
bool parseIndirectData(const unsigned char* der, std::size_t length, IndirectData& data,
                       std::size_t& contentOffset, std::size_t& contentLength);

TrustResult verifyAuthenticode(ByteSource& source, const PeLayout& layout, const TrustStore& trust);

}  // namespace signature
