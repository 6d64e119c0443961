// The signature check the install flow makes on a download before it runs it.
#pragma once

#include <string>

#include "install/signature/byte_source.h"

namespace FuntionImpl {

// True only when path carries a signature that verifies against the code-signing trust
// store (Authenticode for PE images, an appended signature for native installers); logs
// " VerifyEmbeddedSignature result is " with the result code and its message.
bool VerifyEmbeddedSignature(const std::string& path);

// The same for the file open on descriptor (the file at path, which names it in the log):
// the bytes checked are the bytes that will run. A descriptor below 0 is a file not found.
bool VerifyEmbeddedSignature(int descriptor, const std::string& path);
// The same for the bytes of source (the file at path).
bool VerifyEmbeddedSignature(signature::ByteSource& source, const std::string& path);

}  // namespace FuntionImpl
