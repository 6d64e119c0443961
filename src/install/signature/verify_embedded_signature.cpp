#include "install/signature/verify_embedded_signature.h"

#include "install/signature/byte_source.h"
#include "install/signature/file_signature.h"
#include "platform/open_file.h"

namespace FuntionImpl {

bool VerifyEmbeddedSignature(const std::string& path) {
  return signature::reportEmbeddedSignature(path).result.verified();
}

bool VerifyEmbeddedSignature(int descriptor, const std::string& path) {
  if (descriptor < 0) {
    signature::TrustResult missing;
    missing.status = signature::code::kFileNotFound;
    return signature::reportSignatureResult(missing, path).result.verified();
  }
  signature::DescriptorByteSource source(descriptor,
                                         platform::regularFileSize(descriptor).value_or(0));
  return VerifyEmbeddedSignature(source, path);
}

bool VerifyEmbeddedSignature(signature::ByteSource& source, const std::string& path) {
  return signature::reportEmbeddedSignature(source, path).result.verified();
}

}  // namespace FuntionImpl
