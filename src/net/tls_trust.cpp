#include "net/tls_trust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "endpoint_defaults.h"
#include "net/checked_option.h"
#include "net/curl_handles.h"
#include "platform/files.h"
#include "platform/folder_walk.h"
#include "platform/system_info.h"
#include "platform/trusted_file.h"

namespace net {
namespace {

bool isFile(const std::string& path) {
  return !path.empty() && platform::fileExists(path);
}

bool isFolder(const std::string& path) {
  return !path.empty() && platform::directoryExists(path);
}

void addOnce(std::vector<std::string>& list, const char* path) {
  if (path == nullptr || path[0] == '\0') return;
  if (std::find(list.begin(), list.end(), path) == list.end()) list.emplace_back(path);
}

// OpenSSL's default location, or the path its environment variable names instead.
std::string openSslDefault(const char* environmentName, const char* builtIn) {
  const std::string fromEnvironment =
      environmentName ? platform::getEnvironment(environmentName) : std::string();
  return fromEnvironment.empty() ? std::string(builtIn ? builtIn : "") : fromEnvironment;
}

// Hands the shared store to each new TLS context instead of a store of its own.
CURLcode useSharedTrust(CURL*, void* sslContext, void* userData) {
  const auto* trust = static_cast<const SharedTrust*>(userData);
  if (trust == nullptr || trust->store() == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), trust->store());
  return CURLE_OK;
}

// libcurl's built-in locations do not change while the process runs: asked once, and kept
// through exit (threads the program does not join may still set up a request then).
const TrustSources& libcurlDefaults() {
  alignas(TrustSources) static unsigned char storage[sizeof(TrustSources)];
  static const TrustSources* const defaults = ::new (static_cast<void*>(storage)) TrustSources([] {
    TrustSources sources;
#if LIBCURL_VERSION_NUM >= 0x075400  // CURLINFO_CAINFO and CURLINFO_CAPATH: libcurl 7.84
    EasyHandle probe = newEasyHandle();
    char* path = nullptr;
    if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK) {
      addOnce(sources.bundles, path);
    }
    path = nullptr;
    if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &path) == CURLE_OK) {
      addOnce(sources.folders, path);
    }
#endif
    return sources;
  }());
  return *defaults;
}

// One bundle of every distribution's trust, and the hashed folders, in order of preference.
constexpr const char* kDistributionBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Alpine
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL (older link)
    "/var/lib/ca-certificates/ca-bundle.pem",             // openSUSE
    "/etc/ssl/ca-bundle.pem",                             // openSUSE (link)
    "/etc/ssl/cert.pem",                                  // Alpine, Arch (link)
};
constexpr const char* kDistributionFolders[] = {
    "/etc/ssl/certs",                      // Debian, Ubuntu, Arch, Alpine, openSUSE
    "/var/lib/ca-certificates/openssl",    // openSUSE
    "/etc/pki/ca-trust/extracted/openssl"  // Fedora, RHEL (hashed where present)
};

// A hashed folder holds at least one "<8 hex digits>.<n>" entry.
bool holdsHashedCertificates(const std::string& folder) {
  const std::vector<std::string> names = platform::listFolder(folder);
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.size() > 9 && name[8] == '.' &&
           std::all_of(name.begin(), name.begin() + 8,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  });
}

// The trust stores loaded so far, by the sources they came from and by the variables that named
// those. Never destroyed: handles of threads the program does not join point at a store, and
// such threads may set up new handles while the process exits.
struct LoadedTrust {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const SharedTrust>> loaded;
  std::map<std::string, const SharedTrust*> byNames;
};

LoadedTrust& loadedTrust() {
  alignas(LoadedTrust) static unsigned char storage[sizeof(LoadedTrust)];
  static LoadedTrust* const trust = ::new (static_cast<void*>(storage)) LoadedTrust();
  return *trust;
}

}  // namespace

TrustSources distributionTrustSources(const std::string& root) {
  TrustSources sources;
  for (const char* bundle : kDistributionBundles) {
    if (isFile(root + bundle)) {
      sources.bundles.push_back(root + bundle);
      break;
    }
  }
  for (const char* folder : kDistributionFolders) {
    if (isFolder(root + folder) && holdsHashedCertificates(root + folder)) {
      sources.folders.push_back(root + folder);
      break;
    }
  }
  return sources;
}

std::string extraCaFile() {
  const std::string fromEnvironment = platform::getEnvironment("WEBINSTALLER_CA_FILE");
  return fromEnvironment.empty() ? std::string(endpoint_defaults::kCaFile) : fromEnvironment;
}

TrustSources systemTrustSources() {
  std::vector<std::string> files = libcurlDefaults().bundles;
  std::vector<std::string> folders = libcurlDefaults().folders;
  addOnce(files,
          openSslDefault(X509_get_default_cert_file_env(), X509_get_default_cert_file()).c_str());
  addOnce(folders,
          openSslDefault(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()).c_str());
  TrustSources sources;
  for (const auto& file : files) {
    if (isFile(file)) sources.bundles.push_back(file);
  }
  for (const auto& folder : folders) {
    if (isFolder(folder)) sources.folders.push_back(folder);
  }
  // Built-in locations are the build machine's; on another distribution its own layout counts.
  if (sources.bundles.empty() || sources.folders.empty()) {
    const TrustSources distribution = distributionTrustSources();
    if (sources.bundles.empty()) sources.bundles = distribution.bundles;
    if (sources.folders.empty()) sources.folders = distribution.folders;
  }
  const std::string extra = extraCaFile();
  // As root the variable may be a user's (sudo -E): only a file root alone controls adds trust.
  if (isFile(extra) && platform::mayTrustAsRoot(extra) &&
      std::find(sources.bundles.begin(), sources.bundles.end(), extra) == sources.bundles.end()) {
    sources.bundles.push_back(extra);
  }
  return sources;
}

bool hasTrustedAuthorities() {
  const TrustSources sources = systemTrustSources();
  if (std::any_of(sources.folders.begin(), sources.folders.end(), holdsHashedCertificates)) {
    return true;
  }
  return !sources.bundles.empty() && SharedTrust::load(sources)->bundleCertificates() > 0;
}

std::shared_ptr<const SharedTrust> SharedTrust::load(const TrustSources& sources) {
  std::shared_ptr<SharedTrust> trust(new SharedTrust());
  trust->store_ = X509_STORE_new();
  if (trust->store_ == nullptr) return trust;
  for (const auto& bundle : sources.bundles) {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(trust->store_, X509_LOOKUP_file());
    const int added =
        lookup ? X509_load_cert_crl_file(lookup, bundle.c_str(), X509_FILETYPE_PEM) : 0;
    if (added > 0) trust->bundleCertificates_ += added;
  }
  for (const auto& folder : sources.folders) {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(trust->store_, X509_LOOKUP_hash_dir());
    if (lookup != nullptr) X509_LOOKUP_add_dir(lookup, folder.c_str(), X509_FILETYPE_PEM);
  }
  // A bundle that failed to parse part-way leaves errors queued; they belong to no request.
  ERR_clear_error();
  return trust;
}

SharedTrust::~SharedTrust() {
  X509_STORE_free(store_);
}

bool applyTlsSettings(CURL* handle, const SharedTrust& trust) {
  // Checked one by one: a handle on which any of these failed must not be used.
  return setOption(handle, CURLOPT_SSL_VERIFYPEER, 1L, "SSL_VERIFYPEER") &&
         setOption(handle, CURLOPT_SSL_VERIFYHOST, 2L, "SSL_VERIFYHOST") &&
         // libcurl loads nothing itself; each connection gets the shared store instead.
         setOption(handle, CURLOPT_CAINFO, nullptr, "CAINFO") &&
         setOption(handle, CURLOPT_CAPATH, nullptr, "CAPATH") &&
         setOption(handle, CURLOPT_SSL_CTX_FUNCTION, useSharedTrust, "SSL_CTX_FUNCTION") &&
         setOption(handle, CURLOPT_SSL_CTX_DATA, const_cast<SharedTrust*>(&trust), "SSL_CTX_DATA");
}

bool applyTlsSettings(CURL* handle) {
  return applyTlsSettings(handle, std::string());
}

bool applyTlsSettings(CURL* handle, const std::string& extraBundle) {
  // Every request of a download sets up its handle anew, so the locations are looked up once
  // per set of the variables that name them (WEBINSTALLER_CA_FILE may change while the program
  // runs), not per request; each distinct set of sources is loaded once and kept for the
  // process: handles may run until it ends.
  LoadedTrust& kept = loadedTrust();
  const char* fileVariable = X509_get_default_cert_file_env();
  const char* folderVariable = X509_get_default_cert_dir_env();
  const std::string names =
      (fileVariable ? platform::getEnvironment(fileVariable) : std::string()) + '\n' +
      (folderVariable ? platform::getEnvironment(folderVariable) : std::string()) + '\n' +
      extraCaFile() + '\n' + extraBundle;
  std::lock_guard<std::mutex> lock(kept.mutex);
  const SharedTrust*& trust = kept.byNames[names];
  if (trust == nullptr) {
    TrustSources sources = systemTrustSources();
    if (isFile(extraBundle) && std::find(sources.bundles.begin(), sources.bundles.end(),
                                         extraBundle) == sources.bundles.end()) {
      sources.bundles.push_back(extraBundle);
    }
    std::string key;
    for (const auto& bundle : sources.bundles) key += "f:" + bundle + '\n';
    for (const auto& folder : sources.folders) key += "d:" + folder + '\n';
    std::shared_ptr<const SharedTrust>& slot = kept.loaded[key];
    if (!slot) slot = SharedTrust::load(sources);
    trust = slot.get();
  }
  return applyTlsSettings(handle, *trust);
}

}  // namespace net
