/*
 * Builds the set of trusted certificates and checks a signer's chain against it for code signing.
 * A TrustStore first records only where its roots come from; the OpenSSL store is filled on the
 * first call that needs it. verifyCodeSigningChain lets OpenSSL build and verify the chain, then
 * adds its own tests: code-signing usage, revocation by download and the publisher pin. A callback
 * keeps missing CRLs from failing the chain and leaves a note that starts the download. OpenSSL
 * errors are translated into the installer's result codes.
 */
#include "install/signature/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "config/endpoints.h"
#include "install/signature/revocation.h"
#include "platform/trusted_file.h"

namespace signature {
namespace {

// Whether the store held a current CRL for the end certificate; when not, its issuer's CRL
// is fetched from the certificate's distribution points afterwards.
struct CrlNotes {
  // Set by ignoreMissingCrl through the context's app data and read by verifyCodeSigningChain once
  // the chain has verified.
  bool signerCrlMissing = false;
};

// A CRL of the store that is missing or out of date is no error here (the end certificate's
// revocation is looked up afterwards); a CRL that lists a certificate always counts.
int ignoreMissingCrl(int ok, X509_STORE_CTX* ctx) {
  if (ok) return ok;
  switch (X509_STORE_CTX_get_error(ctx)) {
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
      // Depth 0 is the signer itself; a missing CRL for a CA above it is passed over without a
      // note.
      if (X509_STORE_CTX_get_error_depth(ctx) == 0) {
        if (auto* notes = static_cast<CrlNotes*>(X509_STORE_CTX_get_app_data(ctx))) {
          notes->signerCrlMissing = true;
        }
      }
      // Clearing the error and returning 1 makes verification go on as if the check had passed; a
      // later real error is still recorded.
      X509_STORE_CTX_set_error(ctx, X509_V_OK);
      return 1;
    default:
      return ok;
  }
}

// Groups OpenSSL's errors into the result codes, keeping the exact reason in the text. An error
// not listed becomes CERT_E_CHAINING.
TrustResult chainFailure(int error) {
  std::string text = std::string("certificate chain: ") + X509_verify_cert_error_string(error);
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return failedResult(code::TRUST_E_SUBJECT_NOT_TRUSTED, text);
    case X509_V_ERR_CERT_REJECTED:
      return failedResult(code::TRUST_E_EXPLICIT_DISTRUST, text);
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return failedResult(code::CERT_E_EXPIRED, text);
    case X509_V_ERR_CERT_REVOKED:
      return failedResult(code::CERT_E_REVOKED, text);
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
      return failedResult(code::CERT_E_REVOCATION_FAILURE, text);
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return failedResult(code::TRUST_E_CERT_SIGNATURE, text);
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return failedResult(code::TRUST_E_BASIC_CONSTRAINTS, text);
    case X509_V_ERR_INVALID_PURPOSE:
      return failedResult(code::CERT_E_WRONG_USAGE, text);
    default:
      return failedResult(code::CERT_E_CHAINING, text);
  }
}

}  // namespace

TrustStore TrustStore::load() {
  const std::string file = endpoints::codesignCaFile();
  // As root the variable may be a user's (sudo -E): a root it names counts only when root
  // alone controls the file.
  const bool usable = file.empty() || platform::mayTrustAsRoot(file);
  // A refused file is passed as an empty name, so materialize adds only the system bundle and the
  // problem text set below is not replaced by a read failure.
  TrustStore trust = fromFile(usable ? file : std::string(), true);
  if (!usable) {
    trust.problem_ = "the code-signing CA file " + file +
                     " is not used as root: not root's own file, or others may change it";
  }
  trust.pin_ = configuredPublisherPin();
  return trust;
}

TrustStore TrustStore::fromFile(const std::string& pemFile, bool withSystemBundle) {
  TrustStore trust;
  trust.pemFile_ = pemFile;
  trust.withSystemBundle_ = withSystemBundle;
  return trust;
}

X509_STORE* TrustStore::store() const {
  materialize();
  return store_.get();
}

STACK_OF(X509) * TrustStore::extraCertificates() const {
  materialize();
  return extra_.get();
}

const std::string& TrustStore::problem() const {
  return problem_;
}

void TrustStore::materialize() const {
  if (loaded_) return;
  // Set before the work, so a failed load is not tried again by later calls.
  loaded_ = true;
  store_.reset(X509_STORE_new());
  extra_.reset(sk_X509_new_null());
  if (!store_ || !extra_) {
    problem_ = "out of memory";
    return;
  }
  if (withSystemBundle_) X509_STORE_set_default_paths(store_.get());
  if (!pemFile_.empty() && !addPemFile(pemFile_)) {
    problem_ = "cannot read the code-signing CA file " + pemFile_;
  }
  ERR_clear_error();
}

bool TrustStore::addPemFile(const std::string& pemFile) const {
  BioPtr bio(BIO_new_file(pemFile.c_str(), "r"));
  if (!bio) return false;
  STACK_OF(X509_INFO)* items = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
  if (items == nullptr) return false;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(items); ++i) {
    X509_INFO* item = sk_X509_INFO_value(items, i);
    // The store takes its own reference; the extra one from X509_up_ref belongs to extra_, because
    // freeing items below drops theirs.
    if (item->x509 != nullptr && X509_STORE_add_cert(store_.get(), item->x509) == 1 &&
        X509_up_ref(item->x509) == 1) {
      if (sk_X509_push(extra_.get(), item->x509) <= 0) X509_free(item->x509);
      ++added;
    }
    if (item->crl != nullptr && X509_STORE_add_crl(store_.get(), item->crl) == 1) ++added;
  }
  sk_X509_INFO_pop_free(items, X509_INFO_free);
  // A file that opens but yields no certificate or CRL for the store counts as a failure, so
  // materialize reports it.
  return added > 0;
}

// The flag sets how strict the answer is: with true, as for CAs, a missing extension or
// anyExtendedKeyUsage passes; with false, as for the signer, only purposeNid itself does.
bool hasExtendedKeyUsage(X509* certificate, int purposeNid, bool allowAbsentOrAny) {
  const int index = X509_get_ext_by_NID(certificate, NID_ext_key_usage, -1);
  if (index < 0) return allowAbsentOrAny;
  auto* usages = static_cast<EXTENDED_KEY_USAGE*>(
      X509V3_get_d2i(X509_get0_extensions(certificate), NID_ext_key_usage, nullptr, nullptr));
  if (usages == nullptr) return false;  // present but unreadable
  bool found = false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages); ++i) {
    const int nid = OBJ_obj2nid(sk_ASN1_OBJECT_value(usages, i));
    if (nid == purposeNid || (allowAbsentOrAny && nid == NID_anyExtendedKeyUsage)) found = true;
  }
  EXTENDED_KEY_USAGE_free(usages);
  return found;
}

TrustResult verifyCodeSigningChain(const TrustStore& trust, X509* signer,
                                   STACK_OF(X509) * untrusted,
                                   std::optional<std::time_t> checkTime) {
  if (trust.store() == nullptr) return failedResult(code::CERT_E_CHAINING, "no trust store");
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), trust.store(), signer, untrusted) != 1) {
    return failedResult(code::CERT_E_CHAINING, "cannot set up the chain check");
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  // Object signing trust: a root marked as rejected for code signing is distrusted.
  X509_VERIFY_PARAM_set_trust(param, X509_TRUST_OBJECT_SIGN);
  // CRLs are looked up for the whole chain; without the callback, a store that holds no CRL would
  // fail the chain.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  // A timestamp's time lets a signer that has since expired pass; without one the present time
  // counts.
  X509_VERIFY_PARAM_set_time(param, checkTime ? *checkTime : std::time(nullptr));
  X509_STORE_CTX_set_verify_cb(ctx.get(), ignoreMissingCrl);
  CrlNotes notes;
  X509_STORE_CTX_set_app_data(ctx.get(), &notes);

  const int verified = X509_verify_cert(ctx.get());
  const int error = X509_STORE_CTX_get_error(ctx.get());
  if (verified != 1) {
    // The callback may have reset the error to X509_V_OK, and a failure must not read as "ok"; the
    // substitute ends up as CERT_E_CHAINING.
    TrustResult result = chainFailure(error == X509_V_OK ? X509_V_ERR_UNSPECIFIED : error);
    ERR_clear_error();
    return result;
  }

  // OpenSSL knows no code-signing purpose: the signer must name it; CAs may not exclude it.
  if (!hasExtendedKeyUsage(signer, NID_code_sign, false)) {
    return failedResult(code::CERT_E_WRONG_USAGE,
                        "the signer certificate is not valid for code signing");
  }
  const std::uint32_t keyUsage = X509_get_key_usage(signer);
  // OpenSSL returns UINT32_MAX when the certificate has no key usage extension, which then sets no
  // limit.
  if (keyUsage != UINT32_MAX && (keyUsage & KU_DIGITAL_SIGNATURE) == 0) {
    return failedResult(code::CERT_E_WRONG_USAGE,
                        "the signer certificate's key usage excludes digital signatures");
  }
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
  for (int i = 1; i < sk_X509_num(chain); ++i) {
    if (!hasExtendedKeyUsage(sk_X509_value(chain, i), NID_code_sign, true)) {
      return failedResult(code::CERT_E_WRONG_USAGE,
                          "a CA of the chain is not valid for code signing");
    }
  }
  // Revocation of the end certificate: from its issuer's CRL when the store had none.
  if (notes.signerCrlMissing && sk_X509_num(chain) >= 2) {
    // Index 1 is the signer's issuer, whose name and key the CRL is tested against, hence the
    // minimum of two certificates. This lookup judges the CRL at the present time, not at
    // checkTime.
    TrustResult revocation = checkSignerRevocation(signer, sk_X509_value(chain, 1));
    if (!revocation.verified()) return revocation;
  }
  // Comes last, on the verified chain, so a pinned certificate counts only when it really links
  // the signer to a trusted root.
  if (!chainMatchesPin(trust.publisherPin(), chain)) {
    return failedResult(code::TRUST_E_SUBJECT_NOT_TRUSTED,
                        "the signer is not the vendor's pinned publisher");
  }
  return verifiedResult("certificate chain verified");
}

}  // namespace signature
