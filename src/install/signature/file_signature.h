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
// The same for the bytes of source (the file at path): the trust store is loaded, the
// publisher pin in force is logged, the result is logged as above.
SignatureReport reportEmbeddedSignature(ByteSource& source, const std::string& path);
// The log line and message of a result that needed no check (the file was not there).
SignatureReport reportSignatureResult(TrustResult result, const std::string& path);

}  // namespace signature
