// TLS trust for every libcurl handle of the program: verification always on; trusted are the
// certificates libcurl and OpenSSL trust by default on this system (bundle files and hashed
// certificate folders alike, so that both the one-bundle and the hashed-folder layouts of
// distributions work) plus the extra bundle named by WEBINSTALLER_CA_FILE. The trust is loaded
// once into one certificate store that every connection shares: no bundle is parsed per
// connection, and a hashed folder is read per issuer only.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

typedef struct x509_store_st X509_STORE;

namespace net {

struct TrustSources {
  std::vector<std::string> bundles;  // PEM files, read whole when the trust is loaded
  std::vector<std::string> folders;  // hashed folders ("<subject hash>.0"), read per issuer
};

// The extra bundle trusted besides the system's: WEBINSTALLER_CA_FILE, else the build's
// default; empty when none.
std::string extraCaFile();

// Where distributions keep their trusted certificates, below root ("" for this machine): the
// first bundle file and the first hashed folder of the known layouts (Debian and Ubuntu,
// Fedora and RHEL, openSUSE, Arch, Alpine) that exist. A program linked with its own OpenSSL and
// libcurl cannot rely on their built-in locations, which are the build machine's.
TrustSources distributionTrustSources(const std::string& root = std::string());

// libcurl's built-in CA bundle and folder, OpenSSL's default file and folder (SSL_CERT_FILE and
// SSL_CERT_DIR when set), the distribution's locations when none of those exist, and
// WEBINSTALLER_CA_FILE (as root only when it is root's own, platform::mayTrustAsRoot); each
// once, missing ones left out.
TrustSources systemTrustSources();

// True when the system trust holds at least one certificate authority. Without one no HTTPS
// server can be verified: the caller tells the user to install the machine's CA certificates.
bool hasTrustedAuthorities();
// What the user is told then.
inline constexpr const char* kNoTrustedAuthoritiesMessage =
    "no trusted certificate authorities found; install ca-certificates";

// A loaded certificate store; immutable once loaded, safe to share between threads.
class SharedTrust {
 public:
  // Missing or unreadable sources are skipped; the trust may end up empty (trusting nothing).
  static std::shared_ptr<const SharedTrust> load(const TrustSources& sources);
  ~SharedTrust();
  SharedTrust(const SharedTrust&) = delete;
  SharedTrust& operator=(const SharedTrust&) = delete;

  X509_STORE* store() const { return store_; }
  // Certificates read from the bundles (the folders are read on demand).
  int bundleCertificates() const { return bundleCertificates_; }

 private:
  SharedTrust() = default;
  X509_STORE* store_ = nullptr;
  int bundleCertificates_ = 0;
};

// Sets peer and host verification and the process's trust (systemTrustSources(), each distinct
// set loaded on first use) on a libcurl easy handle. False, logged, when libcurl refused a setting:
// the handle must then not be used.
bool applyTlsSettings(CURL* handle);
// The same with extraBundle (a PEM file) trusted as well; empty adds nothing.
bool applyTlsSettings(CURL* handle, const std::string& extraBundle);
// The same with a given trust, which must outlive every transfer of the handle.
bool applyTlsSettings(CURL* handle, const SharedTrust& trust);

}  // namespace net
