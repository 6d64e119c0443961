// The signature check of one file: Authenticode for PE images, an appended signature for
// every other file.
#pragma once

#include <string>

#include "install/signature/byte_source.h"
#include "install/signature/trust_result.h"
#include "install/signature/trust_store.h"

namespace signature {

TrustResult verifySignature(ByteSource& source, const TrustStore& trust);

// Opens path and checks it against TrustStore::load().
TrustResult verifyFileSignature(const std::string& path);

struct SignatureReport {
  TrustResult result;
  std::string message;
};

// Checks path, writes the " VerifyEmbeddedSignature result is " log line and returns the
// result with its message.
SignatureReport reportEmbeddedSignature(const std::string& path);

}  // namespace signature
