// CRLs and distribution points as a hostile server or certificate could shape them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "install/signature/revocation.h"

// Runs one input through two independent decoders: as a CRL, where a parsed list is also searched
// for serial 1001, and as a DER certificate, whose distribution points are then extracted. Results
// are discarded; only crashes or sanitizer reports count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (signature::X509CrlPtr crl = signature::parseCrl(bytes)) {
    X509_REVOKED* entry = nullptr;
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    ASN1_INTEGER_set(serial, 1001);
    X509_CRL_get0_by_serial(crl.get(), &entry, serial);
    ASN1_INTEGER_free(serial);
  }
  const unsigned char* cursor = data;
  if (X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(size))) {
    signature::crlDistributionUrls(certificate);
    X509_free(certificate);
  }
  return 0;
}
