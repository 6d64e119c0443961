/*
 * Runs the signature check of one file and turns the outcome into a logged report. A source is
 * first parsed as a PE image, and the layout status picks the Authenticode check, the
 * appended-signature check or an immediate "no signature" result. The report functions add the
 * trust store, the publisher pin note and the log line around that core. A failed open goes
 * straight to the report without a trust store being loaded.
 */
#include "install/signature/file_signature.h"

#include <openssl/err.h>

#include <cstdint>
#include <utility>

#include "install/signature/appended_signature.h"
#include "install/signature/authenticode.h"
#include "install/signature/pe_image.h"
#include "install/signature/publisher_pin.h"
#include "log/log.h"

namespace signature {
namespace {

TrustResult verifyParsedSignature(ByteSource& source, const TrustStore& trust) {
  PeLayout layout;
  std::string detail;
  const PeLayoutStatus status = parsePeLayout(source, layout, detail);
  // Tested before the status, because a failed read can also end the parse early and must not pass
  // for an unsigned or non-PE file.
  if (source.readFailed()) return failedResult(code::kReadFault, "cannot read the file");
  switch (status) {
    case PeLayoutStatus::NotPe:
      return verifyAppendedSignature(source, trust);
    case PeLayoutStatus::BadHeaders:
      return noSignature(code::TRUST_E_SUBJECT_FORM_UNKNOWN, detail);
    case PeLayoutStatus::Unsigned:
      return noSignature(code::TRUST_E_NOSIGNATURE, detail);
    case PeLayoutStatus::BadSignedLayout:
      return noSignature(code::CRYPT_E_FILE_ERROR, detail);
    case PeLayoutStatus::Ok:
      break;
  }
  return verifyAuthenticode(source, layout, trust);
}

}  // namespace

TrustResult verifySignature(ByteSource& source, const TrustStore& trust) {
  TrustResult result = verifyParsedSignature(source, trust);
  // Leave no OpenSSL errors behind for the next TLS or crypto user on this thread.
  ERR_clear_error();
  return result;
}

TrustResult verifyFileSignature(const std::string& path) {
  TrustResult result;
  FileByteSource file;
  if (!file.open(path, result)) return result;
  const TrustStore trust = TrustStore::load();
  result = verifySignature(file, trust);
  // The store reads its CA file on first use, so its problem text is complete only after the check
  // has run; it explains a failure and is left off a success.
  if (!result.verified() && !trust.problem().empty()) {
    result.detail += " (" + trust.problem() + ")";
  }
  return result;
}

SignatureReport reportSignatureResult(TrustResult result, const std::string& path) {
  SignatureReport report;
  report.result = std::move(result);
  report.message = trustResultMessage(report.result, path);
  // The cast prints the code as a signed number: 0x800B0100 appears as -2146762496.
  WLOG << " VerifyEmbeddedSignature result is " << static_cast<std::int32_t>(report.result.status)
       << ", " << report.message;
  return report;
}

SignatureReport reportEmbeddedSignature(ByteSource& source, const std::string& path) {
  const TrustStore trust = TrustStore::load();
  const std::string pinNote = publisherPinNote(trust.publisherPin());
  if (!pinNote.empty()) WLOG << " " << pinNote;
  TrustResult result = verifySignature(source, trust);
  if (!result.verified() && !trust.problem().empty()) {
    result.detail += " (" + trust.problem() + ")";
  }
  return reportSignatureResult(std::move(result), path);
}

SignatureReport reportEmbeddedSignature(const std::string& path) {
  TrustResult result;
  FileByteSource file;
  if (!file.open(path, result)) return reportSignatureResult(std::move(result), path);
  return reportEmbeddedSignature(file, path);
}

}  // namespace signature
