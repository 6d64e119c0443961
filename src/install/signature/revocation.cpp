/*
 * Finds out whether a signer certificate is revoked, using the CRLs its distribution points name.
 * checkSignerRevocation walks those addresses in order, and the first one that yields a usable CRL
 * decides. A CRL comes from a cache file or a download, and both pass the same test of issuer,
 * signature and dates before use. When no address helps, the process-wide strict flag turns the
 * unknown status into a failure or an acceptance. That flag and the limits are shared state read
 * while a check runs, so they are to be set beforehand.
 */
#include "install/signature/revocation.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "download/libcurl_tool.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/registry.h"

#ifndef WEBINSTALLER_STRICT_REVOCATION_DEFAULT
#define WEBINSTALLER_STRICT_REVOCATION_DEFAULT 0
#endif

namespace signature {
namespace {

constexpr std::size_t kMaxDistributionUrls = 4;
constexpr std::size_t kMaxUrlLength = 2048;

std::atomic<bool> strict{WEBINSTALLER_STRICT_REVOCATION_DEFAULT != 0};
std::mutex limitsMutex;
RevocationLimits limits;

// Copies the limits under the lock, so that one download works with a consistent pair even if
// setRevocationLimits runs meanwhile.
RevocationLimits currentLimits() {
  std::lock_guard<std::mutex> lock(limitsMutex);
  return limits;
}

struct GeneralNamesDeleter {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
struct DistPointsDeleter {
  void operator()(CRL_DIST_POINTS* points) const { CRL_DIST_POINTS_free(points); }
};

bool startsWithWebScheme(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// One file per address in the state folder: a hash of the address names it.
std::string cachePath(const std::string& url) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const unsigned char c : url) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // 16 hex digits, ".crl" and the closing NUL take 21 of the 32 bytes.
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.crl", static_cast<unsigned long long>(hash));
  return platform::registryFolder(platform::RegistryHive::LocalMachine) + "/crl-cache/" + name;
}

std::string derOf(X509_CRL* crl) {
  // A null pointer makes OpenSSL allocate the buffer; owned frees it after the bytes are copied
  // into the string.
  unsigned char* bytes = nullptr;
  const int length = i2d_X509_CRL(crl, &bytes);
  if (length <= 0 || bytes == nullptr) return {};
  OpenSslBytesPtr owned(bytes);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// A current CRL of the issuer for url: from the cache while it is current, else downloaded
// (and cached when it names its next update). Nothing, with the reason, when there is none.
X509CrlPtr currentCrl(const std::string& url, X509* issuer, std::time_t now, std::string& problem) {
  const RevocationLimits bounds = currentLimits();
  const std::string cached = cachePath(url);
  std::string bytes;
  if (platform::readWholeFile(cached, bytes, static_cast<std::int64_t>(bounds.maxCrlBytes))) {
    X509CrlPtr crl = parseCrl(bytes);
    // A cached file that is damaged, expired or from another issuer is not an error; it only leads
    // to a new download.
    if (crl && crlProblem(crl.get(), issuer, now).empty()) return crl;
  }

  CLibcurlTool tool;
  tool.setFetchTimeouts(bounds.timeoutMs, bounds.timeoutMs);
  bytes.clear();
  // One byte above the limit is asked for, so that a body of exactly maxCrlBytes can be told from
  // a longer one, which is refused below.
  const int result = tool.fetchToBuffer(url, bounds.maxCrlBytes + 1, bytes);
  if (result != 0) {
    problem = url + " cannot be reached (transfer error " + std::to_string(result) + ")";
    return nullptr;
  }
  if (bytes.size() > bounds.maxCrlBytes) {
    problem = url + " serves more than " + std::to_string(bounds.maxCrlBytes) + " bytes";
    return nullptr;
  }
  X509CrlPtr crl = parseCrl(bytes);
  if (!crl) {
    problem = url + " does not serve a CRL";
    return nullptr;
  }
  problem = crlProblem(crl.get(), issuer, now);
  if (!problem.empty()) {
    problem = url + ": " + problem;
    return nullptr;
  }
  // Without a next update crlProblem would never find the CRL expired, so a cached copy would be
  // used for good and newer revocations missed.
  if (X509_CRL_get0_nextUpdate(crl.get()) != nullptr) {
    // Stored as DER even when the server sent PEM. A failure to store leaves the result alone; the
    // next check just downloads again.
    const std::string der = derOf(crl.get());
    const std::string folder = cached.substr(0, cached.rfind('/'));
    if (!der.empty() && platform::makeStateFolder(folder)) {
      platform::writeFileAtomically(cached, der);
    }
  }
  return crl;
}

}  // namespace

void setStrictRevocation(bool value) {
  strict.store(value);
}

bool strictRevocation() {
  return strict.load();
}

void setRevocationLimits(const RevocationLimits& value) {
  std::lock_guard<std::mutex> lock(limitsMutex);
  limits = value;
}

std::vector<std::string> crlDistributionUrls(X509* certificate) {
  std::vector<std::string> urls;
  std::unique_ptr<CRL_DIST_POINTS, DistPointsDeleter> points(static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr)));
  if (!points) return urls;
  for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
    if (point->distpoint == nullptr || point->distpoint->type != 0) continue;  // full names only
    const GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int k = 0; k < sk_GENERAL_NAME_num(names); ++k) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, k);
      if (name->type != GEN_URI) continue;
      const ASN1_IA5STRING* text = name->d.uniformResourceIdentifier;
      // Built with the explicit length, so that an embedded NUL stays in the string and the test
      // below can see it.
      const std::string url(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                            static_cast<std::size_t>(ASN1_STRING_length(text)));
      // Only web addresses without NULs and of sane length; LDAP and others are not fetched.
      if (url.size() > kMaxUrlLength || url.find('\0') != std::string::npos ||
          !startsWithWebScheme(url)) {
        continue;
      }
      // Further addresses are dropped, which bounds the wait: four that never answer cost about 40
      // seconds at the default timeout of 10000 ms.
      if (urls.size() < kMaxDistributionUrls) urls.push_back(url);
    }
  }
  return urls;
}

X509CrlPtr parseCrl(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* cursor = data;
  X509CrlPtr crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(bytes.size())));
  if (!crl) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (bio) crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  }
  // The failed DER attempt leaves errors queued even when PEM then succeeds.
  ERR_clear_error();
  return crl;
}

std::string crlProblem(X509_CRL* crl, X509* issuer, std::time_t now) {
  // The name only shows which CA the CRL claims to come from; the signature check with the
  // issuer's key proves it.
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) != 0) {
    return "the CRL is not the issuer's";
  }
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  if (key == nullptr || X509_CRL_verify(crl, key) != 1) {
    ERR_clear_error();
    return "the CRL's signature does not verify";
  }
  std::time_t moment = now;
  const ASN1_TIME* last = X509_CRL_get0_lastUpdate(crl);
  if (last == nullptr || X509_cmp_time(last, &moment) > 0) return "the CRL is not yet valid";
  const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
  // X509_cmp_time gives -1 for a time equal to now, so a CRL whose next update is this very second
  // has expired.
  if (next != nullptr && X509_cmp_time(next, &moment) <= 0) return "the CRL has expired";
  return {};
}

TrustResult checkSignerRevocation(X509* signer, X509* issuer) {
  const std::vector<std::string> urls = crlDistributionUrls(signer);
  std::string problem =
      urls.empty() ? "the signer certificate names no CRL distribution point" : std::string();
  const std::time_t now = std::time(nullptr);
  for (const std::string& url : urls) {
    std::string why;
    X509CrlPtr crl = currentCrl(url, issuer, now, why);
    if (!crl) {
      // A later address overwrites the reason, so the final message names the last one that
      // failed.
      problem = why;
      continue;
    }
    X509_REVOKED* entry = nullptr;
    // OpenSSL returns 0 for a certificate that is not listed and 2 for an entry marked
    // removeFromCRL; only 1 means revoked.
    if (X509_CRL_get0_by_cert(crl.get(), &entry, signer) == 1) {
      return failedResult(code::CERT_E_REVOKED,
                          "certificate chain: the signer certificate is revoked (" + url + ")");
    }
    return verifiedResult("the signer certificate is not revoked (" + url + ")");
  }
  const bool refuse = strictRevocation();
  WLOG << " Revocation of the signer could not be checked (" << problem
       << "): " << (refuse ? "refused" : "accepted");
  if (refuse) {
    return failedResult(code::CERT_E_REVOCATION_FAILURE,
                        "revocation of the signer could not be checked: " + problem);
  }
  return verifiedResult("revocation unknown: " + problem);
}

}  // namespace signature
