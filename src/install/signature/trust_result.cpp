/*
 * Turns the outcome of a signature check into the sentence shown to the user, chosen by status
 * and, for TRUST_E_NOSIGNATURE, by lastError as well.
 */
#include "install/signature/trust_result.h"

#include <cstdio>

namespace signature {

std::string trustResultMessage(const TrustResult& result, const std::string& path) {
  switch (result.status) {
    case code::kSuccess:
      return "The file \"" + path + "\" is signed and the signature was verified.";
    case code::TRUST_E_NOSIGNATURE:
      // These three errors mean the file carries no signature; another one, such as
      // CRYPT_E_FILE_ERROR, means the check itself could not be completed.
      if (result.lastError == code::TRUST_E_NOSIGNATURE ||
          result.lastError == code::TRUST_E_SUBJECT_FORM_UNKNOWN ||
          result.lastError == code::TRUST_E_PROVIDER_UNKNOWN) {
        return "The file \"" + path + "\" is not signed.";
      }
      return "An unknown error occurred trying to verify the signature of the \"" + path +
             "\" file.";
    case code::TRUST_E_EXPLICIT_DISTRUST:
      return "The signature is present, but specifically disallowed.";
    case code::TRUST_E_SUBJECT_NOT_TRUSTED:
      return "The signature is present, but not trusted.";
    case code::CRYPT_E_SECURITY_SETTINGS:
      return "CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher "
             "wasn't explicitly trusted by the admin and admin policy has disabled user trust. "
             "No signature, publisher or timestamp errors.";
    // Codes without a sentence of their own are shown in lower-case hex: CERT_E_REVOKED gives
    // "Error is: 0x800b010c.", well within the 64 bytes.
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Error is: 0x%x.", result.status);
      return text;
    }
  }
}

}  // namespace signature
