// TLS trust for every libcurl handle of the program: verification always on, the system
// CA bundle plus the extra bundle named by WEBINSTALLER_CA_FILE.
#pragma once

typedef void CURL;

namespace curltls {

// Sets peer and host verification and the trust store on a libcurl easy handle.
void applyTlsSettings(CURL* handle);

}  // namespace curltls
