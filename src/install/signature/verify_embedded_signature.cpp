/*
 * Reduces the report on a file's embedded signature to yes or no.
 */
#include "install/funtion_impl.h"
#include "install/signature/file_signature.h"

namespace FuntionImpl {

bool VerifyEmbeddedSignature(const std::string& path) {
  return signature::reportEmbeddedSignature(path).result.verified();
}

}  // namespace FuntionImpl
