// Feeds arbitrary bytes to the PE layout parser, the certificate table reader and the
// Authenticode checks (PKCS #7, SpcIndirectDataContent, digest), with an empty trust store.
#include <cstddef>
#include <cstdint>

#include "install/signature/authenticode.h"
#include "install/signature/byte_source.h"
#include "install/signature/pe_image.h"
#include "install/signature/trust_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const signature::TrustStore trust = signature::TrustStore::fromFile("", false);
  signature::MemoryByteSource source(data, size);
  signature::PeLayout layout;
  std::string detail;
  if (signature::parsePeLayout(source, layout, detail) == signature::PeLayoutStatus::Ok) {
    signature::verifyAuthenticode(source, layout, trust);
  }
  return 0;
}
