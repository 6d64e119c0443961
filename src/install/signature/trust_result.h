// The outcome of a signature check in the result codes the installer has always reported:
// the verification status and, for TRUST_E_NOSIGNATURE, the error that explains it.
#pragma once

#include <cstdint>
#include <string>

namespace signature {

namespace code {
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t TRUST_E_PROVIDER_UNKNOWN = 0x800B0001;
constexpr std::uint32_t TRUST_E_SUBJECT_FORM_UNKNOWN = 0x800B0003;
constexpr std::uint32_t TRUST_E_SUBJECT_NOT_TRUSTED = 0x800B0004;
constexpr std::uint32_t TRUST_E_NOSIGNATURE = 0x800B0100;
constexpr std::uint32_t CERT_E_EXPIRED = 0x800B0101;
constexpr std::uint32_t CERT_E_CHAINING = 0x800B010A;
constexpr std::uint32_t CERT_E_REVOKED = 0x800B010C;
constexpr std::uint32_t CERT_E_REVOCATION_FAILURE = 0x800B010E;
constexpr std::uint32_t CERT_E_WRONG_USAGE = 0x800B0110;
constexpr std::uint32_t TRUST_E_EXPLICIT_DISTRUST = 0x800B0111;
constexpr std::uint32_t CRYPT_E_SECURITY_SETTINGS = 0x80092026;
constexpr std::uint32_t TRUST_E_NO_SIGNER_CERT = 0x80096002;
constexpr std::uint32_t TRUST_E_CERT_SIGNATURE = 0x80096004;
constexpr std::uint32_t TRUST_E_BAD_DIGEST = 0x80096010;
constexpr std::uint32_t TRUST_E_BASIC_CONSTRAINTS = 0x80096019;
constexpr std::uint32_t NTE_BAD_SIGNATURE = 0x80090006;
constexpr std::uint32_t NTE_BAD_ALGID = 0x80090008;
constexpr std::uint32_t CRYPT_E_FILE_ERROR = 0x80092003;
constexpr std::uint32_t CRYPT_E_UNEXPECTED_MSG_TYPE = 0x8009200A;
constexpr std::uint32_t CRYPT_E_ASN1_BADTAG = 0x8009310B;
// HRESULT_FROM_WIN32 of the file errors.
constexpr std::uint32_t kFileNotFound = 0x80070002;
constexpr std::uint32_t kAccessDenied = 0x80070005;
constexpr std::uint32_t kReadFault = 0x8007001E;
constexpr std::uint32_t kOpenFailed = 0x8007006E;
}  // namespace code

struct TrustResult {
  std::uint32_t status = code::TRUST_E_NOSIGNATURE;
  // What the thread's last error would say after the check.
  std::uint32_t lastError = 0;
  // Why, in words, for the command-line tool; never part of the logged message.
  std::string detail;

  bool verified() const { return status == code::kSuccess; }
};

inline TrustResult verifiedResult(std::string detail) {
  return {code::kSuccess, 0, std::move(detail)};
}
inline TrustResult failedResult(std::uint32_t status, std::string detail) {
  return {status, status, std::move(detail)};
}
// No usable signature: lastError tells "not signed" apart from "could not be read".
inline TrustResult noSignature(std::uint32_t lastError, std::string detail) {
  return {code::TRUST_E_NOSIGNATURE, lastError, std::move(detail)};
}

// The user-facing message for a result; path fills the "%s".
std::string trustResultMessage(const TrustResult& result, const std::string& path);

}  // namespace signature
