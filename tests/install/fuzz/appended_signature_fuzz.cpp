// Feeds arbitrary bytes to the appended-signature trailer parser and the detached CMS check,
// with an empty trust store.
#include <cstddef>
#include <cstdint>

#include "install/signature/appended_signature.h"
#include "install/signature/byte_source.h"
#include "install/signature/trust_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const signature::TrustStore trust = signature::TrustStore::fromFile("", false);
  signature::MemoryByteSource source(data, size);
  signature::verifyAppendedSignature(source, trust);
  return 0;
}
