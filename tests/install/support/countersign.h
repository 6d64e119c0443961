// Adds a PKCS #9 countersignature (the older Authenticode timestamp) to a signed PE image,
// as a timestamping service would.
#pragma once

#include <ctime>
#include <string>

namespace testpe {

// The authority (certFile/keyFile) countersigns the signer's signature value at time when;
// with wrongImprint it signs the digest of something else.
std::string addCountersignature(const std::string& signedImage, const std::string& certFile,
                                const std::string& keyFile, std::time_t when,
                                bool wrongImprint = false);

}  // namespace testpe
