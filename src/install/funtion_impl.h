// Free helpers of the installation flow that deal with the machine the installation runs on.
#pragma once

#include <string>

namespace FuntionImpl {

// True only when path carries a signature that verifies against the code-signing trust
// store (Authenticode for PE images, an appended signature for native installers); logs
// " VerifyEmbeddedSignature result is " with the result code and its message.
bool VerifyEmbeddedSignature(const std::string& path);

// True when the .NET Framework version recorded as installed is lower than the one the
// product in productDir requires in its "NetFrameCheck.db".
bool WillShowNetFrameCheck(std::string productDir);

}  // namespace FuntionImpl
